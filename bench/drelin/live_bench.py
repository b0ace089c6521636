#!/usr/bin/python3
"""Drelin playing channel 0 of the stream DVR simulator in the container, against ffmpeg
decoding the same stream at the same pace, in the same run.

Drelin: the container headless, its control the picture's size, on a 704x576 MPEG-4 channel
(ffmpeg's mpeg4 encoder, 25 pictures a second, looped by the simulator). The peer:
`ffmpeg -threads 1 -f m4v -i pipe:0 -pix_fmt bgr24 -f null -`, fed the simulator's own
elementary stream one picture every 1/25 s, looped (paced_feed.py), so it too decodes a live
stream as it comes (xvidcore, Drelin's decoder, runs on one thread). Both sides are measured at
steady state over the same stretch (steady_state.py): CPU per picture drawn into the control's
windows (the container's `pictures` count) against CPU per picture ffmpeg decoded (its frame
counter), the sides playing at the same time. Goal: ratio <= 1.0; ffmpeg with its default
threads is printed for reference."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
sys.path.insert(0, BENCH)
import paced_feed  # noqa: E402
import steady_state  # noqa: E402

SIZE = "704x576"
CLIP_SECONDS = 10  # the simulator loops its clip


def drelin_stretch(host, env, address, warmup, seconds):
    width, height = SIZE.split("x")
    setup = (f"size {width} {height}\ncall DoSetServerIP {address}\ncall DoSetCameraID 0\n"
             f"call DoSetCameraWidth {width}\ncall DoSetCameraHeight {height}\ncall DoConnect\n")
    return steady_state.first_picture_stretch(
        [host, "run", "DRELIN.DrelinCtrl.2", "--headless", "--script", "-"], env, setup,
        "call DoDisconnect\nquit\n", warmup, seconds,
        "Drelin showed no picture of the simulator at " + address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--clip-dir", required=True)
    steady_state.add_stretch_arguments(parser, peers=True)
    options = parser.parse_args()
    peer_threads = steady_state.peer_thread_counts(options)

    registry = tempfile.mkdtemp(prefix="drelin-bench-")
    env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry)
    subprocess.run([options.host, "register", options.library], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    print("making the %s clip (cached) and starting the simulator ..." % SIZE, flush=True)
    simulator = subprocess.Popen(["/usr/bin/python3", options.simulator, "--channel",
                                  "0=mpeg4:" + SIZE, "--clip-dir", options.clip_dir,
                                  "--clip-seconds", str(CLIP_SECONDS)],
                                 stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        line = simulator.stdout.readline()
        if not line.startswith("READY "):
            sys.exit("the simulator did not start")
        address = line.split()[1]
        print("steady state: %d s from %d s after each side's first picture, both fed 25 "
              "pictures a second of the same clip, at the same time" %
              (options.seconds, options.warmup), flush=True)
        clip = os.path.join(options.clip_dir, "dvr-mpeg4-%s-%ds.m4v" % (SIZE, CLIP_SECONDS))
        load = steady_state.load_average()
        measures = [lambda: drelin_stretch(options.host, env, address, options.warmup,
                                           options.seconds)]
        measures += [lambda threads=threads: paced_feed.ffmpeg_stretch(
            clip, threads, options.warmup, options.seconds) for threads in peer_threads]
        mine, *peers = steady_state.run_together(*measures)
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)
        shutil.rmtree(registry, ignore_errors=True)

    print(steady_state.header(), flush=True)
    steady_state.print_comparison(SIZE, "drelin", mine, peer_threads, peers, load)
    return 0


if __name__ == "__main__":
    sys.exit(main())
