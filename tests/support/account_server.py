#!/usr/bin/env python3
"""A scripted HTTPS account server on 127.0.0.1 for tests.

Usage: account_server.py CERT KEY SCRIPT LOG

SCRIPT is a JSON object {"routes": {path: [reply, ...]}, "release": path}. Each request to a
path takes that path's next reply; the last one repeats. A reply has "status", and optionally
"body" (text), "body_hex" (bytes), "repeat" (the body is sent that many times over), "headers"
([[name, value], ...]) and "mode":
  "hang"    - read the request, then never answer;
  "slow"    - answer one second late;
  "hold"    - answer once the file named by "release" exists;
  "partial" - announce a longer body than is sent, then close the connection;
  "trickle" - announce a body a million bytes longer than "body", then send it a byte every
              100 ms.
The same routes are also served over plain HTTP on a second port. Every request is appended to
LOG as one JSON line {"scheme", "method", "path", "headers", "body", "connection"} before it is
answered; "connection" numbers the connections (of both ports) in the order they were
accepted, from 1, and every accepted connection appends its number as a line to
LOG.connections. The two ports,
HTTPS first, are printed on one line on standard output.
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

cert, key, script_path, log_path = sys.argv[1:5]
with open(script_path, encoding="utf-8") as f:
    script = json.load(f)
routes = script["routes"]
release_path = script.get("release", "")
served = {}
lock = threading.Lock()
accepted = 0

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)


class PlainServer(ThreadingHTTPServer):
    daemon_threads = True
    numbers = {}  # accepted socket -> its number, shared by both servers

    def handle_error(self, request, client_address):
        pass

    def process_request(self, request, client_address):
        global accepted
        with lock:
            accepted += 1
            self.numbers[request] = accepted
            with open(log_path + ".connections", "a", encoding="utf-8") as log:
                log.write("%d\n" % accepted)
        super().process_request(request, client_address)


class Server(PlainServer):

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake happens in the handler's thread, so a stuck client blocks no one.
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr



class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("content-length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        with lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "scheme": "https" if isinstance(self.server, Server) else "http",
                    "method": self.command,
                    "path": self.path,
                    "headers": [[k.lower(), v] for k, v in self.headers.items()],
                    "body": body.decode("utf-8", "replace"),
                    "connection": self.server.numbers.get(self.request, 0),
                }) + "\n")
            replies = routes.get(self.path)
            if not replies:
                reply = {"status": 599, "body": "no reply scripted for " + self.path}
            else:
                index = served.get(self.path, 0)
                served[self.path] = index + 1
                reply = replies[min(index, len(replies) - 1)]

        mode = reply.get("mode", "")
        if mode == "hang":
            while True:
                time.sleep(3600)
        if mode == "slow":
            time.sleep(1)
        if mode == "hold":
            while not os.path.exists(release_path):
                time.sleep(0.02)
        payload = bytes.fromhex(reply["body_hex"]) if "body_hex" in reply else \
            reply.get("body", "").encode("utf-8")
        payload *= reply.get("repeat", 1)
        self.send_response_only(reply["status"])
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        if reply["status"] not in (204, 304):
            extra = {"partial": 100, "trickle": 1000000}.get(mode, 0)
            self.send_header("Content-Length", str(len(payload) + extra))
        self.end_headers()
        if mode == "trickle":
            self.wfile.flush()
            for byte in payload + b"x" * 1000000:
                time.sleep(0.1)
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
        else:
            self.wfile.write(payload)
            self.wfile.flush()
        if mode == "partial":
            self.close_connection = True

    do_GET = answer
    do_POST = answer


server = Server(("127.0.0.1", 0), Handler)
plain = PlainServer(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(server.server_address[1], plain.server_address[1], flush=True)
server.serve_forever()
