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

Sound: a second container shows the same channel with the audio session on (`AudioStart`: the
simulator's GSM 06.10 sweep played to the null device, a WAV file's tone captured, encoded and
sent), measured over the same stretch. Its CPU per second against the first container's is
what the sound costs; the goal is a few per cent of a core. (Its `pictures` count takes in the
two level windows under the picture too, each drawn twice a second.)
"""

import argparse
import json
import os
import subprocess
import shutil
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
# The goal for what the sound session adds, in per cent of one core.
SOUND_GOAL_PERCENT = 5.0


def start_simulator(clip_dir):
    """The simulator at the clip's pace, with its audio port; returns it, its address, the
    clip's path and what it reports (the audio port, its sound requests counted)."""
    sim = subprocess.Popen(
        ["/usr/bin/python3", SIM, "--port", "0", "--clip-dir", clip_dir, "--login", "accept",
         "--pace", "clip", "--size", SIZE, "--frames", str(CLIP_FRAMES), "--audio-port", "0"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = threading.Event()
    found = {"audio-requests": 0}

    def read():
        for line in sim.stdout:
            if line.startswith("READY"):
                found["address"] = line.split()[1]
                ready.set()
                continue
            event = json.loads(line)
            if event.get("event") == "clip" and "clip" not in found:
                found["clip"] = event["path"]
            elif event.get("event") == "audio":
                found["audio-port"] = event["port"]
            elif event.get("event") == "audio-request":
                found["audio-requests"] += 1
        ready.set()

    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(120) or "address" not in found:
        sim.kill()
        sys.exit("the simulator did not start")
    return sim, found["address"], found["clip"], found


def kavrin_stretch(host, env, address, warmup, seconds, audio_port=None):
    """Kavrin showing the channel; with `audio_port`, its sound session on too. The simulator
    keeps one place in the clip and one pace per camera, so each container shows a camera of
    its own: the sound's container camera 1, the other camera 0."""
    ip, port = address.rsplit(":", 1)
    width, height = SIZE.split("x")
    camera = 0 if audio_port is None else 1
    lines = [f"size {width} {height}", f"set IP {ip}", f"set Port {port}", "set UID viewer",
             "set PWD x", f"set ID {camera}", "call Play"]
    teardown = "call Stop\nquit\n"
    if audio_port is not None:
        lines[-1:-1] = [f"set AudioPort {audio_port}"]
        lines.append("call AudioStart")
        teardown = "call AudioEnd\n" + teardown
    return steady_state.first_picture_stretch(
        [host, "run", "KAVRIN.KavrinCtrl.2", "--headless", "--script", "-"], env,
        "\n".join(lines + [""]), teardown, warmup, seconds,
        "Kavrin showed no picture of the simulator at " + address)


def make_microphone(directory):
    """What the sound session captures: 8000 Hz mono 16-bit, a tone, longer than the run."""
    path = os.path.join(directory, "microphone.wav")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                    "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=120", "-ac",
                    "1", "-c:a", "pcm_s16le", path], check=True)
    return path


def percent_of_a_core(stretch):
    return stretch.cpu * 100 / stretch.seconds if stretch.seconds > 0 else float("inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--clip-dir", required=True)
    steady_state.add_stretch_arguments(parser, peers=True)
    options = parser.parse_args()
    peer_threads = steady_state.peer_thread_counts(options)

    registry = tempfile.mkdtemp(prefix="kavrin-bench-")
    # Sound goes to the null device (no SDL driver opens), which keeps real time; the
    # microphone is a WAV file.
    env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry,
               SDL_AUDIODRIVER="no-such-driver",
               PLATFORM_WAVE_IN_FILE=make_microphone(registry))
    print("making the %s clip (cached) and starting the simulator ..." % SIZE, flush=True)
    sim, address, clip, found = start_simulator(options.clip_dir)
    try:
        subprocess.run([options.host, "register", options.library], env=env, check=True,
                       capture_output=True)
        print("steady state: %d s from %d s after each side's first picture, both fed 25 "
              "pictures a second of the same clip, at the same time" %
              (options.seconds, options.warmup), flush=True)
        load = steady_state.load_average()
        measures = [lambda: kavrin_stretch(options.host, env, address, options.warmup,
                                           options.seconds),
                    lambda: kavrin_stretch(options.host, env, address, options.warmup,
                                           options.seconds, found["audio-port"])]
        measures += [lambda threads=threads: paced_feed.ffmpeg_stretch(
            clip, threads, options.warmup, options.seconds) for threads in peer_threads]
        mine, with_sound, *peers = steady_state.run_together(*measures)
    finally:
        sim.terminate()
        sim.wait(10)
        shutil.rmtree(registry, ignore_errors=True)

    if found["audio-requests"] < 1:
        sys.exit("the sound session never asked the simulator for sound")
    print(steady_state.header(), flush=True)
    steady_state.print_comparison(SIZE, "kavrin", mine, peer_threads, peers, load)
    print(steady_state.row("%s kavrin with sound" % SIZE, with_sound, load), flush=True)
    off, on = percent_of_a_core(mine), percent_of_a_core(with_sound)
    print("%-10s CPU per second, sound off: %.1f %% of a core, sound on: %.1f %%; the sound "
          "costs %.1f %% (goal <= %.0f %%)" % (SIZE, off, on, on - off, SOUND_GOAL_PERCENT),
          flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
