#!/usr/bin/python3
"""A lossy relay for RTSP with interleaved RTP (RFC 2326, 10.12).

Listens on loopback, forwards every client connection to the camera, and drops a share of the
RTP packets (even interleaved channels) on their way from the camera to the client. RTSP
messages and RTCP packets pass untouched, so the session itself stays sound while the video
sees sequence gaps. The drops come from a seeded generator, so a run can be repeated.

    live_lossy_relay.py --to 127.0.0.1:PORT [--loss 0.05] [--seed 1] [--report FILE]

Prints "READY 127.0.0.1:PORT" on standard output once it listens and, on SIGTERM, one line
"DROPPED n OF m" (RTP packets) into the report file, or on standard error without one.
"""

import argparse
import random
import signal
import socket
import sys
import threading

# An interleaved frame: '$', channel, 16-bit length, then the packet.
_FRAME_HEADER_BYTES = 4
# Longest RTSP message head accepted from the camera before the relay gives up.
_MAX_HEAD_BYTES = 64 * 1024


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.rtp = 0
        self.dropped = 0


def read_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def copy_plain(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for sock in (source, target):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def copy_lossy(camera, client, loss, rng, counts):
    """Camera to client: RTSP messages whole, RTP frames dropped at random."""
    pending = b""
    try:
        while True:
            if not pending:
                pending = camera.recv(65536)
                if not pending:
                    break
            if pending[:1] == b"$":
                while len(pending) < _FRAME_HEADER_BYTES:
                    more = camera.recv(65536)
                    if not more:
                        return
                    pending += more
                channel = pending[1]
                length = int.from_bytes(pending[2:4], "big")
                need = _FRAME_HEADER_BYTES + length
                while len(pending) < need:
                    more = camera.recv(65536)
                    if not more:
                        return
                    pending += more
                frame, pending = pending[:need], pending[need:]
                drop = False
                if channel % 2 == 0:
                    with counts.lock:
                        counts.rtp += 1
                        drop = rng.random() < loss
                        counts.dropped += drop
                if not drop:
                    client.sendall(frame)
                continue
            # An RTSP message: the head up to the blank line, then Content-Length bytes.
            while b"\r\n\r\n" not in pending:
                if len(pending) > _MAX_HEAD_BYTES:
                    return
                more = camera.recv(65536)
                if not more:
                    return
                pending += more
            head_end = pending.index(b"\r\n\r\n") + 4
            body = 0
            for line in pending[:head_end].split(b"\r\n"):
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    body = int(value.strip() or b"0")
            need = head_end + body
            while len(pending) < need:
                more = camera.recv(65536)
                if not more:
                    return
                pending += more
            client.sendall(pending[:need])
            pending = pending[need:]
    except (OSError, ValueError):
        pass
    finally:
        for sock in (camera, client):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", required=True, help="HOST:PORT of the camera")
    parser.add_argument("--loss", type=float, default=0.05)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--report", default=None)
    options = parser.parse_args()
    host, _, port = options.to.rpartition(":")
    counts = Counts()
    rng = random.Random(options.seed)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    stopping = threading.Event()

    def stop(signum, frame):
        stopping.set()
        try:
            listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        listener.close()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("READY 127.0.0.1:%d" % listener.getsockname()[1], flush=True)

    threads = []
    while not stopping.is_set():
        try:
            client, _ = listener.accept()
        except OSError:
            break
        try:
            camera = socket.create_connection((host, int(port)), timeout=5)
            camera.settimeout(None)
        except OSError:
            client.close()
            continue
        # The copying threads end when either side closes; the process exit ends the rest.
        up = threading.Thread(target=copy_plain, args=(client, camera), daemon=True)
        up.start()
        threads.append(up)
        down = threading.Thread(target=copy_lossy, args=(camera, client, options.loss, rng, counts),
                                daemon=True)
        down.start()
        threads.append(down)
    with counts.lock:
        line = "DROPPED %d OF %d\n" % (counts.dropped, counts.rtp)
    if options.report:
        with open(options.report, "w") as report:
            report.write(line)
    else:
        sys.stderr.write(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
