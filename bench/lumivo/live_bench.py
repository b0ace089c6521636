#!/usr/bin/python3
"""Lumivo playing the test camera in the container, against ffmpeg on the same stream in the
same run:

  frame   CPU per presented H.264 picture at 1280x720 and 1920x1080 over TCP, at steady state:
          the container headless with the control as large as the picture, against
          `ffmpeg -threads 1 -rtsp_transport tcp -i URL -pix_fmt bgr24 -f null -` (Lumivo
          decodes on one thread; goal: ratio <= 1.0), and for reference the same ffmpeg with
          its default threads. The sides play at the same time, each its own session of the
          same clip from its start, and each is measured over the same stretch of it: from
          WARMUP seconds after its first picture for --seconds (see steady_state.py).
  start   time to the first picture from a fresh process on both sides: the container started
          with Play in its script until OnConnected (the control's first picture), against
          ffmpeg started until the first byte of its first decoded picture (goal: ratio
          <= 0.5), the median of --starts runs each, the two taking turns.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
TESTBED = os.path.join(os.path.dirname(BENCH), "testbed")
sys.path.insert(0, TESTBED)
sys.path.insert(0, BENCH)
import clips  # noqa: E402
import steady_state  # noqa: E402

PROGID = "Lumivo.MovaniCtrl.1"


class Camera:
    def __init__(self, clip_dir, seconds):
        args = ["/usr/bin/python3", os.path.join(TESTBED, "rtsp_server.py"), "--port", "0",
                "--clip-dir", clip_dir, "--clip-seconds", str(seconds)]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.match(r"READY (\S+)", line)
        if not match:
            self.stop()
            sys.exit("the test camera did not start")
        self.base = match.group(1)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Host:
    def __init__(self, host, library):
        self.host = host
        self.registry = tempfile.mkdtemp(prefix="lumivo-bench-")
        self.env = dict(os.environ, PLATFORM_REGISTRY_DIR=self.registry, HOME=self.registry)
        subprocess.run([host, "register", library], env=self.env, check=True,
                       capture_output=True, timeout=30)

    def close(self):
        shutil.rmtree(self.registry, ignore_errors=True)

    def args(self, url, limit_seconds):
        return ["timeout", "-k", "5", str(limit_seconds), self.host, "run", PROGID,
                "--headless", "--param", "MediaURL=" + url, "--param", "RTSPStream=TCP",
                "--script", "-"]

    def start(self, url, script, limit_seconds=120):
        process = subprocess.Popen(self.args(url, limit_seconds), env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        process.stdin.write(script)
        process.stdin.close()
        return process

    def measured(self, url, setup, warmup, seconds, after=""):
        """Plays `url` after the script lines `setup`; the stretch of `seconds` that begins
        `warmup` seconds after OnConnected. Ends the benchmark when the control never
        connected. Returns the stretch and the container's output."""
        script = setup + "call Play\nwait-event OnConnected 20000\n"
        script += steady_state.container_script_stretch(warmup, seconds)
        script += after + "call Stop\nquit\n"
        # The container itself, not the `timeout` wrapper, is measured.
        run = steady_state.ContainerRun(
            [self.host, "run", PROGID, "--headless", "--param", "MediaURL=" + url, "--param",
             "RTSPStream=TCP", "--script", "-"], self.env, script)
        samples = run.samples(timeout=warmup + seconds + 90)
        output = run.output()
        if '"event":"OnConnected"' not in output:
            sys.exit("the container did not connect to " + url)
        if len(samples) < 2:
            sys.exit("the container gave %d picture counts, not 2" % len(samples))
        return steady_state.Stretch(samples[0], samples[1]), output


def ffmpeg_decode(url, threads, warmup, seconds):
    """ffmpeg decoding `url` to bgr24 (one output picture per decoded picture)."""
    run = steady_state.FfmpegRun(
        ["-rtsp_transport", "tcp", "-i", url],
        ["-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null", "-"],
        threads)
    stretch = run.stretch(warmup, seconds, timeout=warmup + seconds + 60)
    run.stop()
    if stretch is None:
        sys.exit("ffmpeg did not play %s: %s" % (url, run.errors()[-500:]))
    return stretch


def frame_figures(host, camera, sizes, warmup, seconds, peer_threads):
    print(steady_state.header(), flush=True)
    for size in sizes:
        width, height = size.split("x")
        url = "%s/h264/%s" % (camera.base, size)
        load = steady_state.load_average()
        measures = [lambda: host.measured(url, "size %s %s\n" % (width, height), warmup,
                                          seconds)[0]]
        measures += [lambda threads=threads: ffmpeg_decode(url, threads, warmup, seconds)
                     for threads in peer_threads]
        mine, *peers = steady_state.run_together(*measures)
        steady_state.print_comparison(size, "lumivo", mine, peer_threads, peers, load,
                                      measure="CPU per presented picture")


def lumivo_start_time(host, url):
    """Seconds from starting the container (Play is its first script line) to OnConnected."""
    began = time.monotonic()
    process = host.start(url, "call Play\nwait-event OnConnected 20000\ncall Stop\nquit\n", 60)
    elapsed = None
    for line in process.stdout:
        if line.startswith('{"event":"OnConnected"') and elapsed is None:
            elapsed = time.monotonic() - began
    process.wait()
    return elapsed


def ffmpeg_start_time(url):
    """Seconds from starting ffmpeg to the first byte of its first decoded picture."""
    args = ["timeout", "-k", "2", "30", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel",
            "error", "-threads", "1", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1",
            "-pix_fmt", "bgr24", "-f", "rawvideo", "pipe:1"]
    began = time.monotonic()
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = process.stdout.read(1)
    elapsed = time.monotonic() - began if first else None
    process.stdout.read()
    process.wait()
    return elapsed


def start_figures(host, camera, runs):
    url = "%s/h264/640x480" % camera.base
    mine, peer = [], []
    load = steady_state.load_average()
    for _ in range(runs):
        for times, measure in ((mine, lambda: lumivo_start_time(host, url)),
                               (peer, lambda: ffmpeg_start_time(url))):
            value = measure()
            if value is not None:
                times.append(value)
    if not mine or not peer:
        sys.exit("no start time measured (lumivo %d, ffmpeg %d)" % (len(mine), len(peer)))
    mine_s = statistics.median(mine)
    peer_s = statistics.median(peer)
    print("start      from a fresh process each run, 640x480 H.264, load %.2f" % load)
    print("start      lumivo container start to OnConnected: median %.3f s of %d (%s)" %
          (mine_s, len(mine), " ".join("%.3f" % t for t in mine)))
    print("start      ffmpeg start to its first picture:     median %.3f s of %d (%s)" %
          (peer_s, len(peer), " ".join("%.3f" % t for t in peer)))
    print("start      ratio lumivo/ffmpeg time to the first picture: %.3f (goal <= 0.5)" %
          (mine_s / peer_s), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    steady_state.add_container_arguments(parser, "Lumivo.so")
    steady_state.add_stretch_arguments(parser, peers=True)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--sizes", default="1280x720,1920x1080")
    parser.add_argument("--no-start", action="store_true", help="leave the start figure out")
    options = parser.parse_args()
    peer_threads = steady_state.peer_thread_counts(options)

    clip_seconds = options.warmup + options.seconds + 6
    sizes = tuple(options.sizes.split(",")) if options.sizes else ()
    for size in sizes + (() if options.no_start else ("640x480",)):
        print("making the H.264 %s clip (cached) ..." % size, flush=True)
        clips.make_video(options.clip_dir, "h264", size, clip_seconds)
    camera = Camera(options.clip_dir, clip_seconds)
    host = Host(options.host, options.library)
    try:
        print("steady state: %d s from %d s after each side's first picture; each side plays "
              "the clip from its start in a session of its own" %
              (options.seconds, options.warmup), flush=True)
        frame_figures(host, camera, sizes, options.warmup, options.seconds, peer_threads)
        if not options.no_start:
            start_figures(host, camera, options.starts)
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
