#!/usr/bin/python3
"""Kavrin's recording in the container against the pull DVR simulator: Rec's Save As question
(answered, cancelled, an overwrite declined), the AVI files that Rec and StopRec write as
ffprobe and ffmpeg read them (one FMP4 320x240 stream, the frame count, the measured frame
rate, upright pictures), and files closed and readable however a recording is interrupted.

Environment: CONTROLHOST and KAVRIN name the built container and library."""

import json
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kavrin_live_test import (KavrinLive, psnr, raw_rgb,  # noqa: E402
                              reference_frame)


def ffprobe_stream(path):
    done = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", path],
        capture_output=True, text=True, timeout=60)
    streams = json.loads(done.stdout or "{}").get("streams", [])
    return streams


def decode_errors(path):
    done = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr.strip()


def strh_rate(path):
    with open(path, "rb") as f:
        head = f.read(144)
    return struct.unpack_from("<I", head, 128)[0], struct.unpack_from("<I", head, 132)[0]


class KavrinRecording(KavrinLive):
    """The viewing cases' fixture; only the recording cases run here (load_tests below)."""

    def recording_start(self, *sim_args, camera=0):
        sim = self.start("--hold", "--pace", "none", *sim_args, camera=camera)
        self.assertIsNotNone(sim.wait_event(lambda l: l.get("event") == "login", 15))
        self.host.send("wait 300")
        return sim

    def call(self, method, timeout=20):
        """Calls `method` and waits for its own result line; returns the lines since."""
        count = len(self.host.lines.seen)
        self.host.process.stdin.write(f"call {method}\n")
        self.host.process.stdin.flush()
        done = self.host.lines.wait_for(
            lambda l: l.get("call") == method and
            any(x is l for x in self.host.lines.seen[count:]),
            timeout)
        self.assertIsNotNone(done, f"no answer to call {method}")
        return self.host.lines.seen[count:]

    def rec(self, answer):
        """Calls Rec with the Save As question answered by `answer`; returns the question."""
        self.host.send(f"answer save {answer}")
        questions = [l["save"] for l in self.call("Rec") if "save" in l]
        self.assertEqual(len(questions), 1)
        return questions[0]

    def assert_readable(self, path, at_least=1):
        streams = ffprobe_stream(path)
        self.assertEqual(len(streams), 1, path)
        self.assertGreaterEqual(int(streams[0]["nb_read_frames"]), at_least)
        code, errors = decode_errors(path)
        self.assertEqual((code, errors), (0, ""))
        return streams[0]

    def test_rec_and_stoprec_write_the_served_pictures(self):
        sim = self.recording_start()
        question = self.rec(self.work + "/")
        # The offered name: local time, then ID + 1; the extension and the filter.
        self.assertRegex(question["name"], r"^\d{14}1$")
        self.assertEqual(question["extension"], "avi")
        self.assertEqual(question["filter"], "AVI Files (*.avi)|*.avi||")
        path = question["answer"] + ".avi"
        self.assertTrue(os.path.exists(path))
        started = time.monotonic()
        frames = 30
        last = self.serve_and_show(sim, frames, 0)
        self.host.send("wait 1500")
        self.call("StopRec")
        elapsed = time.monotonic() - started

        stream = self.assert_readable(path, frames)
        self.assertEqual(stream["codec_name"], "mpeg4")
        self.assertEqual(stream["codec_tag_string"], "FMP4")
        self.assertEqual((stream["width"], stream["height"]), (320, 240))
        self.assertEqual(int(stream["nb_read_frames"]), frames)
        # The measured rate: frames over the recording's time, which lies inside the test's.
        scale, rate = strh_rate(path)
        self.assertEqual(scale, 10000)
        num, den = (int(x) for x in stream["avg_frame_rate"].split("/"))
        self.assertAlmostEqual(rate / scale, num / den, places=3)
        outer = frames * 10000 / elapsed
        self.assertGreaterEqual(rate, int(outer * 0.95))
        self.assertLess(rate, 240000)
        self.assertLessEqual(rate, frames * 10000 / 1.5)  # at least 1.5 s were recorded

        # Upright, as shown: the first and the last picture against the clip's decode.
        for index in (0, last):
            got = raw_rgb(["-i", path, "-vf", f"select=eq(n\\,{index})", "-frames:v", "1"])
            self.assertGreaterEqual(psnr(got, reference_frame(sim.clip, index)), 30.0, index)
            upside_down = raw_rgb(["-i", sim.clip, "-vf", f"select=eq(n\\,{index})",
                                   "-frames:v", "1"])
            self.assertLess(psnr(got, upside_down), 20.0)

        # A second Rec asks again; a second StopRec does nothing.
        self.call("StopRec")
        self.assertEqual(self.rec("cancel")["answer"], "")

    def test_recording_plays_as_long_as_it_ran(self):
        """At the simulator's own pace (at most 25 pictures a second), a recording of about
        2.5 s: its video lasts the wall time between Rec and StopRec, within 3 %, so its
        pictures play at the pace they were served."""
        sim = self.start()
        self.assertIsNotNone(sim.wait_event(lambda l: l.get("event") == "request", 15))
        self.host.send("wait 500")
        path = os.path.join(self.work, "paced.avi")
        before_rec = time.monotonic()
        self.rec(path)
        after_rec = time.monotonic()
        # Half a second over whole seconds: a length taken in whole seconds is 20 % off.
        self.host.send("wait 2500")
        before_stop = time.monotonic()
        self.call("StopRec")
        after_stop = time.monotonic()

        streams = ffprobe_stream(path)
        self.assertEqual(len(streams), 1, path)
        stream = streams[0]
        self.assertGreaterEqual(int(stream["nb_read_frames"]), 50)
        # Decoded whole without a word; the encoder of ffmpeg's null output keeps the file's
        # own time base (a rate such as 24.66 per second has no whole-number one).
        done = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path,
                               "-enc_time_base", "-1", "-f", "null", "-"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr.strip()), (0, ""))
        duration = float(stream["duration"])
        # The recording ran from within Rec's call to within StopRec's.
        self.assertGreaterEqual(duration, 0.97 * (before_stop - after_rec))
        self.assertLessEqual(duration, 1.03 * (after_stop - before_rec))
        # NOTE: not faster than the simulator serves; slower on a loaded machine, where the
        # client asks for each picture late (seen: 23.9 a second under ThreadSanitizer).
        self.assertLessEqual(int(stream["nb_read_frames"]) / duration, 1.03 * 25.0)

    def test_save_as_cancelled_or_overwrite_declined_records_nothing(self):
        sim = self.recording_start(camera=4)
        question = self.rec("cancel")
        self.assertRegex(question["name"], r"^\d{14}5$")
        self.assertEqual(os.listdir(self.work), [])

        kept = os.path.join(self.work, "kept.avi")
        with open(kept, "wb") as f:
            f.write(b"not to be replaced")
        self.host.send("answer messages no")
        self.host.send("answer save " + os.path.join(self.work, "kept"))  # gets ".avi"
        boxes = [l["messagebox"] for l in self.call("Rec") if "messagebox" in l]
        self.assertEqual(len(boxes), 1)
        self.assertIn("kept.avi already exists", boxes[0]["text"])
        self.assertEqual(boxes[0]["answer"], "no")
        self.serve_and_show(sim, 3, 0)
        self.call("StopRec")
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"not to be replaced")

        # Accepted, the file is replaced by the recording.
        self.host.send("answer messages yes")
        self.rec(kept)
        self.serve_and_show(sim, 3, 3)
        self.call("StopRec")
        self.assert_readable(kept, 3)

    def test_rec_without_a_camera_channel_or_with_an_id_out_of_range_creates_nothing(self):
        self.recording_start(camera=2)
        self.call("Stop")
        self.rec(self.work + "/")
        self.host.send("set ID 16")
        self.assertFalse([l for l in self.call("Rec") if "save" in l])
        self.assertEqual(os.listdir(self.work), [])

    def test_interrupted_recordings_are_closed_and_readable(self):
        for how in ("Stop", "Play another ID", "ID changed before StopRec", "DVR drop", "quit"):
            with self.subTest(how=how):
                sim = self.recording_start()
                path = os.path.join(self.work, how.replace(" ", "-") + ".avi")
                self.rec(path)
                self.serve_and_show(sim, 5, 0)
                if how == "Stop":
                    self.call("Stop")
                elif how == "Play another ID":
                    self.host.send("set ID 3")
                    self.call("Play")
                elif how == "ID changed before StopRec":
                    self.host.send("set ID 3")
                    self.call("StopRec")
                    # Camera 0 is still shown; its pictures no longer go into the file.
                    self.serve_and_show(sim, 3, 5)
                elif how == "DVR drop":
                    sim.command("drop")
                    self.assertTrue(sim.wait_count("login", 2))
                    self.host.send("wait 300")
                    self.serve_and_show(sim, 3, 5)
                    self.call("StopRec")
                self.host.quit()
                self.assertEqual(self.host.process.returncode, 0)
                stream = self.assert_readable(path, 5)
                # Exactly the pictures shown while recording.
                self.assertEqual(int(stream["nb_read_frames"]), 8 if how == "DVR drop" else 5)
                sim.stop()
                self.sims.remove(sim)


def load_tests(loader, tests, pattern):
    return loader.loadTestsFromNames(
        [f"{__name__}.KavrinRecording.{name}" for name in dir(KavrinRecording)
         if name.startswith("test_") and name not in dir(KavrinLive)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
