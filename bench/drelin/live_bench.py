#!/usr/bin/python3
"""Drelin's CPU per presented picture against ffmpeg's on the same stream.

Drelin: the container runs headless for --seconds on channel 0 of the stream DVR simulator
(704x576, 25 pictures a second, ffmpeg's mpeg4 encoder); its CPU time (user + system) is divided
by the pictures it drew into the control's windows (the container's `pictures` line). The peer:
`ffmpeg -i CLIP.m4v -pix_fmt bgr24 -f null -` on the simulator's elementary stream, its CPU time
divided by the pictures it decoded, measured in the same run. Goal: ratio <= 1.0."""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--clip-dir", required=True)
    parser.add_argument("--seconds", type=int, default=20)
    options = parser.parse_args()

    registry = tempfile.mkdtemp(prefix="drelin-bench-")
    env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry)
    subprocess.run([options.host, "register", options.library], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    print("making the 704x576 clip (cached) and starting the simulator ...", flush=True)
    simulator = subprocess.Popen(["/usr/bin/python3", options.simulator, "--channel",
                                  "0=mpeg4:704x576", "--clip-dir", options.clip_dir,
                                  "--clip-seconds", "10"],
                                 stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        line = simulator.stdout.readline()
        if not line.startswith("READY "):
            print("bench: the simulator did not start", file=sys.stderr)
            return 1
        address = line.split()[1]
        script = (f"size 704 576\ncall DoSetServerIP {address}\ncall DoSetCameraID 0\n"
                  f"call DoSetCameraWidth 704\ncall DoSetCameraHeight 576\ncall DoConnect\n"
                  f"wait {options.seconds * 1000}\npictures\ncall DoDisconnect\nquit\n")
        before = children_cpu()
        result = subprocess.run([options.host, "run", "DRELIN.DrelinCtrl.2", "--headless",
                                 "--script", "-"], input=script, env=env, text=True,
                                capture_output=True, check=False)
        drelin_cpu = children_cpu() - before
        pictures = 0
        for output in result.stdout.splitlines():
            if output.startswith('{"pictures"'):
                pictures = json.loads(output)["pictures"]
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)

    clip = os.path.join(options.clip_dir, "dvr-mpeg4-704x576-10s.m4v")
    before = children_cpu()
    peer = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", clip, "-pix_fmt", "bgr24",
                           "-f", "null", "-"], capture_output=True, text=True, check=True)
    ffmpeg_cpu = children_cpu() - before
    decoded = 0
    for token in peer.stderr.replace("\r", "\n").split("\n"):
        if token.startswith("frame="):
            decoded = int(token.split("=")[1].split()[0])

    print("%-8s %8s %8s %14s" % ("player", "cpu_s", "pictures", "cpu_ms/picture"))
    rows = (("drelin", drelin_cpu, pictures), ("ffmpeg", ffmpeg_cpu, decoded))
    per_picture = []
    for name, cpu, count in rows:
        value = cpu / count if count else float("inf")
        per_picture.append(value)
        print("%-8s %8.3f %8d %14.4f" % (name, cpu, count, value * 1000))
    ratio = per_picture[0] / per_picture[1] if per_picture[1] else float("inf")
    print("704x576  ratio drelin/ffmpeg CPU per presented picture: %.3f (goal <= 1.0)" % ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())
