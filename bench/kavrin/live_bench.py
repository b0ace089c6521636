#!/usr/bin/python3
"""Kavrin playing the pull DVR simulator in the container, against ffmpeg on the same stream
in the same run:

  frame   CPU seconds of the container per presented 320x240 picture, the simulator at
          `--pace none` and the container headless for --seconds (pictures counted from the
          simulator's log: each served picture is decoded and drawn), against
          `ffmpeg -i CLIP -pix_fmt bgr24 -f null -` over the same stream, looped to a similar
          count of pictures (goal: ratio <= 1.0).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM = os.path.join(ROOT, "testbed", "pull_dvr_sim.py")


def cpu_of(process):
    """Waits for `process` and returns its user + system CPU seconds."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--clip-dir", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()

    registry = tempfile.mkdtemp(prefix="kavrin-bench-")
    env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry)
    sim = subprocess.Popen(
        ["/usr/bin/python3", SIM, "--port", "0", "--clip-dir", args.clip_dir, "--login",
         "accept", "--pace", "none", "--frames", "250"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    lines = []
    ready = threading.Event()
    address = []

    def read():
        for line in sim.stdout:
            if line.startswith("READY"):
                address.append(line.split()[1])
                ready.set()
            else:
                lines.append(line)

    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(120):
        sim.kill()
        sys.exit("the simulator did not start")
    clip = next(json.loads(l)["path"] for l in lines if '"clip"' in l)
    host, port = address[0].rsplit(":", 1)
    try:
        subprocess.run([args.host, "register", args.library], env=env, check=True,
                       capture_output=True)
        script = "\n".join(["size 320 240", f"set IP {host}", f"set Port {port}",
                            "set UID viewer", "set PWD x", "set ID 0", "call Play",
                            f"wait {int(args.seconds * 1000)}", "call Stop", "quit", ""])
        control = subprocess.Popen([args.host, "run", "KAVRIN.KavrinCtrl.2", "--headless",
                                    "--script", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=env, text=True)
        control.stdin.write(script)
        control.stdin.close()
        host_cpu = cpu_of(control)
        time.sleep(0.2)
        pictures = sum(1 for l in lines if '"answer": "picture"' in l)
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(registry, ignore_errors=True)
    if pictures == 0:
        sys.exit("no picture was served")

    loops = max(1, pictures // 250)
    ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                               "-stream_loop", str(loops - 1), "-i", clip, "-pix_fmt", "bgr24",
                               "-f", "null", "-"])
    ffmpeg_cpu = cpu_of(ffmpeg)
    ffmpeg_pictures = loops * 250

    host_per = host_cpu / pictures
    ffmpeg_per = ffmpeg_cpu / ffmpeg_pictures
    print(f"kavrin  {pictures} pictures in {args.seconds:.0f} s, "
          f"{host_per * 1e6:.1f} us CPU per picture")
    print(f"ffmpeg  {ffmpeg_pictures} pictures, {ffmpeg_per * 1e6:.1f} us CPU per picture")
    print(f"ratio   {host_per / ffmpeg_per:.2f} (goal <= 1.0)")


if __name__ == "__main__":
    main()
