#!/usr/bin/python3
"""Lumivo in full screen on the container's 1920x1080 screen (headless), against ffmpeg scaling
the same stream to the same screen size, in the same run:

  full screen  CPU per picture shown through the DirectDraw surfaces (the container's `blits`
               count), H.264 at 1280x720 (enlarged to the screen) and 1920x1080, at steady
               state over the same stretch of the clip on both sides, the two playing at the
               same time (steady_state.py), against `ffmpeg -threads 1 -filter_threads 1 -rtsp_transport tcp -i URL
               -vf scale=1920:1080:flags=neighbor -pix_fmt bgr0 -f null -`: libswscale on one
               thread scaling by nearest pixels, as the surfaces' stretching blit does, into
               32-bit pixels, as the screen's. Goal: ratio <= 1.0.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402
from live_bench import steady_state  # noqa: E402

SCREEN = (1920, 1080)  # the headless container's screen


def lumivo_full_screen(host, url, warmup, seconds):
    script = "call Play\nwait-event OnConnected 20000\nset FullScreen true\n"
    script += "wait %d\nblits\nwait %d\nblits\n" % (warmup * 1000, seconds * 1000)
    script += "call Stop\nquit\n"
    run = steady_state.ContainerRun(
        [host.host, "run", live_bench.PROGID, "--headless", "--param", "MediaURL=" + url,
         "--param", "RTSPStream=TCP", "--script", "-"], host.env, script, counter="blits")
    samples = run.samples(timeout=warmup + seconds + 90)
    if '"event":"OnConnected"' not in run.output():
        sys.exit("the container did not connect to " + url)
    if len(samples) < 2:
        sys.exit("the container gave %d blit counts, not 2" % len(samples))
    return steady_state.Stretch(samples[0], samples[1])


def ffmpeg_scaled(url, warmup, seconds):
    run = steady_state.FfmpegRun(
        ["-rtsp_transport", "tcp", "-i", url],
        ["-map", "0:v", "-fps_mode", "passthrough", "-vf",
         "scale=%d:%d:flags=neighbor" % SCREEN, "-pix_fmt", "bgr0", "-f", "null", "-"], 1)
    stretch = run.stretch(warmup, seconds, timeout=warmup + seconds + 60)
    run.stop()
    if stretch is None:
        sys.exit("ffmpeg did not play %s: %s" % (url, run.errors()[-500:]))
    return stretch


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    steady_state.add_container_arguments(parser, "Lumivo.so")
    steady_state.add_stretch_arguments(parser)
    parser.add_argument("--sizes", default="1280x720,1920x1080")
    options = parser.parse_args()
    sizes = options.sizes.split(",")

    clip_seconds = options.warmup + options.seconds + 6
    for size in sizes:
        print("making the H.264 %s clip (cached) ..." % size, flush=True)
        live_bench.clips.make_video(options.clip_dir, "h264", size, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    try:
        print("steady state: %d s from %d s after each side's first picture; each side plays "
              "the clip from its start in a session of its own; screen %dx%d" %
              ((options.seconds, options.warmup) + SCREEN), flush=True)
        print(steady_state.header(), flush=True)
        for size in sizes:
            url = "%s/h264/%s" % (camera.base, size)
            load = steady_state.load_average()
            mine, peer = steady_state.run_together(
                lambda: lumivo_full_screen(host, url, options.warmup, options.seconds),
                lambda: ffmpeg_scaled(url, options.warmup, options.seconds))
            print(steady_state.row("%s lumivo full screen" % size, mine, load), flush=True)
            print(steady_state.row("%s ffmpeg -threads 1 scaled" % size, peer, load), flush=True)
            print("%-10s ratio lumivo full screen / ffmpeg scaling to the screen, CPU per "
                  "picture: %.3f (goal <= 1.0)" % (size, steady_state.ratio(mine, peer)),
                  flush=True)
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
