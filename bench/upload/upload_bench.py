#!/usr/bin/python3
"""Lumivo uploading its microphone in the container against ffmpeg posting the same recording,
each to its own upload receiver, in the same run: CPU seconds of the sender per minute of
sound, for G.726-32, G.726-24 and u-law, and their ratio (goal: <= 1.0).

The container plays a recording of --seconds (the test camera's gliding tone, 8000 Hz mono)
as its WAV-file microphone in real time and uploads it from AudioTransmitStart until
AudioTransmitStop; ffmpeg reads the same file with -re and posts it with
`-method POST -chunked_post 0`. A sender's CPU is its own user and system time (wait4).
"""

import argparse
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.path.join(os.path.dirname(os.path.dirname(HERE)), "testbed")
sys.path.insert(0, TESTBED)
import clips  # noqa: E402

PROGID = "Lumivo.MovaniCtrl.1"
FORMATS = [
    # (AudioFormat, label, ffmpeg's codec arguments, body bytes per second)
    ("32KADPCM", "G.726-32", ["-c:a", "g726", "-b:a", "32k", "-f", "g726"], 4000),
    ("G723", "G.726-24", ["-c:a", "g726", "-b:a", "24k", "-f", "g726"], 3000),
    ("PCM", "u-law", ["-c:a", "pcm_mulaw", "-f", "mulaw"], 8000),
]


class Receiver:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(TESTBED, "upload_receiver.py"), "--port", "0",
             "--log", os.path.join(folder, "log.txt"), "--body-dir", folder],
            stdout=subprocess.PIPE, text=True)
        match = re.match(r"READY (\S+)", self.process.stdout.readline())
        if not match:
            self.stop()
            sys.exit("the upload receiver did not start")
        self.url = "http://%s/audio/transmit.cgi" % match.group(1)

    def body_bytes(self):
        path = os.path.join(self.folder, "body-1.bin")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run_measured(args, env=None, stdin=None):
    """Runs a sender to its end; returns its own CPU seconds."""
    process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE if stdin else None,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin:
        process.stdin.write(stdin.encode())
        process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s ended with %d" % (args[0], process.returncode))
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="the built controlhost")
    parser.add_argument("--library", required=True, help="the built Lumivo.so")
    parser.add_argument("--clip-dir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    options = parser.parse_args()

    recording = clips.make_audio(options.clip_dir, "pcm", options.seconds)
    work = tempfile.mkdtemp(prefix="upload-bench-")
    try:
        env = dict(os.environ, PLATFORM_REGISTRY_DIR=os.path.join(work, "registry"), HOME=work,
                   PLATFORM_WAVE_IN_FILE=recording)
        os.makedirs(env["PLATFORM_REGISTRY_DIR"])
        subprocess.run([options.host, "register", options.library], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        minutes = options.seconds / 60.0
        print("%-9s %12s %12s %7s   (CPU seconds per minute of sound; body bytes)" %
              ("format", "Lumivo", "ffmpeg", "ratio"))
        for index, (audio_format, label, codec, rate) in enumerate(FORMATS):
            ours = Receiver(os.path.join(work, "ours-%d" % index))
            script = ("set AudioTransmitURL %s\nset AudioFormat %s\ncall AudioTransmitStart\n"
                      "wait %d\ncall AudioTransmitStop\n" %
                      (ours.url, audio_format, options.seconds * 1000))
            lumivo_cpu = run_measured(
                [options.host, "run", PROGID, "--headless", "--script", "-"], env=env,
                stdin=script)
            ours.stop()
            theirs = Receiver(os.path.join(work, "theirs-%d" % index))
            ffmpeg_cpu = run_measured(
                ["ffmpeg", "-v", "error", "-nostdin", "-re", "-i", recording] + codec +
                ["-method", "POST", "-chunked_post", "0", theirs.url])
            theirs.stop()
            print("%-9s %12.3f %12.3f %7.2f   (%d; %d bytes, %d expected)" %
                  (label, lumivo_cpu / minutes, ffmpeg_cpu / minutes,
                   lumivo_cpu / ffmpeg_cpu if ffmpeg_cpu > 0 else float("inf"),
                   ours.body_bytes(), theirs.body_bytes(), rate * options.seconds))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
