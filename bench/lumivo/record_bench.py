#!/usr/bin/python3
"""Lumivo showing and recording the test camera in the container, against ffmpeg recording the
same stream in the same run (1280x720 H.264 over TCP, 25 pictures a second, a key picture
every 25):

  record  CPU per picture while showing and recording, at steady state over the same stretch
          of the clip on both sides, the two playing at the same time (steady_state.py): the
          container headless with the control as large as the picture, StartRecord at the
          stretch's start and StopRecord at its end, against
          `ffmpeg -threads 1 -rtsp_transport tcp -i URL -map 0:v -c copy -f avi o.avi
                  -map 0:v -pix_fmt bgr24 -f null -`
          (copies the pictures into an AVI file and decodes them; goal: ratio <= 1.0).
  file    the pictures in Lumivo's AVI file against the pictures it showed over the same
          stretch: a recording begins at a key picture, so up to 24 shown first are held
          back; within the file every key interval but the last must hold all 25 pictures
          (ffprobe's packet flags), or pictures were lost.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402
from live_bench import steady_state  # noqa: E402

SIZE = "1280x720"
KEY_INTERVAL = 25  # the test camera's clips: a key picture every second at 25 a second


def packet_key_flags(path):
    """One bool per video packet of the AVI file at `path`: whether it is a key picture."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags",
         "-of", "csv=p=0", path], capture_output=True, text=True, timeout=120)
    return ["K" in line for line in result.stdout.split()]


def key_intervals(flags):
    """The packets from each key packet to the next, in order; packets before the first key
    packet are counted as interval -1 (a recording should have none)."""
    before_first = 0
    intervals = []
    for key in flags:
        if key:
            intervals.append(1)
        elif intervals:
            intervals[-1] += 1
        else:
            before_first += 1
    return before_first, intervals


def lumivo_recording(host, url, warmup, seconds, folder):
    width, height = SIZE.split("x")
    setup = "set RecordDir %s\nsize %s %s\n" % (folder, width, height)
    script = setup + "call Play\nwait-event OnConnected 20000\n"
    script += "wait %d\npictures\ncall StartRecord\nwait %d\ncall StopRecord\npictures\n" % (
        warmup * 1000, seconds * 1000)
    script += "call Stop\nquit\n"
    run = steady_state.ContainerRun(
        [host.host, "run", live_bench.PROGID, "--headless", "--param", "MediaURL=" + url,
         "--param", "RTSPStream=TCP", "--script", "-"], host.env, script)
    samples = run.samples(timeout=warmup + seconds + 90)
    if '"event":"OnConnected"' not in run.output():
        sys.exit("the container did not connect to " + url)
    if len(samples) < 2:
        sys.exit("the container gave %d picture counts, not 2" % len(samples))
    pieces = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                    if name.endswith(".avi"))
    return steady_state.Stretch(samples[0], samples[1]), pieces


def ffmpeg_recording(url, warmup, seconds, folder):
    avi = os.path.join(folder, "ffmpeg.avi")
    run = steady_state.FfmpegRun(
        ["-y", "-rtsp_transport", "tcp", "-i", url],
        ["-map", "0:v", "-c", "copy", "-f", "avi", avi,
         "-map", "0:v", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null", "-"], 1)
    stretch = run.stretch(warmup, seconds, timeout=warmup + seconds + 60)
    run.stop()
    if stretch is None:
        sys.exit("ffmpeg did not record %s: %s" % (url, run.errors()[-500:]))
    return stretch


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    steady_state.add_container_arguments(parser, "Lumivo.so")
    steady_state.add_stretch_arguments(parser)
    options = parser.parse_args()

    clip_seconds = options.warmup + options.seconds + 6
    print("making the H.264 %s clip (cached) ..." % SIZE, flush=True)
    live_bench.clips.make_video(options.clip_dir, "h264", SIZE, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    work = tempfile.mkdtemp(prefix="lumivo-record-bench-")
    try:
        url = "%s/h264/%s" % (camera.base, SIZE)
        folder = os.path.join(work, "lumivo")
        os.mkdir(folder)
        print("steady state: %d s from %d s after each side's first picture; each side plays "
              "the clip from its start in a session of its own" %
              (options.seconds, options.warmup), flush=True)
        print(steady_state.header(), flush=True)
        load = steady_state.load_average()
        (mine, pieces), peer = steady_state.run_together(
            lambda: lumivo_recording(host, url, options.warmup, options.seconds, folder),
            lambda: ffmpeg_recording(url, options.warmup, options.seconds, work))
        print(steady_state.row("lumivo show+record", mine, load), flush=True)
        print(steady_state.row("ffmpeg -threads 1 copy+decode", peer, load), flush=True)
        print("record  ratio lumivo/ffmpeg -threads 1 CPU per picture while recording: %.3f "
              "(goal <= 1.0)" % steady_state.ratio(mine, peer), flush=True)

        flags = []
        for piece in pieces:
            flags += packet_key_flags(piece)
        before_first, intervals = key_intervals(flags)
        complete = intervals[:-1]
        lost = sum(max(0, KEY_INTERVAL - n) for n in complete) + before_first
        surplus = sum(max(0, n - KEY_INTERVAL) for n in intervals)
        held_back = mine.pictures - len(flags)
        print("file    %d piece(s), %d pictures; %d shown over the same stretch; %d held back "
              "before the first key picture (at most %d expected)" %
              (len(pieces), len(flags), mine.pictures, held_back, KEY_INTERVAL - 1))
        print("file    key intervals: %s" % " ".join(map(str, intervals)))
        print("file    pictures lost inside the file: %d, pictures before its first key "
              "picture: %d, intervals longer than %d: %d (goal: 0, 0, 0)" %
              (lost - before_first, before_first, KEY_INTERVAL, surplus), flush=True)
        if lost or surplus or held_back >= KEY_INTERVAL + 1 or held_back < -1:
            print("file    FINDING: the recording does not hold the stream's pictures from its "
                  "first key picture on", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
