"""Loopback HTTP server for the Windows smoke check.

/plain and /gzip serve the same text (line 0 to line 1999, one per line); /gzip sends it
gzip-encoded, and only to a client that accepts gzip. Binds 127.0.0.1 on a free port (never
47811, which other tests own), writes the port to the file named by its argument once it is
listening, and stops by itself after five minutes.
"""

import gzip
import http.server
import os
import sys
import threading

BODY = "".join(f"line {i}\n" for i in range(2000)).encode()
RESERVED_PORT = 47811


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
    port_file = sys.argv[1]
    while True:
        # Bound, not yet listening: a port that is not ours is given back unused.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
        server.server_bind()
        if server.server_address[1] != RESERVED_PORT:
            break
        server.server_close()
    server.server_activate()
    stop = threading.Timer(300, server.shutdown)
    stop.daemon = True
    stop.start()
    with open(port_file + ".tmp", "w") as f:
        f.write(f"{server.server_address[1]}\n")
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
