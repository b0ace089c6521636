"""An MPEG-4 part 2 elementary stream fed to a peer's standard input at a camera's pace: one
picture (with the headers before it) every 1/25 s, the clip looped, so a peer reading a pipe
receives what a control receives from a DVR simulator, at the same rate and without polling."""

import subprocess
import sys
import threading
import time

import steady_state

FRAME_RATE = 25


def split_pictures(stream):
    """The stream cut after each VOP: every piece is one picture with the headers (visual
    object sequence, visual object, VOL, GOV) that precede it."""
    starts = []
    at = stream.find(b"\x00\x00\x01")
    while at >= 0:
        starts.append(at)
        at = stream.find(b"\x00\x00\x01", at + 3)
    pieces = []
    begin = 0
    for index, start in enumerate(starts):
        if stream[start + 3] == 0xB6:  # vop_start_code, ISO/IEC 14496-2, 6.2.5
            end = starts[index + 1] if index + 1 < len(starts) else len(stream)
            pieces.append(stream[begin:end])
            begin = end
    return pieces


class PacedFeed:
    """Writes `pictures` into `pipe` in a loop at FRAME_RATE a second until stopped or the
    reader goes away."""

    def __init__(self, pipe, pictures):
        self._pipe = pipe
        self._pictures = pictures
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        started = time.monotonic()
        sent = 0
        try:
            while not self._stop.is_set():
                due = started + sent / FRAME_RATE
                now = time.monotonic()
                if now < due:
                    self._stop.wait(due - now)
                    continue
                self._pipe.write(self._pictures[sent % len(self._pictures)])
                self._pipe.flush()
                sent += 1
        except (BrokenPipeError, ValueError, OSError):
            pass
        try:
            self._pipe.close()
        except OSError:
            pass

    def stop(self):
        self._stop.set()
        self._thread.join(5)


def ffmpeg_stretch(clip, threads, warmup, seconds):
    """ffmpeg decoding the elementary stream `clip` to bgr24 as it is fed at FRAME_RATE, on
    `threads` threads (None: its default); the stretch it measured. Ends the benchmark when
    ffmpeg decoded nothing."""
    with open(clip, "rb") as f:
        pictures = split_pictures(f.read())
    run = steady_state.FfmpegRun(
        ["-f", "m4v", "-framerate", str(FRAME_RATE), "-i", "pipe:0"],
        ["-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null", "-"],
        threads, stdin=subprocess.PIPE)
    feed = PacedFeed(run.process.stdin, pictures)
    stretch = run.stretch(warmup, seconds, timeout=warmup + seconds + 60)
    feed.stop()
    run.stop()
    if stretch is None:
        sys.exit("ffmpeg decoded nothing of %s: %s" % (clip, run.errors()[-500:]))
    return stretch
