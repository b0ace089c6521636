#!/usr/bin/python3
"""Receiving cost of rtsp-receive against ffmpeg, in the same run: a 1280x720 H.264 stream
from the test camera over TCP and over UDP for the same time. Prints CPU seconds per received
frame of both, their ratio (goal: at most 1.0) and the packets each lost (goal: none)."""

import argparse
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.path.join(os.path.dirname(os.path.dirname(HERE)), "testbed")
sys.path.insert(0, TESTBED)
import clips  # noqa: E402

SIZE = "1280x720"


def run_measured(args, timeout):
    """Runs a program; returns (stdout, stderr, CPU seconds of the program and its children)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return result, cpu


def start_camera(options):
    args = ["/usr/bin/python3", os.path.join(TESTBED, "rtsp_server.py"), "--port", "0",
            "--clip-dir", options.clip_dir, "--clip-seconds", str(options.seconds + 4),
            "--video-kbps", str(options.kbps), "--video-noise"]
    camera = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    line = camera.stdout.readline()
    match = re.match(r"READY (\S+)", line)
    if not match:
        camera.kill()
        sys.exit("the test camera did not start")
    return camera, match.group(1)


def measure_receiver(options, url, transport):
    args = [options.receiver, url, "--transport", transport, "--seconds", str(options.seconds),
            "--discard"]
    result, cpu = run_measured(args, options.seconds + 60)
    if result.returncode != 0:
        sys.exit("rtsp-receive failed: " + result.stderr[-1000:])
    record = next(json.loads(line) for line in result.stdout.splitlines()
                  if line.startswith("{"))
    return cpu, record["pictures"], record["lost_packets"]


def measure_ffmpeg(options, url, transport):
    args = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "warning", "-stats_period", "1",
            "-progress", "pipe:1", "-rtsp_transport", transport, "-i", url,
            "-t", str(options.seconds), "-map", "0:v", "-c", "copy", "-f", "null", "-"]
    result, cpu = run_measured(["timeout", "-k", "2", str(options.seconds + 30)] + args,
                               options.seconds + 60)
    frames = [int(v) for v in re.findall(r"^frame=(\d+)", result.stdout, re.M)]
    lost = sum(int(v) for v in re.findall(r"missed (\d+) packets", result.stderr))
    return cpu, (frames[-1] if frames else 0), lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--receiver", required=True, help="path of rtsp-receive")
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(),
                                                           "bench-clips"))
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--kbps", type=int, default=30000)
    options = parser.parse_args()

    print("making the %s clip at %d kbit/s (cached) ..." % (SIZE, options.kbps), flush=True)
    clips.make_video(options.clip_dir, "h264", SIZE, options.seconds + 4, options.kbps,
                     noise=True)
    camera, base = start_camera(options)
    url = base + "/h264/" + SIZE
    rows = []
    try:
        for transport in ("tcp", "udp"):
            mine = measure_receiver(options, url, transport)
            peer = measure_ffmpeg(options, url, transport)
            rows.append((transport, mine, peer))
    finally:
        camera.send_signal(signal.SIGTERM)
        camera.wait(timeout=10)

    print("%-9s %-13s %8s %8s %14s %6s" % ("transport", "receiver", "cpu_s", "pictures",
                                           "cpu_ms/picture", "lost"))
    worst = 0.0
    for transport, mine, peer in rows:
        per_frame = []
        for name, (cpu, frames, lost) in (("rtsp-receive", mine), ("ffmpeg", peer)):
            value = cpu / frames if frames else float("inf")
            per_frame.append(value)
            print("%-9s %-13s %8.3f %8d %14.4f %6d" % (transport, name, cpu, frames,
                                                       value * 1000, lost))
        ratio = per_frame[0] / per_frame[1] if per_frame[1] else float("inf")
        worst = max(worst, ratio)
        print("%-9s ratio rtsp-receive/ffmpeg CPU per picture: %.3f (goal <= 1.0)" %
              (transport, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
