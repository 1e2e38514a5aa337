"""Serves one file over a line that breaks, for the whole-road tests of a retried, continued
download in the real window.

Usage: broken_line_server.py FILE FOLDER [RETRY_AFTER]

Binds 127.0.0.1 on a free port, writes the port to FOLDER/port once it listens, and logs one
line a request to FOLDER/requests.log: "range=R if-range=V status=S sent=N". Whatever path is
asked, it answers with FILE, by this script:

  1st request  200 with the whole length and a strong ETag; half the file, then the connection
               is cut (a drop in the middle of the file)
  2nd request  503 with Retry-After: RETRY_AFTER (default 6) seconds (a busy server)
  later        the file as asked: 206 with the rest when Range and If-Range fit, else 200

It runs until it is killed.
"""

import http.server
import os
import re
import socket
import sys
import threading

ETAG = '"broken-line-1"'


def main():
    path, folder = sys.argv[1], sys.argv[2]
    retry_after = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    with open(path, "rb") as f:
        body = f.read()
    lock = threading.Lock()
    count = [0]
    log = open(os.path.join(folder, "requests.log"), "a", buffering=1)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with lock:
                count[0] += 1
                turn = count[0]
            asked = self.headers.get("Range")
            validator = self.headers.get("If-Range")
            if turn == 1:
                status, sent = self.cut_off()
            elif turn == 2:
                status, sent = self.busy()
            else:
                status, sent = self.serve(asked, validator)
            log.write(f"range={asked or '-'} if-range={validator or '-'} status={status} sent={sent}\n")

        def head(self, status, length, extra=()):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            self.send_header("ETag", ETAG)
            self.send_header("Accept-Ranges", "bytes")
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()

        def cut_off(self):
            half = len(body) // 2
            self.head(200, len(body))
            self.wfile.write(body[:half])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return 200, half

        def busy(self):
            self.head(503, 0, [("Retry-After", str(retry_after))])
            return 503, 0

        def serve(self, asked, validator):
            match = re.fullmatch(r"bytes=(\d+)-", asked or "")
            if match and validator == ETAG and int(match.group(1)) < len(body):
                start = int(match.group(1))
                self.head(206, len(body) - start,
                          [("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")])
                self.wfile.write(body[start:])
                return 206, len(body) - start
            self.head(200, len(body))
            self.wfile.write(body)
            return 200, len(body)

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port_file = os.path.join(folder, "port")
    with open(port_file + ".new", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
