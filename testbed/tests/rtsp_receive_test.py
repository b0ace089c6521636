#!/usr/bin/python3
"""End-to-end tests of the RTSP library: rtsp-receive plays the test camera (a real RTSP
server) and what it wrote is compared with the camera's clips.

Run one group: rtsp_receive_test.py Codecs (or Transports, Multicast, Authentication, Camera).
The multicast group re-runs itself inside a private network namespace (needs root).
"""

import concurrent.futures
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testcam  # noqa: E402

SECONDS = 2.5
# Frames that must arrive at least: the first second may go to start-up.
MIN_FRAMES = int((SECONDS - 1) * testcam.FRAME_RATE)
VIDEO_CODEC_NAMES = {"h264": "H264", "h264-sdp": "H264", "mpeg4": "MP4V-ES", "mjpeg": "JPEG"}
AUDIO_CODEC_NAMES = {"pcmu": "PCMU", "g726": "G726-32"}
AUDIO_BYTES_PER_SECOND = {"pcmu": 8000, "g726": 4000}
PARALLEL = 3


class ReceiveCase(unittest.TestCase):
    camera = None
    camera_options = {}

    @classmethod
    def setUpClass(cls):
        cls.camera = testcam.TestCamera(**cls.camera_options)

    @classmethod
    def tearDownClass(cls):
        cls.camera.stop()

    def run_table(self, cases, play):
        """Plays every case (a few at a time) and checks each in its own subTest."""
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            futures = [(case, pool.submit(play, case)) for case in cases]
            for case, future in futures:
                with self.subTest(case=case):
                    reception = future.result()
                    self.check_reception(case, reception)
                    self.check_transport(reception.mount, reception.transport)

    def check_transport(self, mount, transport):
        """The camera saw every SETUP of the mount ask for the transport, through the tunnel
        exactly when HTTP was asked for."""
        pattern = re.escape("%s/%s/" % (self.camera.url, mount)) + r"stream=\d+"
        setups = [r for r in self.camera.requests()
                  if r["method"] == "SETUP" and re.fullmatch(pattern, r["url"] or "")]
        self.assertTrue(setups, "no SETUP for " + mount)
        marker = {"udp": "client_port=", "tcp": "interleaved=", "http": "interleaved=",
                  "multicast": "multicast"}[transport]
        for request in setups:
            self.assertIn(marker, request["transport"] or "")
            self.assertEqual(request["tunnel"], transport == "http")

    def play_mount(self, case):
        video, size, audio, transport = case
        mount = "/".join(p for p in (video, size, audio) if p)
        reception = testcam.receive("%s/%s" % (self.camera.url, mount), transport,
                                    seconds=SECONDS)
        reception.mount, reception.transport = mount, transport
        return reception

    def check_reception(self, case, reception):
        video, size, audio = case[:3]
        self.assertEqual(reception.returncode, 0, reception.stderr[-2000:])
        expected = 2 if audio else 1
        self.assertEqual(len(reception.records), expected, reception.stdout)
        record = reception.records[0]
        self.assertEqual(record["codec"], VIDEO_CODEC_NAMES[video])
        self.assertEqual(record["lost_packets"], 0)
        self.assertGreaterEqual(record["frames"], MIN_FRAMES)
        self.assertEqual(record["truncated_bytes"], 0)
        received = reception.path(0)
        if video.startswith("h264"):
            self.check_h264(received, video, size)
        elif video == "mpeg4":
            self.check_mpeg4(received, size)
        else:
            self.check_jpeg(received, size, record["frames"])
        if audio:
            record = reception.records[1]
            self.assertEqual(record["codec"], AUDIO_CODEC_NAMES[audio])
            self.assertEqual(record["lost_packets"], 0)
            self.check_audio(reception.path(1), audio)

    def check_h264(self, received_path, video, size):
        received = testcam.h264_units(testcam.read(received_path))
        reference = testcam.h264_units(testcam.read(testcam.reference_video(video, size)))
        slices = [u for t, u in received if t in (1, 5)]
        reference_slices = [u for t, u in reference if t in (1, 5)]
        self.assertGreaterEqual(len(slices), MIN_FRAMES)
        # Every picture arrived whole and in order, from the clip's first on.
        if slices != reference_slices[:len(slices)]:
            first = next(i for i, (a, b) in enumerate(zip(slices, reference_slices)) if a != b)
            where = [reference_slices.index(s) if s in reference_slices else None
                     for s in slices[first:first + 3]]
            self.fail("slice %d of %d differs from the clip's (%d bytes, clip %d bytes); "
                      "it and the next are the clip's %s (%s)" %
                      (first, len(slices), len(slices[first]), len(reference_slices[first]),
                       where, received_path))
        # The parameter sets (from the SDP or in band) are the clip's, before the first slice.
        first_slice = next(i for i, (t, _) in enumerate(received) if t in (1, 5))
        self.assertEqual({u for t, u in received[:first_slice] if t in (7, 8)},
                         {u for t, u in reference if t in (7, 8)})

    def check_mpeg4(self, received_path, size):
        received = testcam.mpeg4_units(testcam.read(received_path))
        reference = testcam.mpeg4_units(testcam.read(testcam.reference_video("mpeg4", size)))
        vops = [u for code, u in received if code == 0xB6]
        reference_vops = [u for code, u in reference if code == 0xB6]
        self.assertGreaterEqual(len(vops), MIN_FRAMES)
        self.assertTrue(vops == reference_vops[:len(vops)], "VOPs differ from the clip's")
        vol = [u for code, u in received if 0x20 <= code <= 0x2F]
        reference_vol = [u for code, u in reference if 0x20 <= code <= 0x2F]
        self.assertTrue(vol and vol[0] == reference_vol[0], "VOL differs from the clip's")

    def check_jpeg(self, received_path, size, frames):
        clip = testcam.video_clip("mjpeg", size)
        psnrs = testcam.jpeg_picture_psnrs(received_path, clip, frames)
        self.assertEqual(len(psnrs), frames)
        # The same coefficients decoded by the same decoder: equal, or all but equal.
        self.assertGreaterEqual(min(psnrs), 45.0)

    def check_audio(self, received_path, audio):
        received = testcam.read(received_path)
        reference = testcam.read(testcam.reference_audio(audio))
        self.assertGreaterEqual(len(received),
                                int((SECONDS - 1) * AUDIO_BYTES_PER_SECOND[audio]))
        self.assertTrue(received == reference[:len(received)],
                        "audio payload differs from the source's")


class Codecs(ReceiveCase):
    def test_every_codec_and_picture_size_over_tcp(self):
        cases = [(video, size, None, "tcp") for video in VIDEO_CODEC_NAMES
                 for size in testcam.clips.SIZES]
        self.run_table(cases, self.play_mount)


class Transports(ReceiveCase):
    def test_every_codec_with_sound_over_udp_tcp_and_http(self):
        cases = [("h264", "640x480", "pcmu", "udp"), ("h264-sdp", "320x240", "g726", "http"),
                 ("mpeg4", "640x480", "g726", "udp"), ("mpeg4", "320x240", "pcmu", "http"),
                 ("mjpeg", "320x240", "pcmu", "udp"), ("mjpeg", "640x480", "g726", "http"),
                 ("h264", "1280x720", "g726", "tcp"), ("mjpeg", "1280x720", None, "udp"),
                 ("h264", "320x240", None, "http")]
        self.run_table(cases, self.play_mount)


class Multicast(ReceiveCase):
    camera_options = {"extra": ("--multicast-iface", "lo")}

    def test_every_codec_with_sound_over_multicast(self):
        cases = [("h264", "640x480", "pcmu", "multicast"),
                 ("h264-sdp", "320x240", None, "multicast"),
                 ("mpeg4", "320x240", "g726", "multicast"),
                 ("mjpeg", "320x240", "pcmu", "multicast")]
        self.run_table(cases, self.play_mount)


class Authentication(ReceiveCase):
    user = "viewer"
    password = secrets.token_urlsafe(12)
    camera_options = {"user": user, "password": password}

    def play_with_credentials(self, case):
        auth, transport, password, size = case
        return testcam.receive("%s/%s/h264/%s" % (self.camera.url, auth, size), transport,
                               user=self.user, password=password, seconds=SECONDS)

    def requests_for(self, auth, size):
        mount = "/%s/h264/%s" % (auth, size)
        return [r for r in self.camera.requests() if mount in (r["url"] or "")]

    def test_every_scheme_and_challenge_form_is_answered(self):
        cases = [("basic", "udp"), ("digest", "tcp"), ("digest-qop", "http"),
                 ("digest-basic", "udp")]
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            futures = [(c, pool.submit(self.play_with_credentials,
                                       c + (self.password, "320x240"))) for c in cases]
            for (auth, transport), future in futures:
                with self.subTest(auth=auth, transport=transport):
                    reception = future.result()
                    self.check_reception(("h264", "320x240", None), reception)
                    self.check_transport("%s/h264/320x240" % auth, transport)
                    # Nothing secret on the tool's outputs.
                    self.assertNotIn(self.password, reception.stdout + reception.stderr)
                    requests = self.requests_for(auth, "320x240")
                    methods = [r["method"] for r in requests]
                    self.assertEqual(methods.count("DESCRIBE"), 2, methods)
                    answered = [r for r in requests if r["auth"]]
                    self.assertTrue(answered and all(r["auth_ok"] for r in answered),
                                    requests)
                    for method in ("SETUP", "PLAY"):
                        self.assertIn(method, [r["method"] for r in answered])
                    want = "Basic" if auth == "basic" else "Digest"
                    self.assertEqual({r["auth"] for r in answered}, {want})
                    for r in answered:
                        if want == "Digest":
                            digest = r["digest"]
                            # The viewer names uri "/" and counts every request as the
                            # first; the camera accepts both.
                            self.assertEqual(digest["uri"], "/")
                            if auth == "digest-qop":
                                self.assertEqual((digest["qop"], digest["opaque"],
                                                  digest["cnonce"], digest["nc"]),
                                                 ("auth", "echoed", "present", "00000001"))
                            else:
                                self.assertEqual((digest["qop"], digest["opaque"],
                                                  digest["cnonce"], digest["nc"]),
                                                 (None, None, None, None))

    def test_refused_credentials_fail_after_one_retry(self):
        cases = [("digest-qop", "tcp"), ("basic", "http")]
        for auth, transport in cases:
            with self.subTest(auth=auth, transport=transport):
                before = len(self.requests_for(auth, "640x480"))
                reception = self.play_with_credentials((auth, transport, "wrong-password",
                                                        "640x480"))
                self.assertEqual(reception.returncode, 3, reception.stderr[-2000:])
                self.assertEqual(reception.records, {})
                methods = [r["method"] for r in self.requests_for(auth, "640x480")[before:]
                           if r["method"] != "OPTIONS"]
                self.assertEqual(methods, ["DESCRIBE", "DESCRIBE"])
                self.assertNotIn("wrong-password", reception.stdout + reception.stderr)


class Camera(ReceiveCase):
    """What later tests rely on in the camera itself."""

    camera_options = {"extra": ("--stall-after", "1.0")}

    def test_stalled_stream_stops_while_the_session_stays(self):
        reception = testcam.receive(self.camera.url + "/h264/320x240", "tcp", seconds=3.0)
        self.assertEqual(reception.returncode, 0, reception.stderr[-2000:])
        frames = reception.records[0]["frames"]
        # About one second of pictures, not three; TEARDOWN still answered on the connection.
        self.assertGreater(frames, 10)
        self.assertLess(frames, 2 * testcam.FRAME_RATE)
        methods = [r["method"] for r in self.camera.requests()]
        self.assertEqual(methods[-1], "TEARDOWN")

    def test_request_log_names_transport_and_tunnel(self):
        reception = testcam.receive(self.camera.url + "/mjpeg/320x240", "http", seconds=1.0)
        self.assertEqual(reception.returncode, 0, reception.stderr[-2000:])
        setups = [r for r in self.camera.requests()
                  if r["method"] == "SETUP" and "/mjpeg/" in r["url"]]
        self.assertEqual(len(setups), 1)
        self.assertTrue(setups[0]["tunnel"])
        self.assertIn("RTP/AVP/TCP", setups[0]["transport"])

    def test_failures_of_describe_end_the_tool_with_its_status(self):
        listener, address = start_silent_listener()
        try:
            cases = [("unknown mount", self.camera.url + "/h265/320x240", 10),
                     ("camera that never answers", "rtsp://%s/h264/320x240" % address, 3)]
            for name, url, limit_s in cases:
                with self.subTest(name):
                    started = time.monotonic()
                    reception = testcam.receive(url, "tcp", seconds=1.0,
                                                extra=("--request-timeout", "1500"))
                    self.assertEqual(reception.returncode, 3, reception.stderr[-2000:])
                    self.assertEqual(reception.records, {})
                    self.assertLess(time.monotonic() - started, limit_s)
        finally:
            stop_process(listener)

    def test_silent_listener_accepts_and_never_answers(self):
        listener, address = start_silent_listener()
        try:
            host, port = address.split(":")
            with socket.create_connection((host, int(port)), timeout=2) as connection:
                connection.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                connection.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    connection.recv(100)
        finally:
            stop_process(listener)


def start_silent_listener():
    listener = subprocess.Popen([testcam.PYTHON, os.path.join(testcam.TESTBED,
                                                              "silent_listener.py")],
                                stdout=subprocess.PIPE, text=True)
    line = listener.stdout.readline()
    return listener, line.split()[-1]


def stop_process(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=5)
    if process.stdout:
        process.stdout.close()


@unittest.skipUnless(os.environ.get("TESTBED_SWEEP"), "set TESTBED_SWEEP=1 to play every mount")
class Sweep(ReceiveCase):
    """Every mount of the camera once, the transports taking turns (a few minutes; not in
    CI): rtsp_receive_test.py Sweep with TESTBED_SWEEP=1."""

    user = "viewer"
    password = secrets.token_urlsafe(12)
    camera_options = {"user": user, "password": password,
                      "extra": ("--multicast-iface", "lo")}

    def test_every_mount_plays(self):
        transports = ("udp", "tcp", "http", "multicast")
        cases = []
        for auth in (None,) + AUTH_MODES:
            for video in VIDEO_CODEC_NAMES:
                for size in testcam.clips.SIZES:
                    for audio in (None,) + tuple(AUDIO_CODEC_NAMES):
                        cases.append((video, size, audio, transports[len(cases) % 4], auth))
        self.run_table(cases, self.play_any)

    def play_any(self, case):
        video, size, audio, transport, auth = case
        mount = "/".join(p for p in (auth, video, size, audio) if p)
        credentials = {"user": self.user, "password": self.password} if auth else {}
        reception = testcam.receive("%s/%s" % (self.camera.url, mount), transport,
                                    seconds=SECONDS, **credentials)
        reception.mount, reception.transport = mount, transport
        return reception


AUTH_MODES = ("basic", "digest", "digest-qop", "digest-basic")


def run_in_network_namespace():
    """Re-runs this program in a private network namespace whose only interface is lo with
    a multicast route, so multicast stays on this host."""
    setup = ("ip link set lo up && ip link set lo multicast on && "
             "ip route add 224.0.0.0/4 dev lo && exec \"$0\" \"$@\"")
    env = dict(os.environ, TESTCAM_IN_NAMESPACE="1")
    command = ["unshare", "--net", "sh", "-c", setup, sys.executable] + sys.argv
    return subprocess.run(command, env=env, timeout=600).returncode


if __name__ == "__main__":
    if ({"Multicast", "Sweep"} & set(sys.argv[1:]) and
            not os.environ.get("TESTCAM_IN_NAMESPACE")):
        sys.exit(run_in_network_namespace())
    if "--make-clips" in sys.argv[1:]:
        testcam.make_clips()
        for video in ("h264", "mpeg4"):
            for size in testcam.clips.SIZES:
                testcam.reference_video(video, size)
        for audio in ("pcmu", "g726"):
            testcam.reference_audio(audio)
        sys.exit(0)
    unittest.main(verbosity=2)
