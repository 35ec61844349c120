#!/usr/bin/python3
"""A web service played by a test, on one address of a test's network namespace.

    http_service.py ADDRESS PORT FOLDER

The test tells it how to answer by writing FOLDER/behaviour.json, which is read afresh for every
connection, so a test can change the answers while the program runs:

    {"connect": "close"}            close each connection at once, before reading anything
    {"paths": {"/": B, ...},        the behaviour for a request path (exact match),
     "default": B}                  else the default

where a behaviour B is one of

    {"action": "reply", "status": 200, "body": "text"}   body as UTF-8; or "body_hex": "ff3c62"
        optional "announce": false (no Content-Length), "hold": "NAME" (answer only once the
        file FOLDER/NAME exists)
    {"action": "hang"}                                  read the request and never answer
    {"action": "flood", "size": 10485760}               200 and that many bytes, no length given

Every connection is recorded as one JSON line in FOLDER/requests.jsonl: the peer's address, and
for a request read its method, path, HTTP version and header lines in the order sent. FOLDER/ready
appears once the service listens. Every wait is bounded; the service runs until it is killed.
"""
import json
import os
import socket
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

HANG_SECONDS = 300
HOLD_SECONDS = 60
CHUNK = 64 * 1024


class Service(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    # A hostile client of this service is the program under test: it may open many connections
    # that hang; none of them may stop the service from accepting.
    request_queue_size = 64

    def __init__(self, address, port, folder):
        self.folder = folder
        self.log_lock = threading.Lock()
        super().__init__((address, port), Handler)

    def behaviour(self):
        try:
            with open(os.path.join(self.folder, 'behaviour.json')) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def record(self, entry):
        line = json.dumps(entry) + '\n'
        with self.log_lock:
            with open(os.path.join(self.folder, 'requests.jsonl'), 'a') as f:
                f.write(line)


class Handler(BaseHTTPRequestHandler):
    # One request per connection, as the program asks.
    protocol_version = 'HTTP/1.0'

    def handle(self):
        if self.server.behaviour().get('connect') == 'close':
            self.server.record({'time': time.time(), 'peer': self.client_address[0],
                                'path': None})
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        super().handle()

    def log_message(self, *args):
        pass

    def do_GET(self):
        behaviour = self.server.behaviour()
        b = behaviour.get('paths', {}).get(self.path, behaviour.get('default', {}))
        self.server.record({
            'time': time.time(),
            'peer': self.client_address[0],
            'method': self.command,
            'path': self.path,
            'version': self.request_version,
            'headers': [[k, v] for k, v in self.headers.items()],
        })
        action = b.get('action', 'reply')
        if action == 'hang':
            time.sleep(HANG_SECONDS)
            return
        if action == 'flood':
            self.flood(int(b.get('size', 10 * 1024 * 1024)))
            return
        hold = b.get('hold')
        if hold:
            gate = os.path.join(self.server.folder, hold)
            deadline = time.monotonic() + HOLD_SECONDS
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.02)
        if 'body_hex' in b:
            body = bytes.fromhex(b['body_hex'])
        else:
            body = str(b.get('body', '')).encode()
        self.send_response_only(int(b.get('status', 200)))
        self.send_header('Content-Type', b.get('type', 'text/plain'))
        if b.get('announce', True):
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def flood(self, size):
        self.send_response_only(200)
        self.send_header('Content-Type', 'text/plain')
        self.end_headers()
        chunk = b'x' * CHUNK
        sent = 0
        try:
            while sent < size:
                piece = chunk[:min(CHUNK, size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass  # the client stopped reading and closed


def main():
    address, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    service = Service(address, port, folder)
    with open(os.path.join(folder, 'ready'), 'w') as f:
        f.write(str(os.getpid()))
    service.serve_forever()


if __name__ == '__main__':
    main()
