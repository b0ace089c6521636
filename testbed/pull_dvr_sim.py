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

With --audio-port, a second listener speaks the audio port: the same login (or "1103" alone
for --audio-login busy, or for hang-up each connection closed at once, before any verdict),
then after "0110"+digit raw GSM 06.10 in 65-byte blocks (ffmpeg's libgsm_ms encoding of a tone
sweep, looped) at 1625 bytes per second in random chunks of 1 to 2048 bytes; every byte the
client sends after the request is its upload, stored per session as a WAVE file (format tag
0x0031) in --upload-dir. Told audio-flood, the audio port sends random bytes as fast as the
client takes them instead; audio-quiet sends nothing, audio-sweep the sweep again (each
change is reported with the bytes sent in the mode it left).

Commands on standard input, one a line: hold, resume, serve N, stall, unstall, drop,
close-mid-reply, oversized, garbage, leading-junk, trailing, delay-verdict MS, size WxH,
not-reading, reading, audio-flood, audio-quiet, audio-sweep, quit.
"""

import argparse
import json
import os
import random
import signal
import socket
import struct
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


GSM_BLOCK = 65
GSM_BYTES_PER_SECOND = 1625
AUDIO_SEND_MODES = ("sweep", "flood", "quiet")
FLOOD_PIECE = 65536


def make_sound(directory, seconds=4):
    """GSM 06.10 blocks (WAVE format 0x0031 framing) of a tone sweep, made by ffmpeg."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, f"sweep-{seconds}s.wav")
    if not os.path.exists(path):
        temporary = path + f".{os.getpid()}.wav"
        subprocess.run(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
             "-i", f"aevalsrc=0.5*sin(2*PI*(150+300*t)*t):s=8000:d={seconds}", "-ac", "1",
             "-c:a", "libgsm_ms", "-f", "wav", temporary], check=True)
        os.replace(temporary, path)
    with open(path, "rb") as f:
        return path, wave_data(f.read())


def wave_data(data):
    """The "data" chunk of a RIFF WAVE file."""
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if data[at:at + 4] == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def gsm_wave(blocks):
    """A WAVE file (format 0x0031, 8000 Hz mono) around whole 65-byte blocks."""
    blocks = blocks[:len(blocks) - len(blocks) % GSM_BLOCK]
    fmt = struct.pack("<HHIIHHHH", 0x0031, 1, 8000, GSM_BYTES_PER_SECOND, GSM_BLOCK, 0, 2, 320)
    fact = struct.pack("<I", len(blocks) // GSM_BLOCK * 320)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" +
            struct.pack("<I", len(fact)) + fact + b"data" + struct.pack("<I", len(blocks)) +
            blocks + (b"\0" if len(blocks) & 1 else b""))
    return b"RIFF" + struct.pack("<I", len(body)) + body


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
        self.audio_sessions = 0
        self.sound = None
        self.audio_send = "sweep"  # what the audio port sends after the request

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

    def login(self, conn, mode=None):
        mode = mode or self.args.login
        if mode == "busy":
            # The busy code goes alone, in one piece: the viewer knows it by its short chunk.
            conn.sendall(b"1103")
            self.emit(event="login", mode=mode, result="busy")
            return False
        if mode == "hang-up":
            self.emit(event="login", mode=mode, result="hung-up")
            return False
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
            # The announced length goes alone, so the picture's bytes after it reach the
            # client in reads of their own, as the body of any long reply would.
            conn.sendall(b"0701" + (64 << 20).to_bytes(4, "little"))
            time.sleep(0.05)
            reply = frame
        elif fault == "garbage":
            reply = bytes(self.random.randrange(1, 256) for _ in range(300))
        elif fault == "leading-junk":
            reply = b"xyz" + reply
        elif fault == "trailing":
            reply = reply + b"0701\x05\x00\x00\x00tail!"
        try:
            self.send_chunked(conn, reply)
        except OSError:
            if fault != "oversized":
                raise
            closing = True  # the client hung up on the header, as it may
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

    # --- the audio port ---

    def serve_audio(self, conn, peer):
        with self.lock:
            self.connections.append(conn)
            self.audio_sessions += 1
            session = self.audio_sessions
        self.emit(event="audio-connect", peer=f"{peer[0]}:{peer[1]}", session=session)
        upload = bytearray()
        streaming = threading.Event()
        try:
            if self.login(conn, self.args.audio_login or self.args.login):
                self.audio_requests(conn, upload, streaming)
        except OSError as error:
            self.emit(event="connection-error", error=str(error))
        finally:
            streaming.clear()
            with self.lock:
                if conn in self.connections:
                    self.connections.remove(conn)
            try:
                conn.close()
            except OSError:
                pass
            path = None
            if self.args.upload_dir and upload:
                os.makedirs(self.args.upload_dir, exist_ok=True)
                path = os.path.join(self.args.upload_dir, f"upload-{session}.wav")
                with open(path, "wb") as f:
                    f.write(gsm_wave(bytes(upload)))
            self.emit(event="audio-disconnect", session=session, upload_bytes=len(upload),
                      path=path)

    def audio_requests(self, conn, upload, streaming):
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
            if streaming.is_set():
                upload += piece
                continue
            pending += piece
            if len(pending) >= 9 and pending.startswith(b"0110"):
                digit = chr(pending[4])
                upload += pending[9:]
                streaming.set()
                self.emit(event="audio-request", channel=digit)
                threading.Thread(target=self.send_sound, args=(conn, streaming),
                                 daemon=True).start()
            elif len(pending) >= 9 or not b"0110".startswith(pending[:4]):
                self.emit(event="bad-request", bytes=len(pending))
                pending = b""

    def send_sound(self, conn, streaming):
        """What audio_send says: the sweep, looped, at 1625 bytes per second in random chunks;
        random bytes as fast as the client takes them; or nothing. A change of mode is reported
        with the bytes sent in the mode it left."""
        sound = self.sound
        flood = memoryview(os.urandom(4 * FLOOD_PIECE))
        mode, mode_bytes = None, 0
        start, sent = 0.0, 0  # the sweep's pace: its bytes since it began or resumed
        while streaming.is_set() and not self.stop.is_set():
            with self.lock:
                now_mode = self.audio_send
            if now_mode != mode:
                if mode is not None:
                    self.emit(event="audio-sent", mode=mode, bytes=mode_bytes)
                mode, mode_bytes = now_mode, 0
                start, sent = time.monotonic(), 0
            if mode == "quiet":
                time.sleep(0.02)
                continue
            if mode == "flood":
                with self.lock:
                    at = self.random.randrange(3 * FLOOD_PIECE)
                try:
                    conn.sendall(flood[at:at + FLOOD_PIECE])
                except socket.timeout:
                    continue  # a slow reader: the rest of the piece is not owed to anyone
                except OSError:
                    return
                mode_bytes += FLOOD_PIECE
                continue
            with self.lock:
                piece = self.random.randint(1, 2048)
            due = start + (sent + piece) / GSM_BYTES_PER_SECOND
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            at = sent % len(sound)
            data = (sound[at:] + sound)[:piece]
            try:
                conn.sendall(data)
            except OSError:
                return
            sent += piece
            mode_bytes += piece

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
            elif name.startswith("audio-") and name[6:] in AUDIO_SEND_MODES:
                self.audio_send = name[6:]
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


def accept_loop(sim, listener, serve):
    while not sim.stop.is_set():
        try:
            conn, peer = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, peer), daemon=True).start()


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
    parser.add_argument("--audio-port", type=int, help="also listen for sound (0: any port)")
    parser.add_argument("--audio-login",
                        choices=["accept", "challenge", "refuse", "junk", "silent", "busy",
                                 "hang-up"],
                        help="the audio port's login (default: --login)")
    parser.add_argument("--upload-dir", help="where each audio session's upload is stored")
    parser.add_argument("--audio-receive-buffer", type=int,
                        help="the audio port's socket receive buffer in bytes (SO_RCVBUF), with "
                        "256-byte segments, so that not-reading stalls the sender soon")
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
    audio_listener = None
    if args.audio_port is not None:
        sound_path, sim.sound = make_sound(args.clip_dir)
        audio_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        audio_listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if args.audio_receive_buffer:
            # Set before listening: accepted connections take both. Small segments keep the
            # client's send buffer from growing to the megabytes of loopback's 64 KB segments.
            audio_listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF,
                                      args.audio_receive_buffer)
            audio_listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 256)
        audio_listener.bind((args.address, args.audio_port))
        audio_listener.listen(16)
        audio_listener.settimeout(0.2)
        sim.emit(event="audio", port=audio_listener.getsockname()[1], path=sound_path,
                 bytes=len(sim.sound))
        threading.Thread(target=accept_loop, args=(sim, audio_listener, sim.serve_audio),
                         daemon=True).start()
    with sim.out_lock:
        print(f"READY {args.address}:{listener.getsockname()[1]}", flush=True)
    threading.Thread(target=sim.read_commands, daemon=True).start()
    accept_loop(sim, listener, sim.serve)
    listener.close()
    if audio_listener is not None:
        audio_listener.close()
    with sim.lock:
        for conn in list(sim.connections):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


if __name__ == "__main__":
    main()
