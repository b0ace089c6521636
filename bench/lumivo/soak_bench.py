#!/usr/bin/python3
"""A page of Lumivo controls playing the test camera for minutes: the container's resident
memory over the run.

Four controls on one page of the container, headless, each playing its own stream of the test
camera over TCP (H.264 1280x720, MPEG-4 1280x720, Motion JPEG 640x480, H.264 640x480), driven by
a script the way a user's page is: every --sample-seconds each control's `pictures` line is
answered, and the container's resident memory (VmRSS) is read at that moment. It prints one row
per sample (minutes, resident MB, the machine's load average, pictures each control drew since
the row before) and then

  growth   resident memory at the end less resident memory after the first minute, when the
           connections, decoders, buffers and caches have all been made (goal: under 1 MB
           over 10 minutes)

The clips last the run and a minute more, so no stream ends before the last sample; a control
that draws no picture between two samples ends the benchmark, since a page that stopped playing
would stay flat for the wrong reason.
"""

import argparse
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402
from live_bench import steady_state  # noqa: E402

# (control name, codec, picture size): the streams of the page.
STREAMS = [
    ("h264_720", "h264", "1280x720"),
    ("mpeg4_720", "mpeg4", "1280x720"),
    ("mjpeg_480", "mjpeg", "640x480"),
    ("h264_480", "h264", "640x480"),
]
CELL = "640x360"
# The first minute is the baseline: everything the page makes once is made by then.
BASELINE_SECONDS = 60


def make_clips(clip_dir, seconds):
    """Makes the page's clips (cached) at once, one ffmpeg each."""
    threads = [threading.Thread(target=live_bench.clips.make_video,
                                args=(clip_dir, codec, size, seconds))
               for _, codec, size in STREAMS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


class Soak:
    """The page on a script given whole on its standard input; every moment at which all its
    controls answered `pictures` becomes one sample: (seconds since the first answer of the
    first moment, resident KiB, {control: pictures so far})."""

    def __init__(self, args, env, script):
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.process.stdin.write(script)
        self.process.stdin.close()
        self.lines = []

    def samples(self, on_sample):
        count = re.compile(r'^\{"control":"([^"]+)","pictures":(\d+)\}')
        pending = {}
        started = None
        for line in self.process.stdout:
            self.lines.append(line)
            match = count.match(line)
            if not match:
                continue
            if not pending:
                at = time.monotonic()
                resident = steady_state.resident_kib(self.process.pid)
                started = at if started is None else started
            pending[match.group(1)] = int(match.group(2))
            if len(pending) == len(STREAMS):
                on_sample(at - started, resident, pending)
                pending = {}
        self.process.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def page_script(sample_seconds, samples):
    names = [name for name, _, _ in STREAMS]
    script = "".join("%s: call Play\n" % name for name in names)
    script += "".join("%s: wait-event OnConnected 30000\n" % name for name in names)
    count = "".join("%s: pictures\n" % name for name in names)
    script += count
    script += ("wait %d\n%s" % (sample_seconds * 1000, count)) * samples
    script += "".join("%s: call Stop\n" % name for name in names)
    return script + "quit\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    steady_state.add_container_arguments(parser, "Lumivo.so")
    parser.add_argument("--minutes", type=float, default=10, help="how long the page plays")
    parser.add_argument("--sample-seconds", type=int, default=30)
    parser.add_argument("--clip-seconds", type=int,
                        help="the clips' length (default: the run and a minute more); a longer "
                             "one already made serves a shorter run")
    options = parser.parse_args()
    samples = max(2, round(options.minutes * 60 / options.sample_seconds))
    run_seconds = samples * options.sample_seconds
    if run_seconds <= BASELINE_SECONDS:
        sys.exit("--minutes must be more than the first minute")

    clip_seconds = options.clip_seconds or run_seconds + 60
    if clip_seconds < run_seconds + 30:
        sys.exit("--clip-seconds must outlast the run by half a minute")
    print("making the %d clips of %d s (cached) ..." % (len(STREAMS), clip_seconds), flush=True)
    make_clips(options.clip_dir, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    args = [host.host, "page", "--headless", "--script", "-", "--cell", CELL, "--columns", "2"]
    for name, codec, size in STREAMS:
        args += ["--control", name + "=" + live_bench.PROGID,
                 "--param", "%s.MediaURL=%s/%s/%s" % (name, camera.base, codec, size),
                 "--param", name + ".RTSPStream=TCP"]
    print("a page of %d controls (%s) in cells of %s, %d s, a sample every %d s" %
          (len(STREAMS), ", ".join("%s %s" % (codec, size) for _, codec, size in STREAMS), CELL,
           run_seconds, options.sample_seconds), flush=True)
    print("%8s %12s %6s  %s" % ("minutes", "resident_MB", "load", "pictures since the row "
                                "before: " + " ".join(name for name, _, _ in STREAMS)),
          flush=True)
    rows = []
    stalled = []

    def on_sample(at, resident, pictures):
        previous = rows[-1][2] if rows else None
        drawn = [pictures[name] - (previous[name] if previous else 0) for name, _, _ in STREAMS]
        if previous is not None and min(drawn) <= 0:
            stalled.append(at)
        rows.append((at, resident, dict(pictures)))
        print("%8.2f %12.3f %6.2f  %s" % (at / 60, resident / 1024,
                                           steady_state.load_average(),
                                           " ".join(map(str, drawn))), flush=True)

    soak = Soak(args, host.env, page_script(options.sample_seconds, samples))
    try:
        soak.samples(on_sample)
    finally:
        soak.kill()
        host.close()
        camera.stop()
    output = "".join(soak.lines)
    connected = output.count('"event":"OnConnected"')
    if connected != len(STREAMS):
        sys.exit("only %d of %d controls connected" % (connected, len(STREAMS)))
    if len(rows) != samples + 1:
        sys.exit("the page gave %d samples, not %d" % (len(rows), samples + 1))
    if stalled:
        sys.exit("a control drew no picture in a stretch ending at %.1f min" % (stalled[0] / 60))
    baseline = next(row for row in rows if row[0] >= BASELINE_SECONDS - 1)
    last = rows[-1]
    growth_mb = (last[1] - baseline[1]) / 1024
    span_minutes = (last[0] - baseline[0]) / 60
    print("resident memory after the first minute %.3f MB, at the end (%.2f min) %.3f MB" %
          (baseline[1] / 1024, last[0] / 60, last[1] / 1024), flush=True)
    print("growth after the first minute: %.3f MB over %.2f min (%.3f MB a minute); "
          "goal: under 1 MB over 10 minutes" %
          (growth_mb, span_minutes, growth_mb / span_minutes if span_minutes > 0 else 0),
          flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
