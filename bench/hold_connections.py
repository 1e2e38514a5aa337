#!/usr/bin/env python3
"""Holds COUNT launcher-like connections open to the site, for bench/site_load.sh.

hold_connections.py PORT COUNT
Opens COUNT TLS connections to 127.0.0.1:PORT, asks for /client/info.php once on each (HTTP/1.1,
gzip, kept alive, as a launcher between two polls), prints "ready" and keeps them open until its
standard input closes.
"""
import socket
import ssl
import sys


def read_reply(conn):
    """Reads one reply whole: by its Content-Length, or to its last chunk."""
    reply = b""
    while True:
        head, whole_head, body = reply.partition(b"\r\n\r\n")
        if whole_head:
            length = [v for k, v in (h.split(b":", 1) for h in head.split(b"\r\n")[1:])
                      if k.strip().lower() == b"content-length"]
            if length and len(body) >= int(length[0]) or body.endswith(b"0\r\n\r\n"):
                return
        data = conn.recv(65536)
        if not data:
            sys.exit("the site closed a connection")
        reply += data


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    request = (
        b"GET /client/info.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        b"User-Agent: libcurl/7.88.1\r\nAccept-Encoding: gzip\r\n\r\n"
    )
    held = []
    for _ in range(count):
        conn = context.wrap_socket(socket.create_connection(("127.0.0.1", port)))
        conn.sendall(request)
        read_reply(conn)
        held.append(conn)
    print("ready", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
