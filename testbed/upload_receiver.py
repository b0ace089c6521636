#!/usr/bin/python3
"""The camera's audio upload endpoint: accepts HTTP POST connections whose body is raw encoded
sound without a length, and keeps what arrives. Prints "READY 127.0.0.1:PORT" once it listens;
stops on SIGTERM or SIGINT.

Per connection it writes one JSON line to --log (standard output by default) when the
connection ends: the header block as received with the Authorization value masked, the
request line's method and path, "auth_ok" (the Authorization header equals Basic with
--user and --password, or the password in UPLOAD_RECEIVER_PASSWORD), the body bytes received,
the body's file (with --body-dir: body-N.bin, N counting connections from 1) and how it
ended: "closed" (by the client), "reset" (by the client), "reset-after" (by us),
"stopped" (the receiver stopped; a stalled connection ends so).

Misbehaviour on request:
  --stall-after BYTES  stop reading after BYTES body bytes (the receive buffer is small);
  --reset-after BYTES  after BYTES body bytes, close with an RST (SO_LINGER 0);
  --no-accept          a backlog of 0 with one connection parked in it: every further
                       connection attempt hangs as toward an absent host (checked at start).
"""

import argparse
import base64
import http.server
import io
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

MAX_HEADER_BYTES = 256 * 1024
SMALL_RECEIVE_BUFFER = 4096


class Receiver(http.server.ThreadingHTTPServer):
    daemon_threads = False  # server_close joins the connections' threads

    def __init__(self, options):
        self.options = options
        self.stopping = threading.Event()
        self.log_lock = threading.Lock()
        self.count_lock = threading.Lock()
        self.connections = 0
        self.log = open(options.log, "a", buffering=1) if options.log else sys.stdout
        user = os.fsencode(options.user)
        password = os.fsencode(
            options.password if options.password is not None
            else os.environ.get("UPLOAD_RECEIVER_PASSWORD", ""))
        self.expected = b"Basic " + base64.b64encode(user + b":" + password)
        super().__init__(("127.0.0.1", options.port), UploadHandler)

    def server_bind(self):
        if self.options.stall_after is not None:
            # Accepted sockets inherit it: the sender's buffers fill soon after the stall.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_RECEIVE_BUFFER)
        super().server_bind()

    def next_connection(self):
        with self.count_lock:
            self.connections += 1
            return self.connections

    def write_log(self, entry):
        with self.log_lock:
            self.log.write(json.dumps(entry) + "\n")
            self.log.flush()


class UploadHandler(http.server.BaseHTTPRequestHandler):
    def handle(self):
        server = self.server
        connection = self.request
        connection.settimeout(0.2)
        index = server.next_connection()
        entry = {"connection": index, "header": "", "method": None, "path": None,
                 "auth_ok": False, "body_bytes": 0, "body": None, "ended": "closed"}
        received = b""
        while b"\r\n\r\n" not in received and len(received) < MAX_HEADER_BYTES:
            data = self.receive(connection, 65536, entry)
            if not data:
                break
            received += data
        head, separator, body = received.partition(b"\r\n\r\n")
        if separator:
            self.parse_head(head, entry)
        else:
            body = b""
        body_file = None
        if server.options.body_dir:
            entry["body"] = os.path.join(server.options.body_dir, "body-%d.bin" % index)
            body_file = open(entry["body"], "wb")
        try:
            if separator:
                self.take_body(connection, body, body_file, entry)
        finally:
            if body_file:
                body_file.close()
        server.write_log(entry)

    def receive(self, connection, size, entry):
        """Bytes from the connection; b"" at its end or when the receiver stops."""
        while not self.server.stopping.is_set():
            try:
                return connection.recv(size)
            except socket.timeout:
                continue
            except ConnectionResetError:
                entry["ended"] = "reset"
                return b""
        entry["ended"] = "stopped"
        return b""

    def parse_head(self, head, entry):
        lines = head.split(b"\r\n")
        masked = []
        for line in lines:
            name, colon, value = line.partition(b":")
            if colon and name.strip().lower() == b"authorization":
                entry["auth_ok"] = value.strip() == self.server.expected
                scheme = value.strip().split(b" ", 1)[0]
                line = name + b": " + scheme + b" ***"
            masked.append(line)
        entry["header"] = (b"\r\n".join(masked) + b"\r\n\r\n").decode("latin-1")
        # The request line and fields through http.server's own parser.
        self.rfile = io.BytesIO(head + b"\r\n\r\n")
        self.wfile = io.BytesIO()
        self.raw_requestline = self.rfile.readline(65537)
        if self.parse_request():
            entry["method"] = self.command
            entry["path"] = self.path

    def take_body(self, connection, first, body_file, entry):
        options = self.server.options
        limit = options.stall_after if options.stall_after is not None else options.reset_after
        data = first
        while True:
            if limit is not None and entry["body_bytes"] + len(data) > limit:
                data = data[:limit - entry["body_bytes"]]
            if data:
                entry["body_bytes"] += len(data)
                if body_file:
                    body_file.write(data)
                    body_file.flush()
            if limit is not None and entry["body_bytes"] >= limit:
                break
            want = 65536 if limit is None else min(65536, limit - entry["body_bytes"])
            data = self.receive(connection, want, entry)
            if not data:
                return
        if options.reset_after is not None and options.stall_after is None:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            entry["ended"] = "reset-after"
            return
        # Stalled: nothing more is read until the receiver stops.
        self.server.stopping.wait()
        entry["ended"] = "stopped"

    def finish(self):
        pass  # the socket is the server's to close; nothing was buffered for writing


def park_listener(options):
    """--no-accept: a listener whose accept queue is full for good."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(0)
    address = listener.getsockname()
    parked = socket.create_connection(address, timeout=2)
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setblocking(False)
    probe.connect_ex(address)
    import select
    _, writable, _ = select.select([], [probe], [], 0.5)
    probe.close()
    if writable:
        print("upload_receiver: a connection went through the full backlog", file=sys.stderr)
        sys.exit(1)
    return listener, parked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default=None)
    parser.add_argument("--log", default=None)
    parser.add_argument("--body-dir", default=None)
    parser.add_argument("--stall-after", type=int, default=None, metavar="BYTES")
    parser.add_argument("--reset-after", type=int, default=None, metavar="BYTES")
    parser.add_argument("--no-accept", action="store_true")
    options = parser.parse_args()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    if options.no_accept:
        listener, parked = park_listener(options)
        print("READY 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
        while not stop.wait(0.2):
            pass
        parked.close()
        listener.close()
        return

    server = Receiver(options)
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1})
    serving.start()
    print("READY 127.0.0.1:%d" % server.server_address[1], flush=True)
    while not stop.wait(0.2):
        pass
    server.stopping.set()
    server.shutdown()
    serving.join()
    server.server_close()


if __name__ == "__main__":
    main()
