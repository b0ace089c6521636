#!/usr/bin/python3
"""The stream DVR: a status poll port (40018), a command port (40005) and one frame stream port
per channel (40001 + channel) on one loopback address, serving MPEG-4 part 2 clips that ffmpeg
makes from generated pictures, cut into the DVR's 1434-byte stream packets in real time.

Prints "READY 127.0.0.N" once every port listens (the first address 127.0.0.N, N from 2, whose
ports are all free, or --address). Stops on SIGTERM or SIGINT. With --log FILE it appends one
JSON line per connection (accepted, closed, reset), status poll, frame sent, flood, stray byte
run and command (in hex).

Faults are asked for with --fault NAME (from the start) or one NAME per line on standard input
while it runs; see FAULTS below."""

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

STATUS_PORT = 40018
COMMAND_PORT = 40005
STREAM_BASE_PORT = 40001
PACKET_BYTES = 1434
PAYLOAD_BYTES = 1400
START_MARKER = b"kwel2\x00"
END_MARKER = b"dulp2\x00"
FRAME_RATE = 25
AUDIO_BLOCK_BYTES = 2048
AUDIO_DATA_BYTES = 1024

# Status reply modes and one-shot stream faults.
STATUS_MODES = {"status-ok", "status-late", "status-split", "status-wrong", "status-silent"}
STREAM_FAULTS = {
    "garbage": "one packet of random bytes without markers",
    "kwels": "one packet with the older start marker",
    "close-mid-packet": "half a packet, then the stream connections close",
    "payload-2000": "a packet announcing 2000 payload bytes",
    "payload-65535": "a packet announcing 65535 payload bytes",
    "total-zero": "a frame packet with total length 0",
    "total-negative": "a frame packet with a negative total length",
    "total-over": "a frame announcing 320,001 bytes",
    "past-slot": "fragments that carry a frame past 320,000 bytes",
    "out-of-order": "a frame whose fragments 1 and 2 are swapped",
    "stale-continuation": "a fragment 1 of a frame already finished",
    "short-frame": "a video frame shorter than its 32-byte header",
    "kind1-without-vol": "a kind-1 frame without the VO and VOL headers",
    "vol-not-kind1": "a frame of kind 2 carrying a VOL of another size",
    "header-255": "a video frame whose header data length is 255",
}
OTHER_FAULTS = {
    "stall": "no more frames (connections stay open)",
    "command-reset": "the command connections are reset",
    "resume": "frames again after a stall",
    "drop": "the stream connections are closed at once",
    "accept-off": "new connections are no longer accepted",
    "accept-on": "they are accepted again",
    "large-frames": "every frame padded above one packet",
    "flood-bad-length": "packets announcing 2000 payload bytes at full speed instead of frames, "
                        "until resume",
}
FAULTS = sorted(STATUS_MODES | set(STREAM_FAULTS) | set(OTHER_FAULTS))

_FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1) if path else None
        self.lock = threading.Lock()

    def write(self, **entry):
        if self.file is None:
            return
        entry["t"] = round(time.monotonic(), 3)
        with self.lock:
            self.file.write(json.dumps(entry) + "\n")


def make_clip(clip_dir, codec, size, seconds):
    """An MPEG-4 part 2 elementary stream, without B pictures, with the headers repeated before
    every key picture; cached by name."""
    path = os.path.join(clip_dir, f"dvr-{codec}-{size}-{seconds}s.m4v")
    if os.path.exists(path):
        return path
    os.makedirs(clip_dir, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=clip_dir, suffix=".m4v", prefix=".making-")
    os.close(fd)
    source = f"testsrc2=size={size}:rate={FRAME_RATE}:duration={seconds}"
    try:
        subprocess.run(_FFMPEG + ["-f", "lavfi", "-i", source, "-c:v", codec, "-bf", "0",
                                  "-g", str(FRAME_RATE), "-flags", "+global_header",
                                  "-bsf:v", "dump_extra=freq=keyframe", "-f", "m4v", tmp],
                       check=True, timeout=300)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    return path


def make_sound(clip_dir, seconds):
    """IMA ADPCM blocks of 2048 bytes (mono, 8000 Hz) from ffmpeg's adpcm_ima_wav."""
    path = os.path.join(clip_dir, f"dvr-adpcm-{seconds}s.wav")
    if not os.path.exists(path):
        os.makedirs(clip_dir, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=clip_dir, suffix=".wav", prefix=".making-")
        os.close(fd)
        try:
            subprocess.run(_FFMPEG + ["-f", "lavfi", "-i", f"sine=f=440:r=8000:d={seconds}",
                                      "-ac", "1", "-c:a", "adpcm_ima_wav", "-block_size",
                                      str(AUDIO_BLOCK_BYTES), tmp], check=True, timeout=120)
            os.replace(tmp, path)
        finally:
            if os.path.exists(tmp):
                os.unlink(tmp)
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if name == b"data":
            body = data[at + 8:at + 8 + size]
            return [body[i:i + AUDIO_BLOCK_BYTES]
                    for i in range(0, len(body) - AUDIO_BLOCK_BYTES + 1, AUDIO_BLOCK_BYTES)]
        at += 8 + size + (size & 1)
    return []


def split_units(stream):
    """(start code, bytes) units of an elementary stream, each from its start code."""
    starts = []
    at = stream.find(b"\x00\x00\x01")
    while at >= 0:
        starts.append(at)
        at = stream.find(b"\x00\x00\x01", at + 3)
    return [(stream[s + 3], stream[s:e]) for s, e in zip(starts, starts[1:] + [len(stream)])]


def split_frames(stream):
    """One (is_key, data) per VOP, with the headers in front of it; the visual object sequence
    and visual object headers are removed, so key frames begin with VO and VOL."""
    frames = []
    pending = b""
    for code, unit in split_units(stream):
        if code in (0xB0, 0xB1, 0xB5):
            continue
        pending += unit
        if code == 0xB6:
            is_key = len(unit) > 4 and (unit[4] >> 6) == 0
            frames.append((is_key, pending))
            pending = b""
    return frames


def video_frame(data, kind, header_length=23):
    header = bytearray(32)
    header[0:4] = b"\x00\x00\x01\xE0"
    header[8] = header_length
    header[27] = kind
    return bytes(header) + data


def audio_frame(block):
    header = bytearray(64)
    header[0:4] = b"\x00\x00\x01\xC0"
    predictor, index = struct.unpack_from("<hB", block, 0)
    struct.pack_into("<hBxhBx", header, 56, predictor, index, predictor, index)
    return bytes(header) + block[4:4 + AUDIO_DATA_BYTES]


def packet(frame_id, total, index, payload, resume=0, payload_length=None, start=START_MARKER):
    out = bytearray(PACKET_BYTES)
    out[0:6] = start
    struct.pack_into("<iiHH", out, 6, frame_id, total, index,
                     len(payload) if payload_length is None else payload_length)
    struct.pack_into("<H", out, 26, resume)
    out[28:28 + len(payload)] = payload[:PAYLOAD_BYTES]
    out[1428:1434] = END_MARKER
    return bytes(out)


def packets_of(frame_id, frame, resume):
    """A frame cut into packets: the first carries the resume word, the rest 1."""
    pieces = [frame[i:i + PAYLOAD_BYTES] for i in range(0, len(frame), PAYLOAD_BYTES)] or [b""]
    return [packet(frame_id, len(frame), i, piece, resume if i == 0 else 1)
            for i, piece in enumerate(pieces)]


class Channel:
    """One camera: its clip (or clips, changing size at a key frame) and its sound."""

    def __init__(self, spec, clip_dir, seconds):
        number, _, rest = spec.partition("=")
        self.number = int(number)
        parts = rest.split(":")
        self.codec = parts[0] or "mpeg4"
        sizes = parts[1].split(",") if len(parts) > 1 else ["352x288"]
        self.audio = "audio" in parts[2:]
        self.frames = []
        for size in sizes:
            stream = open(make_clip(clip_dir, self.codec, size, seconds), "rb").read()
            self.frames.extend(split_frames(stream))
        if "novol" in parts[2:]:
            # Key frames without their VO and VOL headers: the size can never be learnt.
            self.frames = [(key, data[data.find(b"\x00\x00\x01\xB6"):] if key else data)
                           for key, data in self.frames]
        self.sound = make_sound(clip_dir, seconds) if self.audio else []


class Simulator:
    def __init__(self, options, log):
        self.options = options
        self.log = log
        self.running = True
        self.accepting = True
        self.status_mode = "status-ok"
        self.stalled = False
        self.large_frames = False
        self.flooding = False
        self.lock = threading.Lock()
        self.pending_faults = {}  # channel -> list of one-shot faults
        self.stream_connections = {}  # channel -> list of sockets
        self.command_connections = []
        self.channels = {}

    def fault(self, name):
        self.log.write(event="fault", name=name)
        with self.lock:
            if name in STATUS_MODES:
                self.status_mode = name
            elif name == "stall":
                self.stalled = True
            elif name == "resume":
                self.stalled = False
                self.flooding = False
            elif name == "flood-bad-length":
                self.flooding = True
            elif name == "accept-off":
                self.accepting = False
            elif name == "accept-on":
                self.accepting = True
            elif name == "large-frames":
                self.large_frames = True
            elif name == "command-reset":
                for s in self.command_connections:
                    close_abortively(s)
            elif name == "drop":
                for sockets in self.stream_connections.values():
                    for s in sockets:
                        close_abortively(s)
            elif name in STREAM_FAULTS:
                for number in self.channels:
                    self.pending_faults.setdefault(number, []).append(name)
            else:
                print(f"stream_dvr_sim: unknown fault {name}", file=sys.stderr, flush=True)

    # --- listeners ---

    def serve(self, listener, port, handler):
        listener.settimeout(0.1)
        while self.running:
            if not self.accepting:
                time.sleep(0.05)
                continue
            try:
                connection, peer = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.log.write(event="accepted", port=port, peer="%s:%d" % peer)
            threading.Thread(target=self.run_connection, args=(connection, port, handler),
                             daemon=True).start()

    def run_connection(self, connection, port, handler):
        outcome = "closed"
        try:
            handler(connection)
        except (ConnectionResetError, BrokenPipeError):
            outcome = "reset"
        except OSError:
            outcome = "closed"
        finally:
            try:
                connection.close()
            except OSError:
                pass
        self.log.write(event=outcome, port=port)

    def handle_status(self, connection):
        connection.settimeout(0.2)
        buffered = b""
        while self.running:
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return
            buffered += chunk
            while len(buffered) >= 36:
                request, buffered = buffered[:36], buffered[36:]
                if request[0:6] != START_MARKER or request[6:10] != b"0110":
                    self.log.write(event="stray", port=STATUS_PORT, hex=request.hex())
                    continue
                mode = self.status_mode
                self.log.write(event="poll", mode=mode)
                reply = bytearray(36)
                reply[0:6] = START_MARKER
                reply[10:14] = b"0702" if mode == "status-wrong" else b"0701"
                reply[30:36] = END_MARKER
                if mode == "status-silent":
                    continue
                if mode == "status-late":
                    time.sleep(0.05)
                if mode == "status-split":
                    connection.sendall(bytes(reply[:12]))
                    time.sleep(0.005)
                    connection.sendall(bytes(reply[12:]))
                else:
                    connection.sendall(bytes(reply))

    def handle_commands(self, connection):
        connection.settimeout(0.2)
        with self.lock:
            self.command_connections.append(connection)
        buffered = b""
        try:
            while self.running:
                try:
                    chunk = connection.recv(4096)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                buffered += chunk
                while len(buffered) >= 56:
                    command, buffered = buffered[:56], buffered[56:]
                    self.log.write(event="command", hex=command.hex())
        finally:
            with self.lock:
                self.command_connections.remove(connection)
            if buffered:
                self.log.write(event="stray", port=COMMAND_PORT, hex=buffered.hex())

    def handle_stream(self, number):
        def handler(connection):
            with self.lock:
                self.stream_connections.setdefault(number, []).append(connection)
            try:
                self.stream(number, connection)
            finally:
                with self.lock:
                    self.stream_connections[number].remove(connection)
        return handler

    # --- the frame stream ---

    def send(self, connection, data):
        connection.sendall(data)

    def one_shot(self, number, connection, fault, frame_id, frames):
        """Sends the fault's packets; returns False when the connection is to end."""
        key_data = next(data for is_key, data in frames if is_key)
        if fault == "garbage":
            self.send(connection, bytes(random.getrandbits(8) | 1 for _ in range(PACKET_BYTES)))
        elif fault == "kwels":
            self.send(connection, packet(frame_id, 100, 0, b"\x00" * 100, start=b"kwels\x00"))
        elif fault == "close-mid-packet":
            self.send(connection, packet(frame_id, 3000, 0, b"\x01" * 1400)[:700])
            close_abortively(connection)
            return False
        elif fault == "payload-2000":
            self.send(connection, packet(frame_id, 5000, 0, b"\x02" * 1400, payload_length=2000))
        elif fault == "payload-65535":
            self.send(connection, packet(frame_id, 70000, 0, b"\x02" * 1400, payload_length=65535))
        elif fault == "total-zero":
            self.send(connection, packet(frame_id, 0, 0, b"\x03" * 100))
        elif fault == "total-negative":
            self.send(connection, packet(frame_id, -100, 0, b"\x03" * 100))
        elif fault == "total-over":
            self.send(connection, packet(frame_id, 320001, 0, b"\x04" * 1400))
        elif fault == "past-slot":
            for i in range(232):
                self.send(connection, packet(frame_id, 320000, i, b"\x05" * 1400, 0 if i == 0 else 1))
        elif fault == "out-of-order":
            pieces = packets_of(frame_id, video_frame(key_data * 3, 1), 0)
            if len(pieces) > 2:
                pieces[1], pieces[2] = pieces[2], pieces[1]
            for piece in pieces:
                self.send(connection, piece)
        elif fault == "stale-continuation":
            self.send(connection, packet(frame_id - 1, 3000, 1, b"\x06" * 1400, 1))
        elif fault == "short-frame":
            self.send(connection, packet(frame_id, 20, 0, b"\x00\x00\x01\xE0" + b"\x00" * 16))
        elif fault == "kind1-without-vol":
            vop = key_data[key_data.find(b"\x00\x00\x01\xB6"):]
            for piece in packets_of(frame_id, video_frame(vop, 1), 0):
                self.send(connection, piece)
        elif fault == "vol-not-kind1":
            # A VOL of 176x144 in a frame of kind 2: the size must not change.
            vol = bytes.fromhex("00000100000001200086c400670c2c1081")
            for piece in packets_of(frame_id, video_frame(vol, 2), 1):
                self.send(connection, piece)
        elif fault == "header-255":
            for piece in packets_of(frame_id, video_frame(key_data, 1, 255), 0):
                self.send(connection, piece)
        self.log.write(event="injected", channel=number, fault=fault)
        return True

    def flood(self, number, connection, frame_id):
        """Packets announcing 2000 payload bytes, as fast as the connection takes them, until
        the flood is called off; logs how many went out."""
        batch = packet(frame_id, 5000, 0, b"\x02" * PAYLOAD_BYTES, payload_length=2000) * 64
        sent = 0
        try:
            while self.running:
                with self.lock:
                    if not self.flooding:
                        return
                connection.sendall(batch)
                sent += 64
        finally:
            self.log.write(event="flooded", channel=number, packets=sent)

    def stream(self, number, connection):
        channel = self.channels[number]
        frames = channel.frames
        frame_id = 1
        index = 0
        started = time.monotonic()
        sent_frames = 0
        sound_at = 0
        while self.running:
            with self.lock:
                faults = self.pending_faults.pop(number, [])
                stalled = self.stalled
                large = self.large_frames
                flooding = self.flooding
            for fault in faults:
                frame_id += 1
                if not self.one_shot(number, connection, fault, frame_id, frames):
                    return
            if flooding:
                frame_id += 1
                self.flood(number, connection, frame_id)
                # Frames go on in real time from here, not in a burst for the time flooded.
                started = time.monotonic() - sent_frames / FRAME_RATE
                continue
            due = started + sent_frames / FRAME_RATE
            now = time.monotonic()
            if now < due:
                time.sleep(min(due - now, 0.05))
                continue
            if stalled:
                started = now - sent_frames / FRAME_RATE
                time.sleep(0.02)
                continue
            is_key, data = frames[index % len(frames)]
            index += 1
            if large and len(data) + 32 <= PAYLOAD_BYTES:
                data = data + b"\x00" * (PAYLOAD_BYTES + 1 - 32 - len(data))
            frame = video_frame(data, 1 if is_key else 2)
            for piece in packets_of(frame_id, frame, 0 if is_key else 1):
                self.send(connection, piece)
            self.log.write(event="frame", channel=number, id=frame_id, kind=1 if is_key else 2,
                           length=len(frame))
            frame_id += 1
            sent_frames += 1
            # Sound: one block's first 1024 data bytes (2048 samples, 256 ms) every 6 pictures.
            if channel.sound and sent_frames % 6 == 0:
                block = channel.sound[sound_at % len(channel.sound)]
                sound_at += 1
                audio = audio_frame(block)
                for piece in packets_of(frame_id, audio, 1):
                    self.send(connection, piece)
                self.log.write(event="frame", channel=number, id=frame_id, kind="audio",
                               length=len(audio))
                frame_id += 1


def close_abortively(s):
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    except OSError:
        pass


def bind_all(address, ports):
    listeners = []
    try:
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((address, port))
            s.listen(16)
            listeners.append(s)
        return listeners
    except OSError:
        for s in listeners:
            s.close()
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default=None, help="127.0.0.N; default: the first free")
    parser.add_argument("--channel", action="append", default=[],
                        help="N=CODEC:SIZE[,SIZE...][:audio][:novol], CODEC mpeg4 or libxvid")
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(), "dvr-clips"))
    parser.add_argument("--clip-seconds", type=int, default=4)
    parser.add_argument("--log", default=None)
    parser.add_argument("--fault", action="append", default=[], choices=FAULTS)
    options = parser.parse_args()

    log = Log(options.log)
    simulator = Simulator(options, log)
    for spec in options.channel or ["0=mpeg4:352x288"]:
        channel = Channel(spec, options.clip_dir, options.clip_seconds)
        port = STREAM_BASE_PORT + channel.number
        if port in (COMMAND_PORT, STATUS_PORT) or not 0 <= channel.number <= 64:
            print(f"stream_dvr_sim: channel {channel.number} would use port {port}, which "
                  "the protocol gives to another connection", file=sys.stderr)
            return 2
        simulator.channels[channel.number] = channel
    ports = [STATUS_PORT, COMMAND_PORT] + [STREAM_BASE_PORT + n for n in simulator.channels]
    candidates = [options.address] if options.address else [f"127.0.0.{n}" for n in range(2, 255)]
    listeners = None
    for address in candidates:
        listeners = bind_all(address, ports)
        if listeners:
            break
    if not listeners:
        print("stream_dvr_sim: no free address", file=sys.stderr)
        return 1

    def stop(*_):
        simulator.running = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    handlers = [simulator.handle_status, simulator.handle_commands] + [
        simulator.handle_stream(n) for n in simulator.channels]
    for listener, port, handler in zip(listeners, ports, handlers):
        threading.Thread(target=simulator.serve, args=(listener, port, handler), daemon=True).start()
    for fault in options.fault:
        simulator.fault(fault)
    print(f"READY {address}", flush=True)

    def read_faults():
        for line in sys.stdin:
            if line.strip():
                simulator.fault(line.strip())

    threading.Thread(target=read_faults, daemon=True).start()
    while simulator.running:
        time.sleep(0.1)
    for listener in listeners:
        listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
