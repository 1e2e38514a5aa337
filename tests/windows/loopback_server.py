"""Runs a test program beside a loopback HTTP server: the Windows smoke check's.

Usage: loopback_server.py PROGRAM [ARGS...]  (under Wine: loopback_server.py WINE-RUN PROGRAM.exe)

/plain and /gzip serve the same text (line 0 to line 1999, one per line); /gzip sends it
gzip-encoded, and only to a client that accepts gzip. Binds 127.0.0.1 on a free port (never the
port of TOLVAREN_IPCONNECT, by default 47811, which other tests own), serves from a thread of this
process, tells the program its origin in TOLVAREN_SMOKE_URL, and exits with the program's status.
"""

import gzip
import http.server
import os
import subprocess
import sys
import threading
import urllib.parse

BODY = "".join(f"line {i}\n" for i in range(2000)).encode()
RESERVED_PORT = urllib.parse.urlsplit(
    os.environ.get("TOLVAREN_IPCONNECT") or "http://127.0.0.1:47811").port


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/plain":
            self.reply(200, BODY)
        elif self.path == "/gzip":
            if "gzip" not in self.headers.get("Accept-Encoding", ""):
                self.reply(406, b"gzip only\n")
            else:
                self.reply(200, gzip.compress(BODY), encoding="gzip")
        else:
            self.reply(404, b"not found\n")

    def reply(self, status, body, encoding=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    while True:
        # Bound, not yet listening: a port that is not ours is given back unused.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
        server.server_bind()
        if server.server_address[1] != RESERVED_PORT:
            break
        server.server_close()
    server.daemon_threads = True
    server.server_activate()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, TOLVAREN_SMOKE_URL=f"http://127.0.0.1:{server.server_address[1]}")
    status = subprocess.run(sys.argv[1:], env=env).returncode
    server.shutdown()
    server.server_close()
    sys.exit(status)


if __name__ == "__main__":
    main()
