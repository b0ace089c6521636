#!/usr/bin/python3
"""Kavrin in the container against the pull DVR simulator: logins (also with the page's encoded
credentials), pictures compared with ffmpeg's decode of the same clip, zoom, camera changes, PTZ
codes on the control channel, reconnection and bad replies.

Environment: CONTROLHOST and KAVRIN name the built container and library."""

import json
import math
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM = os.path.join(ROOT, "testbed", "pull_dvr_sim.py")
PYTHON = "/usr/bin/python3"
CONTROLHOST = os.environ.get("CONTROLHOST", os.path.join(ROOT, "build", "bin", "controlhost"))
KAVRIN = os.environ.get("KAVRIN", os.path.join(ROOT, "build", "lib", "Kavrin.so"))
CLIP_DIR = os.environ.get("PULL_DVR_CLIP_DIR",
                          os.path.join(tempfile.gettempdir(), "pull-dvr-clips"))
WIDTH, HEIGHT = 320, 240


class Lines:
    """A process's standard output as JSON lines, read on a thread."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line)

    def wait_for(self, predicate, timeout, start=0):
        """The first line from index `start` on that `predicate` accepts, waiting at most
        `timeout` seconds for it; None when none comes."""
        for line in self.seen[start:]:
            if predicate(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                raw = self.queue.get(timeout=left)
            except queue.Empty:
                return None
            try:
                line = json.loads(raw)
            except ValueError:
                line = {"text": raw.strip()}
            self.seen.append(line)
            if predicate(line):
                return line

    def drain(self):
        self.wait_for(lambda _: False, 0.05)
        return self.seen


class Simulator:
    def __init__(self, *args):
        self.process = subprocess.Popen(
            [PYTHON, SIM, "--port", "0", "--clip-dir", CLIP_DIR] + list(args),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = Lines(self.process.stdout)
        ready = self.lines.wait_for(lambda l: l.get("text", "").startswith("READY"), 60)
        if ready is None:
            self.stop()
            raise RuntimeError("the simulator did not start")
        self.port = ready["text"].rsplit(":", 1)[1]
        self.clip = self.lines.wait_for(lambda l: l.get("event") == "clip", 1)["path"]

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        self.lines.wait_for(lambda l: l.get("command") == line, 5)

    def events(self, kind):
        return [l for l in self.lines.drain() if l.get("event") == kind]

    def wait_event(self, predicate, timeout=10):
        return self.lines.wait_for(predicate, timeout)

    def wait_count(self, kind, count, timeout=15):
        """Waits until `count` events of `kind` have been seen."""
        deadline = time.monotonic() + timeout
        while sum(1 for l in self.lines.seen if l.get("event") == kind) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.lines.wait_for(lambda _: False, min(left, 0.1))
        return True

    def stop(self):
        for stream in (self.process.stdin, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Host:
    """controlhost running Kavrin headless, fed script lines one by one."""

    def __init__(self, registry):
        env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry)
        self.stderr = open(os.path.join(registry, "controlhost.err"), "w")
        self.process = subprocess.Popen(
            [CONTROLHOST, "run", "KAVRIN.KavrinCtrl.2", "--headless", "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, text=True,
            env=env)
        self.lines = Lines(self.process.stdout)

    def send(self, line, timeout=10):
        """Sends one script line and waits for its answer line."""
        count = len(self.lines.seen)
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        if self.lines.wait_for(lambda _: len(self.lines.seen) > count, timeout) is None:
            return {}
        return self.lines.seen[count]

    def quit(self, timeout=10):
        started = time.monotonic()
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        return time.monotonic() - started


def raw_rgb(args):
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"] + args +
                          ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True, timeout=60).stdout


def reference_frame(clip, index, scale=1):
    """ffmpeg's decode of frame `index`, turned upright, as RGB bytes."""
    chain = f"select=eq(n\\,{index}),vflip"
    if scale != 1:
        chain += f",scale=iw*{scale}:ih*{scale}:flags=neighbor"
    return raw_rgb(["-i", clip, "-vf", chain, "-frames:v", "1"])


def screenshot_rgb(path, width, height, crop=None):
    chain = [] if crop is None else ["-vf", f"crop={crop}"]
    data = raw_rgb(["-i", path] + chain)
    return data


def psnr(a, b):
    if len(a) != len(b) or not a:
        return 0.0
    total = sum((x - y) * (x - y) for x, y in zip(a, b))
    if total == 0:
        return 99.0
    return 10 * math.log10(255 * 255 * len(a) / total)


class KavrinLive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.registry = tempfile.mkdtemp(prefix="kavrin-live-")
        env = dict(os.environ, PLATFORM_REGISTRY_DIR=cls.registry)
        subprocess.run([CONTROLHOST, "register", KAVRIN], check=True, env=env,
                       capture_output=True, timeout=30)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KAVRIN_KEEP"):
            shutil.rmtree(cls.registry, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kavrin-case-", dir=self.registry)
        self.sims = []
        self.host = None

    def tearDown(self):
        if self.host is not None and self.host.process.poll() is None:
            self.host.process.kill()
            self.host.process.wait()
        if self.host is not None:
            self.host.stderr.close()
        for sim in self.sims:
            sim.stop()

    def start(self, *sim_args, user="viewer", password="1234", camera=0, size=(320, 240),
              play=True):
        sim = Simulator("--user", user.lower(), "--password", password, *sim_args)
        self.sims.append(sim)
        self.host = Host(self.registry)
        self.host.send(f"size {size[0]} {size[1]}")
        for name, value in (("IP", "127.0.0.1"), ("Port", sim.port), ("UID", user),
                            ("PWD", password), ("ID", camera)):
            self.host.send(f"set {name} {value}")
        if play:
            self.host.send("call Play")
        return sim

    def shot(self, name):
        path = os.path.join(self.work, name)
        answer = self.host.send(f"screenshot {path}")
        self.assertIn("screenshot", answer, answer)
        return path

    def serve_and_show(self, sim, count, first_frame):
        """Serves `count` pictures and waits until the last has been drawn; returns its index."""
        mark = len(sim.lines.seen)
        sim.command(f"serve {count}")
        last = first_frame + count - 1
        got = sim.lines.wait_for(
            lambda l: l.get("event") == "request" and l.get("frame") == last, 15, start=mark)
        self.assertIsNotNone(got, "picture %d was not asked for" % last)
        # One hold answer after it means the picture's reply was taken and the next asked.
        seen = sim.lines.seen
        after = next(i for i in range(len(seen) - 1, -1, -1) if seen[i] is got)
        sim.lines.wait_for(lambda l: l.get("event") == "request" and l.get("answer") == "none",
                           5, start=after + 1)
        self.host.send("wait 200")
        return last

    def test_login_modes(self):
        cases = [("accept", True), ("challenge", True), ("refuse", False), ("junk", False)]
        for mode, logged_in in cases:
            with self.subTest(mode=mode):
                sim = self.start("--login", mode, "--hold")
                login = sim.wait_event(lambda l: l.get("event") == "login", 15)
                self.assertIsNotNone(login)
                self.host.send("wait 1500")
                requests = sim.events("request")
                if logged_in:
                    self.assertTrue(requests, "no picture request after the login")
                else:
                    self.assertEqual(requests, [])
                self.assertNotIn("1234", json.dumps(sim.lines.seen))
                self.host.quit()
                sim.stop()
                self.sims.remove(sim)

    def test_dev_gives_the_credentials_that_play_logs_in_with(self):
        def encode(text):
            """The inverse of the page's decoding: byte i of n is shifted by -i when i + n is
            odd and by +i when it is even, then written as two hexadecimal digits."""
            n = len(text)
            return "".join("%02X" % ((ord(c) - i if (i + n) % 2 else ord(c) + i) % 256)
                           for i, c in enumerate(text, 1))

        # (Dev's user ID and password, UID and PWD set beside it, the login's verdict.)
        cases = [(("viewer", "1234"), ("nobody", "0000"), "accepted"),
                 (("viewer", "9999"), ("viewer", "1234"), "refused")]
        for (dev_user, dev_password), (user, password), verdict in cases:
            with self.subTest(dev_password=dev_password):
                sim = Simulator("--user", "viewer", "--password", "1234", "--hold")
                self.sims.append(sim)
                self.host = Host(self.registry)
                self.host.send("size 320 240")
                dev = "01zz" + encode(dev_user) + "**&" + encode(dev_password)
                for name, value in (("IP", "127.0.0.1"), ("Port", sim.port), ("UID", user),
                                    ("PWD", password), ("ID", 0), ("Dev", dev)):
                    self.host.send(f"set {name} {value}")
                self.host.send("call Play")
                login = sim.wait_event(lambda l: l.get("event") == "login", 15)
                self.assertIsNotNone(login)
                self.assertEqual(login["result"], verdict)
                self.assertEqual(self.host.send("get UID")["value"], dev_user)
                self.host.quit()
                sim.stop()
                self.sims.remove(sim)

    def test_wrong_password_is_refused_by_the_challenge(self):
        sim = Simulator("--user", "viewer", "--password", "other", "--hold")
        self.sims.append(sim)
        self.host = Host(self.registry)
        self.host.send("size 320 240")
        for line in ("set IP 127.0.0.1", f"set Port {sim.port}", "set UID viewer",
                     "set PWD 1234", "set ID 0", "call Play", "wait 1500"):
            self.host.send(line)
        login = sim.wait_event(lambda l: l.get("event") == "login", 5)
        self.assertEqual(login["result"], "refused")
        self.assertEqual(sim.events("request"), [])

    def test_picture_matches_ffmpeg_upright_and_zooms_in_whole_pixels(self):
        sim = self.start("--hold", "--pace", "none")
        sim.wait_event(lambda l: l.get("event") == "login", 15)
        self.host.send("wait 300")
        k = self.serve_and_show(sim, 7, 0)
        shot = screenshot_rgb(self.shot("frame.png"), WIDTH, HEIGHT)
        reference = reference_frame(sim.clip, k)
        self.assertGreaterEqual(psnr(shot, reference), 40.0)
        # The marker at the top left catches a picture drawn upside down.
        upside_down = raw_rgb(["-i", sim.clip, "-vf", f"select=eq(n\\,{k})", "-frames:v", "1"])
        self.assertLess(psnr(shot, upside_down), 20.0)

        # A moved view erases to black at its next paint: let that happen before the picture.
        self.host.send("call Zoom 2")
        self.host.send("size 640 480")
        self.host.send("wait 300")
        k = self.serve_and_show(sim, 1, k + 1)
        zoomed = screenshot_rgb(self.shot("zoom2.png"), 640, 480)
        self.assertGreaterEqual(psnr(zoomed, reference_frame(sim.clip, k, scale=2)), 40.0)
        for y in range(0, 480, 2):
            row = zoomed[y * 640 * 3:(y + 1) * 640 * 3]
            below = zoomed[(y + 1) * 640 * 3:(y + 2) * 640 * 3]
            self.assertEqual(row, below, "row %d is not doubled" % y)
            self.assertEqual(row[0::6], row[3::6])

        self.host.send("call Zoom 1")
        self.host.send("wait 300")
        k = self.serve_and_show(sim, 1, k + 1)
        back = screenshot_rgb(self.shot("zoom1.png"), 640, 480, crop="320:240:0:0")
        self.assertGreaterEqual(psnr(back, reference_frame(sim.clip, k)), 40.0)

    def test_camera_changes_and_out_of_range_numbers(self):
        sim = self.start("--hold", camera=2)
        sim.wait_event(lambda l: l.get("event") == "request" and l.get("channel") == "2", 15)
        self.host.send("set ID 5")
        self.host.send("call Play")
        sim.wait_event(lambda l: l.get("event") == "request" and l.get("channel") == "5", 15)
        events = sim.lines.drain()
        # The old connection went before the new camera's digit was asked for.
        first_five = next(i for i, l in enumerate(events) if l.get("channel") == "5")
        disconnects = [i for i, l in enumerate(events) if l.get("event") == "disconnect"]
        self.assertTrue(disconnects and disconnects[0] < first_five)
        for number in (16, -2):
            self.host.send("call Stop")
            self.host.send("wait 300")
            connects = len(sim.events("connect"))
            self.host.send(f"set ID {number}")
            self.host.send("call Play")
            self.host.send("wait 800")
            self.assertEqual(len(sim.events("connect")), connects, "ID %d opened a channel" % number)

    def test_ptz_codes_for_admin_only(self):
        sim = self.start("--hold", user="Admin")
        self.assertTrue(sim.wait_count("login", 2))
        self.host.send("wait 300")
        methods = ["PTZUp", "PTZLeft", "PTZRight", "PTZDown", "Home", "ZoomIn", "ZoomStop",
                   "ZoomOut", "FocusNear", "FocusFar", "AutoNav", "StopNav"]
        codes = ["0", "1", "3", "4", "2", "5", "6", "7", "9", "8", "a", "b"]
        for method, code in zip(methods, codes):
            self.host.send(f"call {method}")
            got = sim.wait_event(lambda l: l.get("event") == "ptz" and l.get("code") == code, 5)
            self.assertIsNotNone(got, method)
            self.assertEqual(got["camera"], "0")
        self.host.quit()
        sim.stop()
        self.sims.remove(sim)

        other = self.start("--hold", user="viewer")
        other.wait_event(lambda l: l.get("event") == "login", 15)
        for method in methods:
            self.host.send(f"call {method}")
        self.host.send("wait 500")
        self.assertEqual(other.events("ptz"), [])
        self.assertEqual(len(other.events("login")), 1)  # no control channel

    def test_two_ptz_codes_during_a_delayed_verdict_send_only_the_second(self):
        sim = self.start("--hold", "--delay-verdict", "1500", user="admin")
        self.assertTrue(sim.wait_count("connect", 2))
        self.host.send("call PTZUp")
        self.host.send("call PTZDown")
        self.assertTrue(sim.wait_count("ptz", 1, timeout=20))
        self.host.send("wait 500")
        self.assertEqual([p["code"] for p in sim.events("ptz")], ["4"])

    def test_a_drop_after_login_logs_in_again(self):
        sim = self.start("--hold")
        sim.wait_event(lambda l: l.get("event") == "login", 15)
        sim.command("drop")
        self.assertTrue(sim.wait_count("login", 2))

    def test_bad_replies_are_survived_and_pictures_resume(self):
        sim = self.start("--hold", "--pace", "none")
        sim.wait_event(lambda l: l.get("event") == "login", 15)
        self.host.send("wait 300")
        next_frame = self.serve_and_show(sim, 1, 0) + 1  # the stream header comes first
        for fault in ("garbage", "leading-junk", "trailing", "oversized", "close-mid-reply"):
            with self.subTest(fault=fault):
                sim.command(fault)
                sim.command("serve 1")
                got = sim.wait_event(
                    lambda l: l.get("event") == "request" and l.get("fault") == fault, 15)
                self.assertIsNotNone(got)
                next_frame += 1
                self.host.send("wait 300")
        # Pictures resume after every kind; from the clip's next key picture on (one every
        # 25) they equal the reference decode again.
        k = self.serve_and_show(sim, 26 - next_frame + 1, next_frame)
        shot = screenshot_rgb(self.shot("after.png"), WIDTH, HEIGHT)
        self.assertGreaterEqual(psnr(shot, reference_frame(sim.clip, k)), 40.0)
        self.assertIsNone(self.host.process.poll())
        # A clean exit: with the sanitizers on, any error they found would show here.
        self.host.quit()
        self.assertEqual(self.host.process.returncode, 0)

    def test_an_oversized_reply_costs_the_connection_and_pictures_come_back(self):
        # A picture reply announced longer than any picture costs the connection and nothing
        # more: Kavrin hangs up, logs in again and draws what follows, and a later drop of
        # every connection is survived as usual. (Its rest, read as a login reply, made the
        # connection a failed login for good.)
        for drop in (False, True):
            with self.subTest(drop=drop):
                sim = self.start("--hold", "--pace", "none")
                sim.wait_event(lambda l: l.get("event") == "login", 15)
                self.host.send("wait 300")
                self.serve_and_show(sim, 1, 0)
                sim.command("oversized")
                sim.command("serve 1")
                refused = sim.wait_event(
                    lambda l: l.get("event") == "request" and l.get("fault") == "oversized", 15)
                self.assertIsNotNone(refused)
                # Kavrin hangs up on the refused reply and logs in again.
                self.assertTrue(sim.wait_count("disconnect", 1, timeout=5))
                self.assertTrue(sim.wait_count("login", 2, timeout=10))
                if drop:
                    sim.command("drop")
                    self.assertTrue(sim.wait_count("login", 3, timeout=10))
                    self.host.send("wait 300")
                # Pictures are asked for, drawn, and equal the reference from the next key
                # picture (frame 25) on; frame 1 was the refused one.
                last = self.serve_and_show(sim, 24, 2)
                shot = screenshot_rgb(self.shot(f"after-oversized-{drop}.png"), WIDTH, HEIGHT)
                self.assertGreaterEqual(psnr(shot, reference_frame(sim.clip, last)), 40.0)
                self.host.quit()
                with open(self.host.stderr.name) as err:
                    self.assertEqual(err.read().count("announced more than 1048576 bytes"), 1)
                sim.stop()
                self.sims.remove(sim)

    def test_oversized_replies_after_every_login_cost_a_line_a_second(self):
        # A DVR that answers each login's first request with a reply announced too long has
        # Kavrin log in again a few times a second. Its line is printed in full once, then
        # counted at most once a second; the counts (the last one when the control ends) add
        # up to every refused reply.
        refusals = 12
        sim = self.start("--hold", "--pace", "none")
        sim.wait_event(lambda l: l.get("event") == "login", 15)
        for _ in range(refusals):
            sim.command("oversized")
        started = time.monotonic()
        sim.command("resume")
        # Every refusal is followed by a login; then pictures are served again.
        self.assertTrue(sim.wait_count("login", refusals + 1, timeout=60))
        self.host.quit()
        elapsed = time.monotonic() - started
        refused = [l for l in sim.events("request") if l.get("fault") == "oversized"]
        self.assertEqual(len(refused), refusals)
        with open(self.host.stderr.name) as err:
            lines = [l for l in err.read().splitlines() if "announced" in l]
        full = "Kavrin: a picture reply announced more than 1048576 bytes"
        self.assertEqual(lines[:1], [full])
        counts = [re.fullmatch(r"Kavrin picture replies announced too long: (\d+) more in "
                               r"[0-9.]+ s \(\d+ in all\)", l) for l in lines if l != full]
        self.assertNotIn(None, counts, lines)
        # The first line, then at most one a second, and one when the control ends.
        self.assertLessEqual(len(lines), elapsed + 2, lines)
        held_back = sum(int(m.group(1)) for m in counts)
        self.assertEqual(lines.count(full) + held_back, refusals, lines)

    def test_stop_and_quit_are_prompt_while_the_dvr_is_silent_stalled_or_not_reading(self):
        for setting, args, command in (("silent at login", ("--login", "silent"), None),
                                       ("stalled mid-reply", ("--pace", "none"), "stall"),
                                       ("not reading", ("--pace", "none"), "not-reading")):
            with self.subTest(setting=setting):
                sim = self.start(*args)
                sim.wait_event(lambda l: l.get("event") == "login", 15)
                if command:
                    sim.command(command)
                    self.host.send("wait 300")
                started = time.monotonic()
                self.host.send("call Stop")
                self.assertLess(time.monotonic() - started, 2.0)
                self.host.send("call Play")
                self.host.send("wait 200")
                self.assertLess(self.host.quit(), 2.0 + 1.0)
                sim.stop()
                self.sims.remove(sim)

    def test_registers_and_unregisters_through_the_container(self):
        registry = tempfile.mkdtemp(prefix="kavrin-reg-", dir=self.registry)
        env = dict(os.environ, PLATFORM_REGISTRY_DIR=registry)
        for verb in ("register", "unregister", "register"):
            done = subprocess.run([CONTROLHOST, verb, KAVRIN], env=env, capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(json.loads(done.stdout)["hr"], "0x00000000")

    def test_setting_ip_takes_the_client_size(self):
        self.host = Host(self.registry)
        self.host.send("size 400 300")
        self.host.send("set IP 127.0.0.1")
        self.assertEqual(self.host.send("get Width")["value"], 400)
        self.assertEqual(self.host.send("get Height")["value"], 300)


if __name__ == "__main__":
    unittest.main(verbosity=2)
