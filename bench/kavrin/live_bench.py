#!/usr/bin/python3
"""Kavrin playing the pull DVR simulator in the container, against ffmpeg decoding the same
stream at the same pace, in the same run.

Kavrin: the container headless, its control the picture's size, pulling the simulator's 320x240
MPEG-4 channel at the clip's pace (25 pictures a second, the clip looped). The peer:
`ffmpeg -threads 1 -f m4v -i pipe:0 -pix_fmt bgr24 -f null -`, fed the simulator's own clip
one picture every 1/25 s, looped (paced_feed.py). Both sides are measured at steady state over
the same stretch (steady_state.py): CPU per picture drawn into the control's windows (the
container's `pictures` count) against CPU per picture ffmpeg decoded (its frame counter), the
sides playing at the same time. Goal: ratio <= 1.0; ffmpeg with its default threads is printed
for reference.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
ROOT = os.path.dirname(BENCH)
SIM = os.path.join(ROOT, "testbed", "pull_dvr_sim.py")
sys.path.insert(0, BENCH)
import paced_feed  # noqa: E402
import steady_state  # noqa: E402

SIZE = "320x240"
CLIP_FRAMES = 250


def start_simulator(clip_dir):
    """The simulator at the clip's pace; returns it, its address and the clip's path."""
    sim = subprocess.Popen(
        ["/usr/bin/python3", SIM, "--port", "0", "--clip-dir", clip_dir, "--login", "accept",
         "--pace", "clip", "--size", SIZE, "--frames", str(CLIP_FRAMES)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = threading.Event()
    found = {}

    def read():
        for line in sim.stdout:
            if line.startswith("READY"):
                found["address"] = line.split()[1]
                ready.set()
            elif '"clip"' in line and "clip" not in found:
                found["clip"] = json.loads(line)["path"]
        ready.set()

    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(120) or "address" not in found:
        sim.kill()
        sys.exit("the simulator did not start")
    return sim, found["address"], found["clip"]


def kavrin_stretch(host, env, address, warmup, seconds):
    ip, port = address.rsplit(":", 1)
    width, height = SIZE.split("x")
    setup = "\n".join([f"size {width} {height}", f"set IP {ip}", f"set Port {port}",
                       "set UID viewer", "set PWD x", "set ID 0", "call Play", ""])
    return steady_state.first_picture_stretch(
        [host, "run", "KAVRIN.KavrinCtrl.2", "--headless", "--script", "-"], env, setup,
        "call Stop\nquit\n", warmup, seconds,
        "Kavrin showed no picture of the simulator at " + address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--clip-dir", required=True)
    steady_state.add_stretch_arguments(parser, peers=True)
    options = parser.parse_args()
    peer_threads = steady_state.peer_thread_counts(options)

    registry = tempfile.mkdtemp(prefix="kavrin-bench-")
    env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry)
    print("making the %s clip (cached) and starting the simulator ..." % SIZE, flush=True)
    sim, address, clip = start_simulator(options.clip_dir)
    try:
        subprocess.run([options.host, "register", options.library], env=env, check=True,
                       capture_output=True)
        print("steady state: %d s from %d s after each side's first picture, both fed 25 "
              "pictures a second of the same clip, at the same time" %
              (options.seconds, options.warmup), flush=True)
        load = steady_state.load_average()
        measures = [lambda: kavrin_stretch(options.host, env, address, options.warmup,
                                           options.seconds)]
        measures += [lambda threads=threads: paced_feed.ffmpeg_stretch(
            clip, threads, options.warmup, options.seconds) for threads in peer_threads]
        mine, *peers = steady_state.run_together(*measures)
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(registry, ignore_errors=True)

    print(steady_state.header(), flush=True)
    steady_state.print_comparison(SIZE, "kavrin", mine, peer_threads, peers, load)
    return 0


if __name__ == "__main__":
    sys.exit(main())
