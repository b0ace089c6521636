#!/usr/bin/python3
"""Lumivo showing 1920x1080 H.264 from the test camera, in the container headless for
--seconds: CPU seconds per presented picture in full screen (the DirectDraw surface path)
against the same control drawing into its window at screen size with FullScreen off, in the
same run (goal: ratio <= 1.0). Presented pictures are the sum of VFPS read once a second, as
in live_bench.py; the full-screen run also prints its surface blits, so the path is known.
"""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402

SIZE = "1920x1080"


def frame_cost(host, url, seconds, full_screen):
    script = "size 1920 1080\ncall Play\nwait-event OnConnected 20000\n"
    if full_screen:
        script += "wait 300\nset FullScreen true\n"
    script += "wait 1000\nget VFPS\n" * seconds
    script += "blits\ncall Stop\nquit\n"
    cpu, output = live_bench.measured_run(host, url, script)
    blits = re.findall(r'"blits":(\d+)', output)
    return cpu, live_bench.presented_pictures(output), int(blits[-1]) if blits else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of controlhost")
    parser.add_argument("--library", required=True, help="path of Lumivo.so")
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(),
                                                           "bench-clips"))
    parser.add_argument("--seconds", type=int, default=20)
    options = parser.parse_args()

    clip_seconds = options.seconds + 6
    print("making the H.264 %s clip (cached) ..." % SIZE, flush=True)
    live_bench.clips.make_video(options.clip_dir, "h264", SIZE, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    try:
        url = "%s/h264/%s" % (camera.base, SIZE)
        print("%-12s %8s %8s %8s %14s" % ("path", "cpu_s", "pictures", "blits",
                                          "cpu_ms/picture"))
        per_picture = []
        for name, full_screen in (("full screen", True), ("window", False)):
            cpu, pictures, blits = frame_cost(host, url, options.seconds, full_screen)
            value = cpu / pictures if pictures else float("inf")
            per_picture.append(value)
            print("%-12s %8.3f %8d %8d %14.4f" % (name, cpu, pictures, blits, value * 1000),
                  flush=True)
        ratio = per_picture[0] / per_picture[1] if per_picture[1] else float("inf")
        print("ratio full screen/window CPU per presented picture: %.3f (goal <= 1.0)" % ratio)
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
