#!/usr/bin/env python3
"""A CONNECT proxy on 127.0.0.1 for tests.

Usage: connect_proxy.py MODE LOG

MODE says how each CONNECT request is answered:
  "tunnel"      - 200, then bytes are relayed both ways until either side closes;
  "drop"        - 200, then the connection is closed at once;
  "refuse"      - 407 with a Proxy-Authenticate header (the proxy wants credentials);
  "bad-gateway" - 502 (the proxy cannot reach the server).
The target of every CONNECT request is appended to LOG as one line. The chosen port is printed
on standard output. Only targets on 127.0.0.1 are ever dialled.
"""
import socket
import sys
import threading

mode, log_path = sys.argv[1:3]
lock = threading.Lock()


def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_head(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        data = conn.recv(4096)
        if not data:
            return None
        head += data
    return head.split(b"\r\n\r\n", 1)[0].decode("latin-1")


def serve(conn):
    with conn:
        head = read_head(conn)
        if head is None:
            return
        method, target = head.split(" ")[:2]
        with lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(target + "\n")
        host, _, port = target.rpartition(":")
        if method != "CONNECT" or host != "127.0.0.1":
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        if mode == "refuse":
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                         b"Content-Length: 6\r\n\r\nlog in")
            return
        if mode == "bad-gateway":
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 7\r\n\r\noffline")
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if mode == "drop":
            return
        upstream = socket.create_connection((host, int(port)))
        back = threading.Thread(target=relay, args=(upstream, conn), daemon=True)
        back.start()
        relay(conn, upstream)
        back.join()
        upstream.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
