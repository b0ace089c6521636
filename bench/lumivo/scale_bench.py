#!/usr/bin/python3
"""N Lumivo controls on one page of the container, against N ffmpeg processes, in one run.

Each of the N controls plays its own session of the test camera's 1280x720 25 fps H.264 mount
over TCP, headless, in a cell of the picture's size (so every control shows whole pictures, as
ffmpeg converts whole pictures); the peer is N processes of
`ffmpeg -threads 1 -rtsp_transport tcp -i URL -pix_fmt bgr24 -f null -` on the same mount, all
N running at once. Both sides are measured at steady state over the same stretch of the clip
(steady_state.py): the page's CPU and every control's `pictures` count at two moments, each
ffmpeg's CPU and frame counter at two moments. For N = 4 and 8 it prints:

  cpu      CPU per presented picture, the page against all ffmpeg processes (goal: ratio
           <= 1.0)
  missed   pictures a control did not present in the stretch, against the stream's 25 a
           second (goal: none)
  memory   resident memory per control (the page's peak over N) against the peak of one
           ffmpeg process (goal: ratio <= 0.8)
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402
from live_bench import steady_state  # noqa: E402

SIZE = "1280x720"
FRAME_RATE = 25


def page_run(host, url, count, warmup, seconds):
    """The page's stretch (per control counts in `per_control`) and its peak resident KiB."""
    names = ["c%d" % i for i in range(count)]
    args = [host.host, "page", "--headless", "--script", "-", "--cell", SIZE,
            "--columns", "4"]
    for name in names:
        args += ["--control", name + "=" + live_bench.PROGID, "--param", name + ".MediaURL=" + url,
                 "--param", name + ".RTSPStream=TCP"]
    script = "".join("%s: call Play\n" % name for name in names)
    script += "".join("%s: wait-event OnConnected 20000\n" % name for name in names)
    script += steady_state.page_script_stretch(names, warmup, seconds)
    script += "quit\n"
    run = steady_state.ContainerRun(args, host.env, script, controls=names)
    samples = run.samples(timeout=warmup + seconds + 120)
    output = run.output()
    connected = output.count('"event":"OnConnected"')
    if connected != count:
        sys.exit("only %d of %d controls connected" % (connected, count))
    if len(samples) < 2:
        sys.exit("the page gave %d picture counts, not 2" % len(samples))
    return steady_state.Stretch(samples[0], samples[1]), run.peak_kib()


def ffmpeg_runs(url, count, warmup, seconds):
    """N ffmpeg processes at once: their summed stretch, per process pictures, and the largest
    peak resident KiB of one."""
    runs = [steady_state.FfmpegRun(
        ["-rtsp_transport", "tcp", "-i", url],
        ["-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null", "-"], 1)
        for _ in range(count)]
    stretches = []
    peak = 0
    try:
        for run in runs:
            stretch = run.stretch(warmup, seconds, timeout=warmup + seconds + 60)
            if stretch is None:
                sys.exit("ffmpeg did not play %s: %s" % (url, run.errors()[-500:]))
            stretches.append(stretch)
            peak = max(peak, run.peak_kib())
    finally:
        for run in runs:
            run.stop()
    return stretches, peak


class Summed:
    """Stretches of several processes taken as one side."""

    def __init__(self, stretches):
        self.seconds = max(s.seconds for s in stretches)
        self.cpu = sum(s.cpu for s in stretches)
        self.pictures = sum(s.pictures for s in stretches)

    def cpu_ms_per_picture(self):
        return self.cpu * 1000 / self.pictures if self.pictures > 0 else float("inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    steady_state.add_container_arguments(parser, "Lumivo.so")
    steady_state.add_stretch_arguments(parser)
    parser.add_argument("--counts", default="4,8")
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]

    clip_seconds = options.warmup + options.seconds + 10
    print("making the H.264 %s clip (cached) ..." % SIZE, flush=True)
    live_bench.clips.make_video(options.clip_dir, "h264", SIZE, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    url = "%s/h264/%s" % (camera.base, SIZE)
    try:
        print("steady state: %d s from %d s after each side's first picture; every control and "
              "every ffmpeg plays the clip from its start in a session of its own; cells of %s" %
              (options.seconds, options.warmup, SIZE), flush=True)
        print(steady_state.header(), flush=True)
        for count in counts:
            load = steady_state.load_average()
            mine, page_peak = page_run(host, url, count, options.warmup, options.seconds)
            print(steady_state.row("N=%d lumivo page" % count, mine, load), flush=True)
            load = steady_state.load_average()
            stretches, peer_peak = ffmpeg_runs(url, count, options.warmup, options.seconds)
            peer = Summed(stretches)
            print(steady_state.row("N=%d %d x ffmpeg -threads 1" % (count, count), peer, load),
                  flush=True)
            print("N=%d ratio CPU per presented picture lumivo/ffmpeg -threads 1: %.3f "
                  "(goal <= 1.0)" % (count, steady_state.ratio(mine, peer)), flush=True)
            expected = FRAME_RATE * mine.seconds
            shown = [mine.per_control["c%d" % i] for i in range(count)]
            missed = sum(max(0, round(expected - 1 - n)) for n in shown)
            print("N=%d pictures per control in %.2f s: %s (ffmpeg: %s); not presented of the "
                  "stream's %d a second: %d (goal: 0)" %
                  (count, mine.seconds, " ".join(map(str, shown)),
                   " ".join(str(s.pictures) for s in stretches), FRAME_RATE, missed), flush=True)
            per_control = page_peak / count
            print("N=%d resident memory: %.0f KiB per control (page peak %d KiB), %d KiB per "
                  "ffmpeg; ratio %.3f (goal <= 0.8)" %
                  (count, per_control, page_peak, peer_peak,
                   per_control / peer_peak if peer_peak else float("inf")), flush=True)
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
