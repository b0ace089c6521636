"""Helpers for tests against the test camera: start it, run rtsp-receive, make the clips'
reference streams and compare what was received with them."""

import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.path.dirname(HERE)
sys.path.insert(0, TESTBED)
import clips  # noqa: E402

SERVER = os.path.join(TESTBED, "rtsp_server.py")
PYTHON = "/usr/bin/python3"
CLIP_SECONDS = 4
FRAME_RATE = clips.FRAME_RATE
START_TIMEOUT_S = 20


def clip_dir():
    return os.environ.get("TESTBED_CLIP_DIR") or os.path.join(tempfile.gettempdir(),
                                                              "testcam-clips")


def receiver():
    path = os.environ.get("RTSP_RECEIVE")
    if not path:
        raise RuntimeError("RTSP_RECEIVE names no rtsp-receive program")
    return path


def make_clips(seconds=CLIP_SECONDS):
    subprocess.run([PYTHON, SERVER, "--make-clips", "--clip-dir", clip_dir(),
                    "--clip-seconds", str(seconds)], check=True, timeout=600)


class TestCamera:
    """The test camera on a free loopback port, with its request log."""

    def __init__(self, user=None, password=None, extra=()):
        self.work = tempfile.mkdtemp(prefix="testcam-")
        self.log_path = os.path.join(self.work, "requests.jsonl")
        env = dict(os.environ)
        if password is not None:
            env["TESTCAM_PASSWORD"] = password
        args = [PYTHON, SERVER, "--port", "0", "--clip-dir", clip_dir(),
                "--clip-seconds", str(CLIP_SECONDS), "--log", self.log_path]
        if user is not None:
            args += ["--user", user]
        args += list(extra)
        self.stderr = open(os.path.join(self.work, "server.err"), "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.stderr,
                                        env=env, text=True)
        line = self._read_ready_line()
        match = re.match(r"READY (rtsp://[^\s]+)", line or "")
        if not match:
            self.stop()
            raise RuntimeError("the test camera did not start: %r" % line)
        self.url = match.group(1)
        self.port = int(self.url.rsplit(":", 1)[1])

    def _read_ready_line(self):
        import selectors
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        if not selector.select(timeout=START_TIMEOUT_S):
            return None
        return self.process.stdout.readline()

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as log:
            return [json.loads(line) for line in log if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        self.process.stdout.close()
        self.stderr.close()


class Reception:
    def __init__(self, returncode, stdout, stderr, out_dir):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.out_dir = out_dir
        self.records = {}
        for line in stdout.splitlines():
            line = line.strip()
            if line.startswith("{"):
                record = json.loads(line)
                self.records[record["index"]] = record

    def path(self, index):
        return self.records[index]["file"]


def receive(url, transport="udp", user=None, password=None, seconds=2.5, extra=()):
    out_dir = tempfile.mkdtemp(prefix="received-")
    args = [receiver(), url, "--transport", transport, "--seconds", str(seconds),
            "--out", out_dir] + list(extra)
    if user is not None:
        args += ["--user", user]
    env = dict(os.environ)
    if password is not None:
        env["RTSP_RECEIVE_PASSWORD"] = password
    result = subprocess.run(args, capture_output=True, text=True, env=env,
                            timeout=seconds + 30)
    return Reception(result.returncode, result.stdout, result.stderr, out_dir)


# --- reference streams ----------------------------------------------------------------------

def _ffmpeg(args, timeout=120):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + args,
                   check=True, timeout=timeout)


def _cached(name, make):
    path = os.path.join(clip_dir(), "reference", name)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".making-")
        os.close(fd)
        try:
            make(tmp)
            os.replace(tmp, path)
        finally:
            if os.path.exists(tmp):
                os.unlink(tmp)
    return path


def video_clip(video, size):
    codec = "h264" if video.startswith("h264") else video
    return clips.make_video(clip_dir(), codec, size, CLIP_SECONDS)


def reference_video(video, size):
    """The clip's own elementary stream, as ffmpeg extracts it without decoding."""
    clip = video_clip(video, size)
    stem = os.path.splitext(os.path.basename(clip))[0]
    if video.startswith("h264"):
        return _cached(stem + ".h264", lambda out: _ffmpeg(
            ["-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v", "h264_mp4toannexb",
             "-f", "h264", out]))
    if video == "mpeg4":
        return _cached(stem + ".m4v", lambda out: _ffmpeg(
            ["-i", clip, "-map", "0:v", "-c", "copy", "-bsf:v", "dump_extra", "-f", "m4v",
             out]))
    raise ValueError(video)


def reference_audio(audio):
    """The payload bytes the camera sends for the audio clip, from its start."""
    if audio == "pcmu":
        wav = clips.make_audio(clip_dir(), "pcmu", CLIP_SECONDS)
        return _cached("pcmu-%ds.ulaw" % CLIP_SECONDS,
                       lambda out: open(out, "wb").write(wav_data(wav)))
    wav = clips.make_audio(clip_dir(), "pcm", CLIP_SECONDS)
    # The camera encodes G.726-32 while it streams; the same encoder offline gives the bytes.
    return _cached("g726-%ds.g726" % CLIP_SECONDS, lambda out: subprocess.run(
        ["gst-launch-1.0", "-q", "filesrc", "location=" + wav, "!", "wavparse", "!",
         "audioconvert", "!", "avenc_g726", "bitrate=32000", "!", "filesink",
         "location=" + out], check=True, timeout=60))


def wav_data(path):
    """The bytes of a WAV file's data chunk."""
    with open(path, "rb") as wav:
        data = wav.read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, position)
        if chunk == b"data":
            return data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


# --- elementary-stream parsing ------------------------------------------------------------

def split_start_codes(data):
    """Units of a stream framed by 00 00 01 start codes, without the start codes (a zero
    byte in front of a start code belongs to the start code)."""
    positions = [m.start() for m in re.finditer(b"\x00\x00\x01", data)]
    units = []
    for i, start in enumerate(positions):
        end = positions[i + 1] if i + 1 < len(positions) else len(data)
        unit = data[start + 3:end]
        if i + 1 < len(positions):
            unit = unit.rstrip(b"\x00") if unit.endswith(b"\x00") else unit
        units.append(unit)
    return [u for u in units if u]


def h264_units(data):
    return [(u[0] & 0x1F, u) for u in split_start_codes(data)]


def mpeg4_units(data):
    return [(u[0], u) for u in split_start_codes(data)]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def jpeg_picture_psnrs(received_path, clip_path, count):
    """PSNR (dB) of each received JPEG picture against the clip's picture at the same place,
    both decoded by ffmpeg; 'inf' for identical pictures."""
    result = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-framerate",
         str(FRAME_RATE), "-f", "mjpeg", "-i", received_path, "-i", clip_path,
         "-filter_complex", "[0:v]setpts=N/(%d*TB)[a];[1:v]setpts=N/(%d*TB)[b];"
         "[a][b]psnr=stats_file=-:shortest=1" % (FRAME_RATE, FRAME_RATE),
         "-frames:v", str(count), "-f", "null", "-"],
        capture_output=True, text=True, timeout=120)
    values = []
    for line in result.stdout.splitlines():
        match = re.search(r"psnr_avg:(\S+)", line)
        if match:
            values.append(float(match.group(1)))
    return values
