#!/usr/bin/env python3
"""A stand-in for the game server's web back end, for bench/site_load.sh.

status_backend.py PORT [DELAY_MS]
Answers /client/info.php with a status reply as a game server's status page writes it (compact
JSON, uptime and players changing) and /get_news_short.php with five news items, each after
DELAY_MS (default 5: the page asking the game server), as application/json with the headers a
PHP page sends (no-cache, a session cookie), and counts the requests per path.
GET /hits answers the counts as JSON: {"/client/info.php": N, ...}.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STARTED = time.time()
NEWS = json.dumps(
    {
        "NewsShort": [
            {
                "CreatedAt": "2026-12-14T18:00:00Z",
                "IconID": 1,
                "Description": "Patch 1.4 is live.\nNew forge recipes and a faster login.",
            },
            {
                "CreatedAt": "2026-12-11T02:30:00+09:00",
                "IconID": 2,
                "Description": "Guild wars return this weekend: double honour for every victory.",
            },
            {
                "CreatedAt": "2026-12-05T09:15:00Z",
                "IconID": 3,
                "Description": "Server maintenance on Thursday from 06:00 to 08:00 UTC.",
            },
            {
                "CreatedAt": "2026-11-28T12:00:00Z",
                "IconID": 4,
                "Description": "Winter festival: snowball fights in Lorencia square.",
            },
            {
                "CreatedAt": "2026-11-20T08:00:00Z",
                "IconID": 1,
                "Description": "Welcome to the Tolvaren server.",
            },
        ]
    },
    separators=(",", ":"),
).encode()


def status():
    up = int(time.time() - STARTED) + 93788
    reply = {
        "Version": "1.4.2",
        "Online": True,
        "ServerInfo": {
            "Uptime": str(up),
            "IP": "203.0.113.20",
            "ServerName": "Tolvaren",
            "Port": "55901",
            "Location": "Frankfurt",
            "URL": "https://play.tolvaren.example/",
            "Server": "Tolvaren GameServer",
            "Version": "1.4.2",
            "Client": "1.4.2",
        },
        "Players": {"Online": 480000 + up % 20000, "Max": 1200000, "Peak": 731204},
    }
    return json.dumps(reply, separators=(",", ":")).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    delay = 0.005
    hits = {}
    lock = threading.Lock()

    def do_GET(self):
        if self.path == "/hits":
            with self.lock:
                body = json.dumps(self.hits).encode()
        elif self.path in ("/client/info.php", "/get_news_short.php"):
            with self.lock:
                self.hits[self.path] = self.hits.get(self.path, 0) + 1
            time.sleep(self.delay)
            body = status() if self.path == "/client/info.php" else NEWS
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store, no-cache, must-revalidate")
        self.send_header("Set-Cookie", "PHPSESSID=0123456789abcdef; path=/")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024

    def handle_error(self, request, client_address):
        # nginx closing a connection it gave up on is no news.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    Handler.delay = (float(sys.argv[2]) if len(sys.argv) > 2 else 5) / 1000
    Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()


if __name__ == "__main__":
    main()
