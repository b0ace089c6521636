#!/usr/bin/python3
"""Kavrin's sound in the container against the pull DVR simulator's audio port: what is played
against ffmpeg's libgsm_ms decode of what the simulator sent, what is sent against ffmpeg's
libgsm_ms encoding of the microphone's input, the state icon, the session's ends and its tries
counted at the simulator.

Environment: CONTROLHOST and KAVRIN name the built container and library."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kavrin_live_test import CONTROLHOST, KAVRIN, Lines, Simulator  # noqa: E402

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
ICON = "32:32:0:240"  # the state icon (w:h:x:y) under a 320 x 240 picture
# How long the DVR stops reading the upload. NOTE: the sender's socket buffer grows on loopback
# (past 130 KB within 20 s), so a stall this short blocks no send; the capture thread must
# still never wait for the socket, whatever it does.
STALL_MS = 8000


def wave_data(data):
    """The "data" chunk of a RIFF WAVE file."""
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if data[at:at + 4] == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return b""


def samples(pcm):
    return struct.unpack(f"<{len(pcm) // 2}h", pcm[:len(pcm) // 2 * 2])


def played_samples(path):
    """The samples a WAV-file sound device has written so far (none before it exists)."""
    try:
        with open(path, "rb") as f:
            return samples(wave_data(f.read()))
    except FileNotFoundError:
        return ()


def bytes_in_flight(port):
    """Bytes in the kernel's queues of the loopback TCP connections to or from `port`: sent and
    not yet acknowledged, or received and not yet read (/proc/net/tcp)."""
    total = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            ends = (int(fields[1].rsplit(":", 1)[1], 16), int(fields[2].rsplit(":", 1)[1], 16))
            if port in ends:
                sent, received = fields[4].split(":")
                total += int(sent, 16) + int(received, 16)
    return total


def decode_gsm(path):
    return subprocess.run(FFMPEG + ["-c:a", "libgsm_ms", "-i", path, "-f", "s16le", "-"],
                          check=True, capture_output=True, timeout=60).stdout


def colours(path, crop):
    """The set of RGB colours in a w:h:x:y rectangle of a screenshot."""
    raw = subprocess.run(FFMPEG + ["-i", path, "-vf", f"crop={crop}", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True, timeout=60).stdout
    return {raw[i:i + 3] for i in range(0, len(raw), 3)}


def icon_colours(path):
    return colours(path, ICON)


def picture_size(path):
    with open(path, "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])


AMBER = bytes((235, 160, 20))  # the busy icon
RED = bytes((210, 30, 30))     # the ended icon's cross
GREEN = bytes((30, 160, 60))   # the connected icon
IN_BACKGROUND = bytes((0x31, 0xA5, 0x09))   # COLORREF 0x09A531
IN_TRACE = bytes((0xFF, 0x00, 0x00))        # COLORREF 0x0000FF
OUT_BACKGROUND = bytes((0x0C, 0x48, 0xC3))  # COLORREF 0xC3480C
OUT_TRACE = bytes((0xFF, 0xFF, 0x00))       # COLORREF 0x00FFFF


class Host:
    """controlhost running Kavrin headless with the given environment and options."""

    def __init__(self, registry, env, *options):
        self.stderr = open(os.path.join(registry, "controlhost-sound.err"), "a")
        self.process = subprocess.Popen(
            [CONTROLHOST, "run", "KAVRIN.KavrinCtrl.2", "--headless", *options, "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, text=True,
            env=dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry, **env))
        self.lines = Lines(self.process.stdout)

    def send(self, line, timeout=20):
        """Sends one script line and returns its answer (the first later line keyed by the
        line's first word; events and questions may come before it)."""
        count = len(self.lines.seen)
        key = line.split()[0]
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.lines.wait_for(
            lambda l: key in l and any(x is l for x in self.lines.seen[count:]), timeout)
        return answer or {}

    def pump_until(self, predicate, timeout=15, pause="wait 200"):
        """Lets the container handle messages (its loop runs while the `pause` line waits)
        until a line it printed satisfies `predicate`; that line, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = next((l for l in self.lines.seen if predicate(l)), None)
            if found is not None:
                return found
            self.send(pause)
        return None

    def timed(self, line):
        started = time.monotonic()
        self.send(line)
        return time.monotonic() - started

    def quit(self, timeout=20):
        started = time.monotonic()
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait(timeout)
        self.stderr.close()
        return time.monotonic() - started


class PageHost(Host):
    """controlhost running a page of Kavrin controls, each named; `NAME: LINE` goes to one."""

    def __init__(self, registry, env, names):
        self.stderr = open(os.path.join(registry, "controlhost-page.err"), "a")
        controls = [a for name in names for a in ("--control", f"{name}=KAVRIN.KavrinCtrl.2")]
        self.process = subprocess.Popen(
            [CONTROLHOST, "page", *controls, "--headless", "--script", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, text=True,
            env=dict(os.environ, PLATFORM_REGISTRY_DIR=registry, HOME=registry, **env))
        self.lines = Lines(self.process.stdout)

    def send(self, line, timeout=20):
        """Sends one line; the answer that names its control and its command."""
        name, command = line.split(":", 1)
        count = len(self.lines.seen)
        key = command.split()[0]
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.lines.wait_for(
            lambda l: l.get("control") == name and key in l
            and any(x is l for x in self.lines.seen[count:]), timeout)
        return answer or {}


class KavrinSound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.registry = tempfile.mkdtemp(prefix="kavrin-sound-")
        env = dict(os.environ, PLATFORM_REGISTRY_DIR=cls.registry)
        subprocess.run([CONTROLHOST, "register", KAVRIN], check=True, env=env,
                       capture_output=True, timeout=30)
        # The microphone: 6 s of a tone sweep, 8000 Hz mono 16-bit.
        cls.microphone = os.path.join(cls.registry, "microphone.wav")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i",
                                 "aevalsrc=0.4*sin(2*PI*(400+200*t)*t):s=8000:d=6",
                                 "-ac", "1", "-c:a", "pcm_s16le", cls.microphone],
                       check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("KAVRIN_KEEP"):
            shutil.rmtree(cls.registry, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="case-", dir=self.registry)
        self.sims = []
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            if host.process.poll() is None:
                host.process.kill()
                host.process.wait()
        for sim in self.sims:
            sim.stop()

    def start(self, *sim_args, options=(), microphone=True, audio_port=None, env=None):
        sim = Simulator("--user", "viewer", "--password", "1234", "--hold", "--audio-port", "0",
                        "--upload-dir", os.path.join(self.work, "uploads"), *sim_args)
        self.sims.append(sim)
        audio = sim.wait_event(lambda l: l.get("event") == "audio", 60)
        host_env = {"PLATFORM_WAVE_OUT_FILE": os.path.join(self.work, "out.wav"), **(env or {})}
        if microphone:
            host_env["PLATFORM_WAVE_IN_FILE"] = self.microphone
        host = Host(self.registry, host_env, *options)
        self.hosts.append(host)
        host.send("size 320 240")
        port = audio_port if audio_port is not None else audio["port"]
        for name, value in (("IP", "127.0.0.1"), ("Port", sim.port), ("UID", "viewer"),
                            ("PWD", "1234"), ("ID", 0), ("AudioPort", port)):
            host.send(f"set {name} {value}")
        return sim, host, audio

    def shot(self, host, name):
        path = os.path.join(self.work, name)
        self.assertIn("screenshot", host.send(f"screenshot {path}"))
        return path

    def first_buffer_returned(self, host, pause="wait 200", settle="wait 300"):
        """Lets the process's first session play until its output device has played a buffer
        and the return was handled: the first return of the process empties the received
        queue, and a session ended before it leaves that to the next session's first return.
        The container runs while the `pause` line waits, and `settle` once more after."""
        first = os.path.join(self.work, "out.wav")
        self.assertIsNotNone(host.pump_until(lambda _: played_samples(first), 30, pause))
        host.send(settle)

    def test_second_session_plays_exactly_what_the_dvr_sent(self):
        sim, host, audio = self.start("--audio-login", "challenge")
        reference = samples(decode_gsm(audio["path"]))
        # The first session of the process: its first returned buffer empties the queue.
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        self.first_buffer_returned(host)
        host.send("call AudioEnd")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 2, 30))
        # Ended once two seconds were played, not after a fixed time: on a busy machine the
        # sound starts late.
        out = os.path.join(self.work, "out-2.wav")
        host.pump_until(lambda _: len(played_samples(out)) >= 16000, 30)
        host.send("call AudioEnd")
        host.quit()
        played = played_samples(out)
        self.assertGreater(len(played), 8000, "less than a second was played")
        compared = min(len(played), len(reference))
        mismatch = next((i for i in range(compared) if played[i] != reference[i]), None)
        self.assertIsNone(mismatch, f"first different sample {mismatch}")

    def test_sound_plays_while_no_line_comes(self):
        # A program that sends AudioStart and then nothing for seconds: the container's loop
        # runs meanwhile as it does in a `wait`, so the DVR's sound is played, none dropped.
        errors = os.path.join(self.registry, "controlhost-sound.err")
        errors_at = os.path.getsize(errors) if os.path.exists(errors) else 0
        sim, host, _ = self.start("--audio-login", "accept")
        out = os.path.join(self.work, "out.wav")
        started = time.monotonic()
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        # No line for 8 s from the start (or 2 s from a slow connection).
        time.sleep(max(started + 8 - time.monotonic(), 2))
        played = len(played_samples(out))
        host.quit()
        self.assertGreaterEqual(played, 4 * 8000, "less than 4 s of sound while no line came")
        with open(errors, "rb") as f:
            f.seek(errors_at)
            logged = f.read().decode("utf-8", "replace")
        self.assertNotIn("sound were dropped", logged)

    def test_upload_is_the_microphone_encoded(self):
        sim, host, _ = self.start("--audio-login", "accept")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        host.send("wait 2500")
        host.send("call AudioEnd")
        end = sim.wait_event(lambda l: l.get("event") == "audio-disconnect", 15)
        host.quit()
        self.assertIsNotNone(end)
        self.assertTrue(end["path"], "nothing was uploaded")
        with open(end["path"], "rb") as f:
            uploaded = wave_data(f.read())
        reference_path = os.path.join(self.work, "reference.wav")
        subprocess.run(FFMPEG + ["-i", self.microphone, "-c:a", "libgsm_ms", reference_path],
                       check=True, timeout=60)
        with open(reference_path, "rb") as f:
            reference = wave_data(f.read())
        self.assertGreaterEqual(len(uploaded), 65 * 12, "less than half a second was sent")
        self.assertEqual(uploaded.hex(), reference[:len(uploaded)].hex())

    def test_busy_box_and_icon(self):
        sim, host, _ = self.start("--audio-login", "busy", options=("--manual-clock",))
        host.send("call AudioStart")
        box = host.pump_until(lambda l: "messagebox" in l)
        self.assertIsNotNone(box, host.lines.seen)
        self.assertEqual(box["messagebox"]["text"], "伺服器音頻傳輸忙線中")
        self.assertIn(AMBER, icon_colours(self.shot(host, "busy.png")))
        host.send("tick 5000")
        host.send("wait 300")
        after = icon_colours(self.shot(host, "after.png"))
        self.assertNotIn(AMBER, after)
        self.assertIn(RED, after)
        self.assertLess(host.quit(), 3.0)

    def test_refused_ends_with_the_ended_icon_and_sends_nothing(self):
        sim, host, _ = self.start("--audio-login", "refuse")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("login", 1, 15))
        host.send("wait 800")
        self.assertIn(RED, icon_colours(self.shot(host, "refused.png")))
        self.assertEqual(sim.events("audio-request"), [])
        host.quit()

    def test_a_second_start_is_refused_and_a_drop_logs_in_again(self):
        sim, host, _ = self.start("--audio-login", "accept")
        host.send("call AudioStart")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        self.assertIn(GREEN, icon_colours(self.shot(host, "connected.png")))
        self.assertEqual(len(sim.events("audio-connect")), 1)
        for drop in range(2):
            sim.command("drop")
            self.assertTrue(sim.wait_count("audio-request", drop + 2, 30))
        host.quit()

    def test_the_strip_under_the_picture_follows_the_zoom_and_shows_the_sound(self):
        sim, host, _ = self.start("--audio-login", "accept")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        host.send("wait 2500")
        for zoom, (width, height) in ((1, (320, 240)), (2, (640, 480))):
            with self.subTest(zoom=zoom):
                host.send(f"call Zoom {zoom}")
                host.send("wait 700")  # a repaint of the level windows (every 500 ms)
                shot = self.shot(host, f"strip-{zoom}.png")
                self.assertEqual(picture_size(shot), (width, height + 32))
                half = (width - 32) // 2
                in_part = colours(shot, f"{half}:32:32:{height}")
                out_part = colours(shot, f"{half}:32:{32 + half}:{height}")
                self.assertIn(IN_BACKGROUND, in_part)
                self.assertIn(OUT_BACKGROUND, out_part)
                # Sound both ways: each trace leaves the middle line.
                self.assertIn(IN_TRACE, in_part)
                self.assertIn(OUT_TRACE, out_part)
                self.assertIn(GREEN, colours(shot, f"32:32:0:{height}"))
        host.send("call AudioEnd")
        self.assertEqual(picture_size(self.shot(host, "after.png")), (640, 480))
        host.quit()

    def wait_for_icon(self, host, colour, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if colour in icon_colours(self.shot(host, "icon.png")):
                return True
            host.send("wait 200")
        return False

    def test_the_control_grows_by_one_strip_whatever_order_sessions_start_and_end_in(self):
        # A wrong password is refused by the DVR: that session ends by itself, its strip (and
        # the ended icon) stays until AudioEnd.
        sim, host, _ = self.start("--audio-login", "challenge")
        steps = (
            # password, call, the control's height afterwards
            ("wrong", "AudioStart", 272),
            ("wrong", "AudioStart", 272),  # takes the ended session's strip over
            ("1234", "AudioStart", 272),   # a session that runs, in that strip
            (None, "AudioEnd", 240),
            (None, "AudioEnd", 240),
            ("wrong", "AudioStart", 272),
            (None, "AudioEnd", 240),
        )
        logins = 0
        for step, (password, call, height) in enumerate(steps):
            with self.subTest(step=step, call=call, password=password):
                if password is not None:
                    host.send(f"set PWD {password}")
                host.send(f"call {call}")
                if call == "AudioStart":
                    logins += 1
                    self.assertTrue(sim.wait_count("login", logins, 30))
                    if password == "wrong":
                        # Ended: the next start finds no session running.
                        self.assertTrue(self.wait_for_icon(host, RED))
                    else:
                        self.assertTrue(sim.wait_count("audio-request", 1, 30))
                shot = self.shot(host, f"step-{step}.png")
                self.assertEqual(picture_size(shot), (320, height))
        host.quit()

    def test_a_second_controls_start_is_refused_and_the_first_session_plays_on(self):
        sim = Simulator("--user", "viewer", "--password", "1234", "--hold", "--audio-port", "0",
                        "--audio-login", "challenge")
        self.sims.append(sim)
        audio = sim.wait_event(lambda l: l.get("event") == "audio", 60)
        reference = samples(decode_gsm(audio["path"]))
        env = {"PLATFORM_WAVE_OUT_FILE": os.path.join(self.work, "out.wav"),
               "PLATFORM_WAVE_IN_FILE": self.microphone}
        host = PageHost(self.registry, env, ("a", "b"))
        self.hosts.append(host)
        for name in ("a", "b"):
            host.send(f"{name}: size 320 240")
            for key, value in (("IP", "127.0.0.1"), ("Port", sim.port), ("UID", "viewer"),
                               ("PWD", "1234"), ("ID", 0), ("AudioPort", audio["port"])):
                host.send(f"{name}: set {key} {value}")
        # The process's first session empties the queue at its first returned buffer; the
        # second is compared sample by sample.
        host.send("a: call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        self.first_buffer_returned(host, "a: wait 200", "a: wait 300")
        host.send("a: call AudioEnd")
        host.send("a: call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 2, 30))
        host.send("a: wait 1000")
        host.send("b: call AudioStart")
        host.send("b: wait 1000")
        b_shot = os.path.join(self.work, "b.png")
        host.send(f"b: screenshot {b_shot}")
        self.assertEqual(picture_size(b_shot), (320, 240), "b grew a strip")
        self.assertEqual(len(sim.events("audio-connect")), 2, "b connected")
        host.send("b: call AudioEnd")
        # a's sound goes on after b came and went: another second of it is played.
        out = os.path.join(self.work, "out-2.wav")
        before = len(played_samples(out))
        host.pump_until(lambda _: len(played_samples(out)) >= before + 8000, 30, "a: wait 200")
        a_shot = os.path.join(self.work, "a.png")
        host.send(f"a: screenshot {a_shot}")
        self.assertEqual(picture_size(a_shot), (320, 272))
        self.assertIn(GREEN, icon_colours(a_shot))
        self.assertEqual([l for l in sim.events("audio-disconnect") if l["session"] == 2], [],
                         "a's session ended early")
        host.send("a: call AudioEnd")
        host.quit()
        played = played_samples(out)
        self.assertGreaterEqual(len(played), before + 8000, "a's sound stopped after b left")
        compared = min(len(played), len(reference))
        mismatch = next((i for i in range(compared) if played[i] != reference[i]), None)
        self.assertIsNone(mismatch, f"first different sample {mismatch}")

    def test_a_playback_thread_that_cannot_start_shows_its_box_and_the_session_goes_on(self):
        # The process's first thread start fails: the playback thread's.
        sim, host, _ = self.start("--audio-login", "accept",
                                  env={"PLATFORM_WIN_THREAD_FAIL_START": "1"})
        host.send("call AudioStart")
        box = host.pump_until(lambda l: "messagebox" in l)
        self.assertIsNotNone(box, host.lines.seen)
        self.assertEqual(box["messagebox"]["text"], "CreateThread fail")
        # The rest of the session runs: connected, the microphone sent; nothing played.
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        host.send("wait 1500")
        self.assertIn(GREEN, icon_colours(self.shot(host, "no-playback.png")))
        host.send("call AudioEnd")
        end = sim.wait_event(lambda l: l.get("event") == "audio-disconnect", 15)
        self.assertIsNotNone(end)
        self.assertGreater(end["upload_bytes"], 0)
        self.assertFalse(os.path.exists(os.path.join(self.work, "out.wav")))
        # The next session's thread starts: no box, and its sound is played.
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 2, 30))
        host.send("wait 1500")
        host.send("call AudioEnd")
        host.quit()
        self.assertEqual(sum(1 for l in host.lines.seen if "messagebox" in l), 1)
        self.assertTrue(os.path.exists(os.path.join(self.work, "out.wav")))

    def test_end_and_quit_are_prompt_while_the_dvr_is_silent_or_not_reading(self):
        for mode in ("silent", "not-reading"):
            with self.subTest(mode=mode):
                login = "silent" if mode == "silent" else "accept"
                sim, host, _ = self.start("--audio-login", login)
                if mode == "not-reading":
                    sim.command("not-reading")
                host.send("call AudioStart")
                self.assertTrue(sim.wait_count("audio-connect", 1, 15))
                host.send("wait 1000")
                self.assertLess(host.timed("call AudioEnd"), 2.0)
                host.send("call AudioStart")
                self.assertTrue(sim.wait_count("audio-connect", 2, 15))
                self.assertLess(host.quit(), 2.0 + 1.0)

    def test_a_flooding_dvr_is_played_from_a_bounded_queue_and_the_rest_dropped_and_counted(self):
        # The manual clock: the output plays only as the test moves it, so what plays once the
        # flood is over is exactly what waited, at the output and in the received queue.
        errors = os.path.join(self.registry, "controlhost-sound.err")
        errors_at = os.path.getsize(errors) if os.path.exists(errors) else 0
        sim, host, audio = self.start("--audio-login", "accept", options=("--manual-clock",))
        # The process's first session: its first returned buffer empties the queue, which
        # later sessions keep.
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        self.first_buffer_returned(host, "tick 500")
        host.send("call AudioEnd")
        sim.command("audio-flood")
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 2, 30))
        host.send("wait 2000")
        self.assertLess(host.timed("wait 10"), 3.0, "the container is slow to answer")
        self.assertIn(GREEN, icon_colours(self.shot(host, "flooded.png")))
        sim.command("audio-quiet")
        flood = sim.wait_event(lambda l: l.get("event") == "audio-sent", 15)
        self.assertIsNotNone(flood)
        self.assertEqual(flood["mode"], "flood")
        # More than ten minutes of sound at the DVR's rate.
        self.assertGreater(flood["bytes"], 1 << 20)
        # Whatever is still in the sockets is read before the clock moves.
        deadline = time.monotonic() + 30
        while bytes_in_flight(audio["port"]) and time.monotonic() < deadline:
            host.send("wait 100")
        self.assertEqual(bytes_in_flight(audio["port"]), 0)
        host.send("wait 100")
        for _ in range(40):
            host.send("tick 500")
            host.send("wait 20")
        played = len(played_samples(os.path.join(self.work, "out-2.wav")))
        host.send("call AudioEnd")
        host.quit()
        # At most the one buffer at the output (4096 bytes of GSM, 2.52 s) and the received
        # queue (3 s): the first buffers written, one per chunk, waited for hours.
        self.assertLessEqual(played, 6 * 8000)
        # The newest of the flood was kept and played after it: the queue's last two chunks
        # (4096 bytes) at least.
        self.assertGreaterEqual(played, 2 * 8000)
        with open(errors, "rb") as f:
            f.seek(errors_at)
            logged = f.read().decode("utf-8", "replace")
        dropped = [l for l in logged.splitlines() if "sound were dropped" in l]
        self.assertEqual(len(dropped), 1, logged[-2000:])
        # Everything but the few seconds played was dropped, and counted.
        count = int(dropped[0].split("Kavrin: ")[1].split()[0])
        self.assertGreater(count, flood["bytes"] - 6 * 1625 - 2 * 4096)
        self.assertLessEqual(count, flood["bytes"])

    def test_unreachable_port_tries_thirty_times_then_ends(self):
        listener = __import__("socket").socket()
        listener.bind(("127.0.0.1", 0))
        closed_port = listener.getsockname()[1]
        listener.close()
        sim, host, _ = self.start(options=("--manual-clock",), audio_port=closed_port)
        host.send("call AudioStart")
        # Each tick ends one 500 ms pause between tries; more ticks than tries are harmless.
        ended = False
        for round in range(12):
            for _ in range(10):
                host.send("tick 500")
                host.send("wait 40")
            if RED in icon_colours(self.shot(host, f"unreachable-{round}.png")):
                ended = True
                break
        self.assertTrue(ended)
        host.quit()

    def test_a_dvr_that_hangs_up_is_tried_thirty_times_more_then_the_session_ends(self):
        sim, host, _ = self.start("--audio-login", "hang-up", options=("--manual-clock",))
        host.send("call AudioStart")

        def connections():
            sim.lines.drain()
            return sum(1 for l in sim.lines.seen if l.get("event") == "audio-connect")

        # Each tick ends one 200 ms pause after a lost login; a tick that comes before the
        # pause began is lost, so there are more ticks than pauses.
        for _ in range(150):
            if connections() >= 31:
                break
            host.send("tick 200")
            host.send("wait 30")
        self.assertEqual(connections(), 31, "the first connection and thirty tries")
        for _ in range(5):
            host.send("tick 500")
            host.send("wait 30")
        self.assertEqual(connections(), 31, "tried again after the thirtieth try")
        self.assertIn(RED, icon_colours(self.shot(host, "hung-up.png")))
        self.assertLess(host.quit(), 3.0)

    def test_a_stalled_then_resumed_dvr_gets_the_upload_in_step_with_the_microphone(self):
        # A 30 s sweep whose pitch rises with time, so that every 256 ms capture buffer
        # (2048 samples) can be told apart from its neighbours by its content.
        sweep = os.path.join(self.work, "long-sweep.wav")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i",
                                 "aevalsrc=0.4*sin(2*PI*(300+25*t)*t):s=8000:d=30",
                                 "-ac", "1", "-c:a", "pcm_s16le", sweep], check=True, timeout=60)
        with open(sweep, "rb") as f:
            source = samples(wave_data(f.read()))
        sim, host, _ = self.start("--audio-login", "accept", "--audio-receive-buffer", "2048",
                                  microphone=False, env={"PLATFORM_WAVE_IN_FILE": sweep})
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", 1, 30))
        host.send("wait 2000")
        sim.command("not-reading")
        host.send(f"wait {STALL_MS}")
        sim.command("reading")
        host.send("wait 3000")
        host.send("call AudioEnd")
        end = sim.wait_event(lambda l: l.get("event") == "audio-disconnect", 15)
        host.quit()
        self.assertIsNotNone(end)
        self.assertTrue(end["path"], "nothing was uploaded")
        uploaded = samples(decode_gsm(end["path"]))
        # Each 2048 samples of the decoded upload is one capture buffer of the sweep: the one
        # it matches best, later than the one before (a full queue may drop whole buffers). A
        # buffer short by 128 samples (16 ms) would shift every later one off all of them.
        buffer = 2048
        step = 4  # every 4th sample is enough to tell the buffers apart

        def likeness(a, b):
            dot = sum(a[i] * b[i] for i in range(0, buffer, step))
            norm = (sum(a[i] * a[i] for i in range(0, buffer, step)) *
                    sum(b[i] * b[i] for i in range(0, buffer, step))) ** 0.5
            return dot / norm if norm else 0.0

        matched = []
        for segment in range(len(uploaded) // buffer):
            piece = uploaded[segment * buffer:(segment + 1) * buffer]
            first = matched[-1] + 1 if matched else 0
            candidates = range(first, min(first + 80, len(source) // buffer))
            self.assertTrue(candidates, f"more buffers sent than captured: {matched}")
            best = max(candidates, key=lambda k: likeness(piece, source[k * buffer:]))
            score = likeness(piece, source[best * buffer:])
            self.assertGreater(score, 0.8, f"buffer {segment} matches no capture buffer ({best})")
            matched.append(best)
        self.assertEqual(matched[0], 0)
        # Capture went on through the stall, and what it took reached the DVR after it.
        self.assertGreater(matched[-1] * buffer / 8000, 2 + STALL_MS / 1000 + 1.5, matched)

    # --- the record setup dialog ---

    def open_setup(self, host):
        """Calls SetupRec, whose modal loop then runs the lines that follow; the open line."""
        count = len(host.lines.seen)
        host.process.stdin.write("call SetupRec\n")
        host.process.stdin.flush()
        opened = host.lines.wait_for(
            lambda l: l.get("dialog", {}).get("event") == "open"
            and any(x is l for x in host.lines.seen[count:]), 20)
        self.assertIsNotNone(opened, host.lines.seen)
        self.assertIn("dialog-wait", host.send('dialog-wait "Record Setup" 5000'))
        return opened

    def close_setup(self, host, line):
        """Closes the dialog with `line`; the result SetupRec's call returns with."""
        count = len(host.lines.seen)
        host.process.stdin.write(line + "\n")
        host.process.stdin.flush()
        closed = host.lines.wait_for(
            lambda l: l.get("dialog", {}).get("event") == "close"
            and any(x is l for x in host.lines.seen[count:]), 20)
        self.assertIsNotNone(closed, host.lines.seen)
        answer = host.lines.wait_for(
            lambda l: l.get("call") == "SetupRec" and any(x is l for x in host.lines.seen[count:]),
            20)
        self.assertIsNotNone(answer, host.lines.seen)

    def uploaded_bytes(self, sim, host, session):
        """Runs one audio session for a while; the bytes the DVR received from it."""
        host.send("call AudioStart")
        self.assertTrue(sim.wait_count("audio-request", session, 30))
        host.send("wait 1500")
        host.send("call AudioEnd")
        end = sim.wait_event(lambda l: l.get("event") == "audio-disconnect"
                             and l.get("session") == session, 15)
        self.assertIsNotNone(end)
        return end["upload_bytes"]

    def test_setup_dialog_lists_the_device_and_stores_the_microphone_switch_on_ok_only(self):
        sim, host, _ = self.start("--audio-login", "accept")
        opened = self.open_setup(host)
        controls = {c["id"]: c for c in opened["dialog"]["controls"]}
        self.assertEqual(opened["dialog"]["caption"], "Record Setup")
        self.assertEqual(controls[208]["class"], "COMBOBOX")
        # The one input device, selected.
        self.assertEqual(controls[208]["text"], "Microphone (WAV file)")
        self.assertEqual(host.send("dialog-select 208 0"),
                         {"dialog-select": 208, "index": 0, "text": "Microphone (WAV file)"})
        self.assertIn("error", host.send("dialog-select 208 1"))
        # Grey paint, icon 209 at the left, the microphone button green (on).
        shot = os.path.join(self.work, "setup-on.png")
        self.assertIn("screenshot", host.send(f"screenshot {shot} dialog"))
        width, height = picture_size(shot)
        everything = colours(shot, f"{width}:{height}:0:0")
        self.assertIn(bytes((0xCC, 0xCC, 0xCC)), everything)
        self.assertIn(bytes((150, 150, 150)), colours(shot, f"{width // 4}:{height}:0:0"))
        self.assertIn(GREEN, everything)
        self.assertNotIn(RED, everything)
        # The switch goes off; the button shows the struck-through microphone.
        host.send("dialog-press 213")
        shot = os.path.join(self.work, "setup-off.png")
        host.send(f"screenshot {shot} dialog")
        everything = colours(shot, f"{width}:{height}:0:0")
        self.assertIn(RED, everything)
        self.assertNotIn(GREEN, everything)
        self.close_setup(host, "dialog-press 1")
        self.assertEqual(self.uploaded_bytes(sim, host, 1), 0, "the microphone was off")
        # Switched on but cancelled (Escape, then the close box): still off.
        for cancel in ("key escape dialog", "dialog-close"):
            self.open_setup(host)
            host.send("dialog-press 213")
            self.close_setup(host, cancel)
        self.assertEqual(self.uploaded_bytes(sim, host, 2), 0, "a cancelled switch applied")
        self.open_setup(host)
        host.send("dialog-press 213")
        self.close_setup(host, "dialog-press 1")
        self.assertGreater(self.uploaded_bytes(sim, host, 3), 0, "the microphone stayed off")
        host.quit()

    def test_setup_dialog_without_input_devices_lists_nothing(self):
        sim, host, _ = self.start("--audio-login", "accept", microphone=False,
                                  env={"SDL_AUDIODRIVER": "no-such-driver"})
        opened = self.open_setup(host)
        controls = {c["id"]: c for c in opened["dialog"]["controls"]}
        self.assertEqual(controls[208]["text"], "")
        self.assertIn("error", host.send("dialog-select 208 0"))
        self.close_setup(host, "dialog-press 1")
        host.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
