"""Runs a test program beside three https servers on 127.0.0.1, for tests of certificate checks.

Usage: tls_servers.py PROGRAM [ARGS...]  (under Wine: tls_servers.py WINE-RUN PROGRAM.exe ...)

Makes a test CA and the servers' certificates with openssl in a temporary folder, serves each
server from a thread of this process, and tells the program where they are through its
environment, then exits with the program's status. The servers:

  TOLVAREN_TLS_GOOD          a certificate from the test CA for localhost and 127.0.0.1
  TOLVAREN_TLS_SELF_SIGNED   a self-signed certificate for the same names
  TOLVAREN_TLS_OTHER_HOST    a certificate from the test CA for tolvaren.example only

Each variable holds the server's origin (https://localhost:PORT: libcurl with Schannel matches
host names, not addresses); TOLVAREN_TLS_CA is the test CA's file. Every GET is answered 200
with the text BODY. The handshake runs on the connection's own thread, so a client that gives
up on a certificate costs the server nothing. Never port 47811, which other tests own.
"""

import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading

BODY = b"served over tls\n"
RESERVED_PORT = 47811
SERVER_EXTENSIONS = "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n" \
                    "extendedKeyUsage=serverAuth\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a refused certificate ends the connection mid-handshake, as it should


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(d):
    def path(name):
        return os.path.join(d, name)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Tolvaren Test CA", "-keyout", path("ca.key"), "-out", path("ca.pem"))
    for name, names in (("good", "DNS:localhost,IP:127.0.0.1"), ("other", "DNS:tolvaren.example")):
        with open(path(name + ".ext"), "w") as f:
            f.write(f"subjectAltName={names}\n" + SERVER_EXTENSIONS)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + names.split(",")[0][4:],
                "-keyout", path(name + ".key"), "-out", path(name + ".csr"))
        openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"),
                "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2",
                "-extfile", path(name + ".ext"), "-out", path(name + ".pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
            "-keyout", path("self.key"), "-out", path("self.pem"))


def serve(certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    while True:
        # Bound, not yet listening: a port that is not ours is given back unused.
        server = Server(("127.0.0.1", 0), Handler, bind_and_activate=False)
        server.server_bind()
        if server.server_address[1] != RESERVED_PORT:
            break
        server.server_close()
    server.server_activate()
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"https://localhost:{server.server_address[1]}"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="tolvaren-tls.") as d:
        make_certificates(d)
        env = dict(os.environ)
        env["TOLVAREN_TLS_CA"] = os.path.join(d, "ca.pem")
        for variable, name in (("TOLVAREN_TLS_GOOD", "good"), ("TOLVAREN_TLS_SELF_SIGNED", "self"),
                               ("TOLVAREN_TLS_OTHER_HOST", "other")):
            env[variable] = serve(os.path.join(d, name + ".pem"), os.path.join(d, name + ".key"))
        sys.exit(subprocess.run(sys.argv[1:], env=env).returncode)


if __name__ == "__main__":
    main()
