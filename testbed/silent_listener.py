#!/usr/bin/python3
"""A TCP listener that accepts connections, reads what arrives and never answers: a camera
that hangs. Prints "READY ADDRESS:PORT" once it listens; stops on SIGTERM or SIGINT.
With --log FILE it appends one JSON line per connection and per chunk of bytes received."""

import argparse
import json
import selectors
import signal
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--log", default=None)
    options = parser.parse_args()

    running = [True]

    def stop(*_):
        running[0] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    log = open(options.log, "a", buffering=1) if options.log else None
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.address, options.port))
    listener.listen(16)
    listener.setblocking(False)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    print("READY %s:%d" % listener.getsockname(), flush=True)
    while running[0]:
        for key, _ in selector.select(timeout=0.2):
            if key.fileobj is listener:
                try:
                    connection, peer = listener.accept()
                except BlockingIOError:
                    continue
                connection.setblocking(False)
                selector.register(connection, selectors.EVENT_READ)
                if log:
                    log.write(json.dumps({"t": time.time(), "event": "accepted"}) + "\n")
                continue
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except ConnectionError:
                data = b""
            if not data:
                selector.unregister(key.fileobj)
                key.fileobj.close()
                if log:
                    log.write(json.dumps({"t": time.time(), "event": "closed"}) + "\n")
                continue
            if log:
                log.write(json.dumps({"t": time.time(), "event": "received",
                                      "bytes": len(data)}) + "\n")
    for key in list(selector.get_map().values()):
        key.fileobj.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
