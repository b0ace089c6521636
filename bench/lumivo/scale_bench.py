#!/usr/bin/python3
"""N Lumivo controls on one page of the container, against N ffmpeg processes, in one run.

Each of the N controls plays its own session of the test camera's 1280x720 25 fps H.264 mount
over TCP, headless, for --seconds; the peer is N processes of
`ffmpeg -rtsp_transport tcp -i URL -pix_fmt bgr24 -f null -` on the same streams. For N = 4
and 8 it prints:

  cpu      CPU seconds per presented picture, the page against all ffmpeg processes
           (goal: ratio <= 1.0)
  missed   pictures the controls did not present of those ffmpeg decoded (goal: none)
  memory   resident memory per control (the page's peak over N) against the peak of one
           ffmpeg process (goal: ratio <= 0.8)

As in live_bench.py, a control's presented pictures are the sum of its VFPS read once a
second (exact to a few pictures); ffmpeg's are its own frame counter.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import live_bench  # noqa: E402

SIZE = "1280x720"


def waited(process):
    """Waits for `process`; returns its CPU seconds and peak resident memory in KiB."""
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def page_run(host, url, count, seconds):
    names = ["c%d" % i for i in range(count)]
    args = ["timeout", "-k", "5", str(seconds + 120), host.host, "page", "--headless",
            "--script", "-", "--cell", "640x480"]
    for name in names:
        args += ["--control", name + "=" + live_bench.PROGID, "--param", name + ".MediaURL=" + url,
                 "--param", name + ".RTSPStream=TCP"]
    script = "".join("%s: call Play\n" % name for name in names)
    script += "".join("%s: wait-event OnConnected 20000\n" % name for name in names)
    script += ("wait 1000\n" + "".join("%s: get VFPS\n" % name for name in names)) * seconds
    script += "quit\n"
    process = subprocess.Popen(args, env=host.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    process.stdin.write(script)
    process.stdin.close()
    output = process.stdout.read()
    cpu, rss = waited(process)
    presented = {}
    for name, value in re.findall(r'"control":"(c\d+)","get":"VFPS","value":(\d+)', output):
        presented[name] = presented.get(name, 0) + int(value)
    connected = len(re.findall(r'"event":"OnConnected"', output))
    if connected != count:
        sys.exit("only %d of %d controls connected" % (connected, count))
    return cpu, rss, [presented.get(name, 0) for name in names]


def ffmpeg_runs(url, count, seconds):
    args = ["timeout", "-k", "2", str(seconds + 60), "ffmpeg", "-hide_banner", "-nostdin",
            "-loglevel", "error", "-progress", "pipe:1", "-rtsp_transport", "tcp", "-i", url,
            "-t", str(seconds), "-pix_fmt", "bgr24", "-f", "null", "-"]
    processes = [subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True) for _ in range(count)]
    cpu = 0.0
    rss = 0
    frames = []
    for process in processes:
        output = process.stdout.read()
        seconds_used, peak = waited(process)
        cpu += seconds_used
        rss = max(rss, peak)
        counts = [int(v) for v in re.findall(r"^frame=(\d+)", output, re.M)]
        frames.append(counts[-1] if counts else 0)
    return cpu, rss, frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of controlhost")
    parser.add_argument("--library", required=True, help="path of Lumivo.so")
    parser.add_argument("--clip-dir", default=os.path.join(tempfile.gettempdir(),
                                                           "bench-clips"))
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--counts", default="4,8")
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]

    clip_seconds = options.seconds + 10
    print("making the H.264 %s clip (cached) ..." % SIZE, flush=True)
    live_bench.clips.make_video(options.clip_dir, "h264", SIZE, clip_seconds)
    camera = live_bench.Camera(options.clip_dir, clip_seconds)
    host = live_bench.Host(options.host, options.library)
    url = "%s/h264/%s" % (camera.base, SIZE)
    try:
        for count in counts:
            page_cpu, page_rss, presented = page_run(host, url, count, options.seconds)
            peer_cpu, peer_rss, decoded = ffmpeg_runs(url, count, options.seconds)
            mine = page_cpu / sum(presented) if sum(presented) else float("inf")
            peer = peer_cpu / sum(decoded) if sum(decoded) else float("inf")
            # Per stream, as many pictures as ffmpeg decoded in the same time are expected.
            missed = sum(max(0, min(decoded) - shown) for shown in presented)
            per_control = page_rss / count
            print("N=%d lumivo: %.2f cpu_s, %d pictures (%s), %.3f ms/picture, %.0f KiB/control"
                  % (count, page_cpu, sum(presented), " ".join(map(str, presented)), mine * 1000,
                     per_control), flush=True)
            print("N=%d ffmpeg: %.2f cpu_s, %d pictures (%s), %.3f ms/picture, %d KiB/process"
                  % (count, peer_cpu, sum(decoded), " ".join(map(str, decoded)), peer * 1000,
                     peer_rss), flush=True)
            print("N=%d ratio CPU per presented picture lumivo/ffmpeg: %.3f (goal <= 1.0)"
                  % (count, mine / peer if peer else float("inf")))
            print("N=%d pictures not presented that ffmpeg decoded: %d (goal: 0)" % (count, missed))
            print("N=%d ratio resident memory per control/per ffmpeg: %.3f (goal <= 0.8)"
                  % (count, per_control / peer_rss if peer_rss else float("inf")), flush=True)
    finally:
        host.close()
        camera.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
