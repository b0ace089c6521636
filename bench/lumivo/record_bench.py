#!/usr/bin/python3
"""Lumivo showing and recording the test camera in the container, against ffmpeg recording the
same stream in the same run (1280x720 H.264 over TCP, --seconds each):

  record  CPU seconds per recorded picture: the container headless, playing and recording
          into an AVI file, against
          `ffmpeg -rtsp_transport tcp -i URL -map 0:v -c copy -f avi o.avi
                  -map 0:v -pix_fmt bgr24 -f null -`
          (copies the pictures into an AVI file and decodes them; goal: ratio <= 1.0).
  added   what recording adds to showing: Lumivo's CPU per picture playing and recording less
          its CPU per picture playing alone, against ffmpeg's CPU per picture of
          `-c copy -f avi` alone (no goal; printed for reference).

Pictures are counted in each AVI file (ffprobe -count_packets); the container playing alone
counts the sum of VFPS read once a second, exact to a few pictures.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from live_bench import (  # noqa: E402
    Camera, Host, children_cpu, clips, measured_run, presented_pictures)

SIZE = "1280x720"


def avi_pictures(path):
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v", "-show_entries",
         "stream=nb_read_packets", "-of", "csv=p=0", path],
        capture_output=True, text=True, timeout=120)
    text = result.stdout.strip()
    return int(text) if text.isdigit() else 0


def lumivo_cost(host, url, seconds, folder):
    """CPU seconds and pictures of the container playing `url`, recording into `folder` when
    it is given (pictures counted in the AVI file), else counting VFPS."""
    script = ""
    if folder:
        script += "set RecordDir %s\n" % folder
    script += "call Play\nwait-event OnConnected 20000\n"
    if folder:
        script += "call StartRecord\nwait %d\ncall StopRecord\n" % (seconds * 1000)
    else:
        script += "wait 1000\nget VFPS\n" * seconds
    script += "call Stop\nquit\n"
    cpu, output = measured_run(host, url, script)
    if not folder:
        return cpu, presented_pictures(output)
    pieces = [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".avi")]
    return cpu, sum(avi_pictures(piece) for piece in pieces)


def ffmpeg_cost(url, seconds, folder, decode):
    avi = os.path.join(folder, "ffmpeg-%s.avi" % ("decode" if decode else "copy"))
    args = ["timeout", "-k", "2", str(seconds + 30), "ffmpeg", "-hide_banner", "-nostdin",
            "-loglevel", "error", "-y", "-rtsp_transport", "tcp", "-i", url,
            "-t", str(seconds), "-map", "0:v", "-c", "copy", "-f", "avi", avi]
    if decode:
        args += ["-t", str(seconds), "-map", "0:v", "-pix_fmt", "bgr24", "-f", "null", "-"]
    before = children_cpu()
    subprocess.run(args, capture_output=True, timeout=seconds + 60)
    cpu = children_cpu() - before
    return cpu, avi_pictures(avi)


def per_picture(cpu, pictures):
    return cpu / pictures if pictures else float("inf")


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
    clips.make_video(options.clip_dir, "h264", SIZE, clip_seconds)
    camera = Camera(options.clip_dir, clip_seconds)
    host = Host(options.host, options.library)
    work = tempfile.mkdtemp(prefix="lumivo-record-bench-")
    try:
        url = "%s/h264/%s" % (camera.base, SIZE)
        record_folder = os.path.join(work, "lumivo")
        os.mkdir(record_folder)
        runs = (
            ("lumivo play+record", lumivo_cost(host, url, options.seconds, record_folder)),
            ("ffmpeg copy+decode", ffmpeg_cost(url, options.seconds, work, decode=True)),
            ("lumivo play", lumivo_cost(host, url, options.seconds, None)),
            ("ffmpeg copy", ffmpeg_cost(url, options.seconds, work, decode=False)),
        )
        print("%-20s %8s %8s %14s" % ("run", "cpu_s", "pictures", "cpu_ms/picture"))
        cost = {}
        for name, (cpu, pictures) in runs:
            cost[name] = per_picture(cpu, pictures)
            print("%-20s %8.3f %8d %14.4f" % (name, cpu, pictures, cost[name] * 1000),
                  flush=True)
        ratio = cost["lumivo play+record"] / cost["ffmpeg copy+decode"]
        print("record  ratio lumivo/ffmpeg CPU per recorded picture: %.3f (goal <= 1.0)" % ratio)
        added = cost["lumivo play+record"] - cost["lumivo play"]
        print("added   lumivo recording's added CPU per picture: %.4f ms; ffmpeg -c copy -f avi "
              "alone: %.4f ms; ratio %.3f" %
              (added * 1000, cost["ffmpeg copy"] * 1000, added / cost["ffmpeg copy"]))
    finally:
        subprocess.run(["rm", "-rf", work])
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
