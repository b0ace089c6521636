#!/usr/bin/python3
"""The pull DVR: a test peer that speaks the pull protocol on its video port.

Each connection gets the login reply first (accepted at once, a challenge, a refusal, junk or
nothing), then answers "0110"+digit requests with the next picture of that camera's clip as
"0701" + 32-bit little-endian length + one MPEG-4 part 2 frame, or "0000" while holding, and
"0010" PTZ commands with "2099" + 3 status bytes. Replies go out in random chunks (the seed is
printed). One JSON line per request goes to standard output (the password never).

Clips: ffmpeg encodes generated pictures (a frame counter and an asymmetric white marker at
the top left) vertically flipped, so that a viewer that draws the first coded row at the
bottom shows them upright; no B-frames; the stream is split at VOP start codes with the VOL
before the first frame.

Commands on standard input, one a line: hold, resume, serve N, stall, unstall, drop,
close-mid-reply, oversized, garbage, leading-junk, trailing, delay-verdict MS, size WxH,
not-reading, reading, quit.
"""

import argparse
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

_FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
CLIP_RATE = 25
MAX_REQUEST_BYTES = 4096


def make_clip(directory, size, codec, frames):
    """Encodes the clip once per size, codec and length; returns the path of the raw stream."""
    path = os.path.join(directory, f"pull-{codec}-{size}-{frames}.m4v")
    if os.path.exists(path):
        return path
    os.makedirs(directory, exist_ok=True)
    width, height = (int(v) for v in size.split("x"))
    marker = f"drawbox=x=8:y=8:w={width // 8}:h={height // 12}:color=white:t=fill"
    fd, tmp = tempfile.mkstemp(dir=directory, suffix=".m4v", prefix=".making-")
    os.close(fd)
    codec_args = ["-c:v", codec, "-bf", "0", "-g", str(CLIP_RATE), "-q:v", "3"]
    if codec == "mpeg4":
        codec_args += ["-flags", "+bitexact"]
    subprocess.run(_FFMPEG + ["-f", "lavfi", "-i",
                              f"testsrc=size={size}:rate={CLIP_RATE},{marker},vflip",
                              "-frames:v", str(frames), "-pix_fmt", "yuv420p"] + codec_args +
                   ["-f", "m4v", tmp], check=True)
    os.replace(tmp, path)
    return path


def split_frames(stream):
    """Splits an MPEG-4 part 2 elementary stream at its VOP start codes (00 00 01 B6); what
    stands before the first VOP (the VOL and user data) joins the first frame."""
    starts = []
    at = stream.find(b"\x00\x00\x01\xb6")
    while at >= 0:
        starts.append(at)
        at = stream.find(b"\x00\x00\x01\xb6", at + 4)
    if not starts:
        return []
    frames = []
    for index, start in enumerate(starts):
        begin = 0 if index == 0 else start
        end = starts[index + 1] if index + 1 < len(starts) else len(stream)
        frames.append(stream[begin:end])
    return frames


def login_answer(user_id, password, challenge):
    """The 20-byte answer to a challenge C[0..123] from the credential block."""
    block = bytearray(user_id.encode()[:12].ljust(12, b"\x00") +
                      password.encode()[:8].ljust(8, b"\x00"))
    for r in range(2):
        for i in range(20):
            x = block[i] ^ challenge[20 * r + i]
            mixed = x ^ challenge[40 + 20 * r + i]
            low = (mixed & 0x0F) if x & 0x01 else (x & 0x0F)
            high = (mixed & 0xF0) if x & 0x10 else (x & 0xF0)
            block[i] = high | low
    return bytes(block)


class Simulator:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.out_lock = threading.Lock()
        self.seed = args.seed if args.seed is not None else random.randrange(1 << 31)
        self.random = random.Random(self.seed)
        self.clips = {}
        self.size = args.size
        self.held = args.hold
        self.serve_left = None  # frames to serve before holding again
        self.stalled = False
        self.reading = True
        self.faults = []  # one-shot reply faults, applied in order
        self.verdict_delay = args.delay_verdict
        self.positions = {}  # camera digit -> next frame index
        self.last_served = {}  # camera digit -> time of the last picture
        self.connections = []
        self.stop = threading.Event()

    def emit(self, **fields):
        with self.out_lock:
            sys.stdout.write(json.dumps(fields) + "\n")
            sys.stdout.flush()

    def frames(self, size):
        if size not in self.clips:
            path = make_clip(self.args.clip_dir, size, self.args.codec, self.args.frames)
            with open(path, "rb") as f:
                self.clips[size] = (path, split_frames(f.read()))
        return self.clips[size][1]

    def send_chunked(self, conn, data):
        """Sends in random pieces of 1 to 3000 bytes."""
        at = 0
        while at < len(data):
            with self.lock:
                piece = self.random.randint(1, 3000)
            conn.sendall(data[at:at + piece])
            at += piece

    # --- a connection ---

    def serve(self, conn, peer):
        with self.lock:
            self.connections.append(conn)
        self.emit(event="connect", peer=f"{peer[0]}:{peer[1]}")
        try:
            if self.login(conn):
                self.requests(conn)
        except OSError as error:
            self.emit(event="connection-error", error=str(error))
        finally:
            with self.lock:
                if conn in self.connections:
                    self.connections.remove(conn)
            try:
                conn.close()
            except OSError:
                pass
            self.emit(event="disconnect")

    def receive(self, conn, count, timeout=30.0):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            if self.stop.is_set() or time.monotonic() > deadline:
                return None
            conn.settimeout(0.2)
            try:
                piece = conn.recv(count - len(data))
            except socket.timeout:
                continue
            if not piece:
                return None
            data += piece
        return data

    def login(self, conn):
        mode = self.args.login
        if mode == "silent":
            self.emit(event="login", mode=mode)
            while not self.stop.is_set():
                conn.settimeout(0.2)
                try:
                    if not conn.recv(4096):
                        return False
                except socket.timeout:
                    continue
            return False
        if mode == "accept":
            self.send_chunked(conn, b"0200")
            self.emit(event="login", mode=mode, result="accepted")
            return True
        if mode == "refuse":
            self.send_chunked(conn, b"0503")
            self.emit(event="login", mode=mode, result="refused")
            return False
        if mode == "junk":
            self.send_chunked(conn, b"HTTP/1.0 404 Not here\r\n\r\n")
            self.emit(event="login", mode=mode, result="junk")
            return False
        # A challenge: 124 bytes and a 16-bit value, then the verdict on the client's answer.
        with self.lock:
            challenge = bytes(self.random.randrange(256) for _ in range(124))
        self.send_chunked(conn, b"0301" + challenge + b"\x01\x00")
        answer = self.receive(conn, 24)
        if answer is None or not answer.startswith(b"0001"):
            self.emit(event="login", mode=mode, result="no-answer")
            return False
        good = answer[4:] == login_answer(self.args.user, self.args.password, challenge)
        with self.lock:
            delay = self.verdict_delay
        if delay:
            time.sleep(delay / 1000.0)
        self.send_chunked(conn, b"0200" if good else b"0503")
        self.emit(event="login", mode=mode, result="accepted" if good else "refused",
                  user=self.args.user)
        return good

    def requests(self, conn):
        pending = b""
        while not self.stop.is_set():
            with self.lock:
                reading = self.reading
            if not reading:
                time.sleep(0.05)
                continue
            conn.settimeout(0.2)
            try:
                piece = conn.recv(4096)
            except socket.timeout:
                continue
            if not piece:
                return
            pending += piece
            if len(pending) > MAX_REQUEST_BYTES:
                self.emit(event="bad-request", bytes=len(pending))
                pending = b""
            while pending:
                if pending.startswith(b"0110") and len(pending) >= 9:
                    digit = chr(pending[4])
                    pending = pending[9:]
                    if not self.answer_picture(conn, digit):
                        return
                elif pending.startswith(b"0010") and len(pending) >= 6:
                    camera, code = chr(pending[4]), chr(pending[5])
                    pending = pending[6:]
                    self.emit(event="ptz", camera=camera, code=code)
                    self.send_chunked(conn, b"2099\x00\x00\x00")
                elif len(pending) < 9 and (b"0110".startswith(pending[:4]) or
                                            b"0010".startswith(pending[:4])):
                    break  # the rest comes later
                else:
                    self.emit(event="bad-request", bytes=len(pending))
                    pending = b""

    def answer_picture(self, conn, digit):
        with self.lock:
            stalled = self.stalled
            held = self.held
            fault = self.faults.pop(0) if self.faults and not stalled and not held else None
            size = self.size
        if stalled:
            self.emit(event="request", channel=digit, answer="stalled")
            return True
        if held:
            self.send_chunked(conn, b"0000")
            self.emit(event="request", channel=digit, answer="none")
            return True
        frames = self.frames(size)
        with self.lock:
            index = self.positions.get((digit, size), 0)
            self.positions[(digit, size)] = (index + 1) % len(frames)
            last = self.last_served.get(digit)
        if self.args.pace == "clip" and last is not None:
            wait = last + 1.0 / CLIP_RATE - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        frame = frames[index]
        reply = b"0701" + len(frame).to_bytes(4, "little") + frame
        closing = False
        if fault == "close-mid-reply":
            reply = reply[:8 + len(frame) // 2]
            closing = True
        elif fault == "oversized":
            reply = b"0701" + (64 << 20).to_bytes(4, "little") + frame
        elif fault == "garbage":
            reply = bytes(self.random.randrange(1, 256) for _ in range(300))
        elif fault == "leading-junk":
            reply = b"xyz" + reply
        elif fault == "trailing":
            reply = reply + b"0701\x05\x00\x00\x00tail!"
        self.send_chunked(conn, reply)
        with self.lock:
            self.last_served[digit] = time.monotonic()
            if self.serve_left is not None:
                self.serve_left -= 1
                if self.serve_left <= 0:
                    self.held = True
                    self.serve_left = None
        self.emit(event="request", channel=digit, answer="picture", frame=index, size=size,
                  bytes=len(frame), fault=fault)
        return not closing

    # --- commands ---

    def command(self, line):
        words = line.split()
        if not words:
            return
        name, rest = words[0], words[1:]
        with self.lock:
            if name == "hold":
                self.held, self.serve_left = True, None
            elif name == "resume":
                self.held, self.serve_left = False, None
            elif name == "serve":
                self.held, self.serve_left = False, int(rest[0])
            elif name == "stall":
                self.stalled = True
            elif name == "unstall":
                self.stalled = False
            elif name in ("close-mid-reply", "oversized", "garbage", "leading-junk", "trailing"):
                self.faults.append(name)
            elif name == "delay-verdict":
                self.verdict_delay = int(rest[0])
            elif name == "size":
                self.size = rest[0]
            elif name == "not-reading":
                self.reading = False
            elif name == "reading":
                self.reading = True
            elif name == "drop":
                for conn in list(self.connections):
                    try:
                        conn.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            elif name == "quit":
                self.stop.set()
            else:
                self.emit(event="unknown-command", command=name)
                return
        if name == "size":
            self.frames(rest[0])  # made now, not while a request waits
        self.emit(event="command", command=line.strip())

    def read_commands(self):
        for line in sys.stdin:
            self.command(line)
            if self.stop.is_set():
                break


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--login", choices=["accept", "challenge", "refuse", "junk", "silent"],
                        default="challenge")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default=os.environ.get("PULLDVR_PASSWORD", "1234"))
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(), "pull-dvr-clips"))
    parser.add_argument("--codec", choices=["mpeg4", "libxvid"], default="mpeg4")
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--frames", type=int, default=50)
    parser.add_argument("--pace", choices=["clip", "none"], default="clip")
    parser.add_argument("--hold", action="store_true", help="answer 0000 until told otherwise")
    parser.add_argument("--delay-verdict", type=int, default=0, help="milliseconds")
    parser.add_argument("--seed", type=int)
    args = parser.parse_args()

    sim = Simulator(args)
    path = sim.frames(args.size) and sim.clips[args.size][0]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(16)
    listener.settimeout(0.2)
    signal.signal(signal.SIGTERM, lambda *_: sim.stop.set())
    signal.signal(signal.SIGINT, lambda *_: sim.stop.set())
    sim.emit(event="clip", path=path, frames=len(sim.clips[args.size][1]), seed=sim.seed)
    with sim.out_lock:
        print(f"READY {args.address}:{listener.getsockname()[1]}", flush=True)
    threading.Thread(target=sim.read_commands, daemon=True).start()
    while not sim.stop.is_set():
        try:
            conn, peer = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=sim.serve, args=(conn, peer), daemon=True).start()
    listener.close()
    with sim.lock:
        for conn in list(sim.connections):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


if __name__ == "__main__":
    main()
