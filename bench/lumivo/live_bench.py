#!/usr/bin/python3
"""Lumivo playing the test camera in the container, against ffmpeg on the same stream in the
same run:

  frame   CPU seconds per presented H.264 picture at 1280x720 and 1920x1080 over TCP, the
          container headless for --seconds, against
          `ffmpeg -rtsp_transport tcp -i URL -pix_fmt bgr24 -f null -` (goal: ratio <= 1.0).
  start   time from Play to OnConnected against ffmpeg's time from its start to its first
          decoded picture (goal: ratio <= 0.5), the median of --starts runs each.

The control shows its frame rate (VFPS, the averaged pictures per second) but no count, so
the container's presented pictures are the sum of VFPS read once a second: exact to a few
pictures. ffmpeg's count is its own frame counter.
"""

import argparse
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.path.join(os.path.dirname(os.path.dirname(HERE)), "testbed")
sys.path.insert(0, TESTBED)
import clips  # noqa: E402

PROGID = "Lumivo.MovaniCtrl.1"


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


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

    def start(self, url, script):
        args = ["timeout", "-k", "5", "120", self.host, "run", PROGID, "--headless",
                "--param", "MediaURL=" + url, "--param", "RTSPStream=TCP", "--script", "-"]
        process = subprocess.Popen(args, env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        process.stdin.write(script)
        process.stdin.close()
        return process


def measured_run(host, url, script):
    """Runs the container on `script` to its end: its CPU seconds and its output. Ends the
    benchmark when the control never connected."""
    before = children_cpu()
    process = host.start(url, script)
    output = process.stdout.read()
    process.wait()
    cpu = children_cpu() - before
    if '"event":"OnConnected"' not in output:
        sys.exit("the container did not connect to " + url)
    return cpu, output


def presented_pictures(output):
    """The sum of the VFPS readings in the container's output."""
    return sum(int(v) for v in re.findall(r'"get":"VFPS","value":(\d+)', output))


def lumivo_frame_cost(host, url, seconds):
    script = "call Play\nwait-event OnConnected 20000\n"
    script += "wait 1000\nget VFPS\n" * seconds
    script += "call Stop\nquit\n"
    cpu, output = measured_run(host, url, script)
    return cpu, presented_pictures(output)


def ffmpeg_frame_cost(url, seconds):
    args = ["timeout", "-k", "2", str(seconds + 30), "ffmpeg", "-hide_banner", "-nostdin",
            "-loglevel", "error", "-progress", "pipe:1", "-rtsp_transport", "tcp", "-i", url,
            "-t", str(seconds), "-pix_fmt", "bgr24", "-f", "null", "-"]
    before = children_cpu()
    result = subprocess.run(args, capture_output=True, text=True, timeout=seconds + 60)
    cpu = children_cpu() - before
    frames = [int(v) for v in re.findall(r"^frame=(\d+)", result.stdout, re.M)]
    return cpu, (frames[-1] if frames else 0)


def lumivo_start_times(host, url, runs):
    """Seconds from Play to OnConnected, one container playing `runs` times in a row."""
    script = ("wait 300\ncall Play\nwait-event OnConnected 20000\ncall Stop\n") * runs
    script += "quit\n"
    process = host.start(url, script)
    times = []
    started = None
    for line in process.stdout:
        now = time.monotonic()
        # The line of the wait just before Play is printed as Play begins.
        if line.startswith('{"wait":300}'):
            started = now
        elif line.startswith('{"event":"OnConnected"') and started is not None:
            times.append(now - started)
            started = None
    process.wait()
    return times


def ffmpeg_start_times(url, runs):
    """Seconds from ffmpeg's start to the first byte of its first decoded picture."""
    times = []
    for _ in range(runs):
        args = ["timeout", "-k", "2", "30", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel",
                "error", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1", "-pix_fmt",
                "bgr24", "-f", "rawvideo", "pipe:1"]
        began = time.monotonic()
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = process.stdout.read(1)
        if first:
            times.append(time.monotonic() - began)
        process.stdout.read()
        process.wait()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of controlhost")
    parser.add_argument("--library", required=True, help="path of Lumivo.so")
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(),
                                                           "bench-clips"))
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--starts", type=int, default=5)
    options = parser.parse_args()

    clip_seconds = options.seconds + 6
    sizes = ("1280x720", "1920x1080")
    for size in sizes + ("640x480",):
        print("making the H.264 %s clip (cached) ..." % size, flush=True)
        clips.make_video(options.clip_dir, "h264", size, clip_seconds)
    camera = Camera(options.clip_dir, clip_seconds)
    host = Host(options.host, options.library)
    try:
        print("%-10s %-10s %8s %8s %14s" % ("size", "player", "cpu_s", "pictures",
                                            "cpu_ms/picture"))
        for size in sizes:
            url = "%s/h264/%s" % (camera.base, size)
            per_picture = []
            for name, (cpu, frames) in (("lumivo", lumivo_frame_cost(host, url, options.seconds)),
                                        ("ffmpeg", ffmpeg_frame_cost(url, options.seconds))):
                value = cpu / frames if frames else float("inf")
                per_picture.append(value)
                print("%-10s %-10s %8.3f %8d %14.4f" % (size, name, cpu, frames, value * 1000),
                      flush=True)
            ratio = per_picture[0] / per_picture[1] if per_picture[1] else float("inf")
            print("%-10s ratio lumivo/ffmpeg CPU per presented picture: %.3f (goal <= 1.0)" %
                  (size, ratio), flush=True)

        url = "%s/h264/640x480" % camera.base
        mine = lumivo_start_times(host, url, options.starts)
        peer = ffmpeg_start_times(url, options.starts)
        if not mine or not peer:
            sys.exit("no start time measured (lumivo %d, ffmpeg %d)" % (len(mine), len(peer)))
        mine_s = statistics.median(mine)
        peer_s = statistics.median(peer)
        print("start      lumivo Play to OnConnected: median %.3f s of %d" % (mine_s, len(mine)))
        print("start      ffmpeg start to first picture: median %.3f s of %d" %
              (peer_s, len(peer)))
        print("start      ratio lumivo/ffmpeg time to the first picture: %.3f (goal <= 0.5)" %
              (mine_s / peer_s))
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
