#!/usr/bin/python3
"""The pull DVR simulator as a peer: its login computation, its clips and its replies."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTBED = os.path.dirname(HERE)
sys.path.insert(0, TESTBED)
import pull_dvr_sim  # noqa: E402

CLIP_DIR = os.environ.get("PULL_DVR_CLIP_DIR",
                          os.path.join(tempfile.gettempdir(), "pull-dvr-clips"))


def receive_exactly(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise ConnectionError("closed after %d bytes" % len(data))
        data += piece
    return data


class PullDvrSim(unittest.TestCase):
    def test_login_answer_of_a_known_challenge(self):
        answer = pull_dvr_sim.login_answer("admin", "1234", bytes(range(124)))
        self.assertEqual(answer.hex(), "41444d4232505c50545054502122232404000400")

    def test_clip_frames_start_at_vop_codes_with_the_vol_first(self):
        for codec in ("mpeg4", "libxvid"):
            with self.subTest(codec=codec):
                path = pull_dvr_sim.make_clip(CLIP_DIR, "320x240", codec, 10)
                with open(path, "rb") as f:
                    frames = pull_dvr_sim.split_frames(f.read())
                self.assertEqual(len(frames), 10)
                self.assertTrue(frames[0].startswith(b"\x00\x00\x01"))
                self.assertIn(b"\x00\x00\x01\x20", frames[0][:64])  # the VOL
                for frame in frames[1:]:
                    self.assertTrue(frame.startswith(b"\x00\x00\x01\xb6"))
                probe = subprocess.run(
                    ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                     "-show_entries", "stream=nb_read_frames,width,height", "-of", "json", path],
                    check=True, capture_output=True, text=True).stdout
                stream = json.loads(probe)["streams"][0]
                self.assertEqual((stream["width"], stream["height"]), (320, 240))
                self.assertEqual(int(stream["nb_read_frames"]), 10)

    def test_serves_a_counted_number_of_pictures_then_holds(self):
        process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(TESTBED, "pull_dvr_sim.py"), "--port", "0",
             "--clip-dir", CLIP_DIR, "--login", "challenge", "--user", "u", "--password", "p",
             "--hold", "--pace", "none"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = None
            for _ in range(5):
                line = process.stdout.readline()
                if line.startswith("READY"):
                    port = int(line.rsplit(":", 1)[1])
                    break
            self.assertIsNotNone(port)
            conn = socket.create_connection(("127.0.0.1", port), timeout=10)
            challenge = receive_exactly(conn, 130)
            self.assertEqual(challenge[:4], b"0301")
            conn.sendall(b"0001" + pull_dvr_sim.login_answer("u", "p", challenge[4:128]))
            self.assertEqual(receive_exactly(conn, 4), b"0200")
            process.stdin.write("serve 2\n")
            process.stdin.flush()
            time.sleep(0.3)
            for _ in range(2):
                conn.sendall(b"01103\r\n\r\n")
                header = receive_exactly(conn, 8)
                self.assertEqual(header[:4], b"0701")
                body = receive_exactly(conn, int.from_bytes(header[4:], "little"))
                self.assertTrue(body.startswith(b"\x00\x00\x01"))
            conn.sendall(b"01103\r\n\r\n")
            self.assertEqual(receive_exactly(conn, 4), b"0000")
            conn.sendall(b"00103a")
            self.assertEqual(receive_exactly(conn, 7), b"2099\x00\x00\x00")
            conn.close()
        finally:
            process.terminate()
            process.wait(5)

    def start_with_audio(self, audio_login, upload_dir):
        process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(TESTBED, "pull_dvr_sim.py"), "--port", "0",
             "--clip-dir", CLIP_DIR, "--login", "accept", "--audio-port", "0",
             "--audio-login", audio_login, "--upload-dir", upload_dir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        audio = None
        for _ in range(5):
            line = process.stdout.readline()
            if line.startswith("READY"):
                break
            event = json.loads(line)
            if event.get("event") == "audio":
                audio = event
        self.assertIsNotNone(audio)
        return process, audio

    def wait_event(self, process, name):
        for line in process.stdout:
            if line.startswith("{") and json.loads(line).get("event") == name:
                return json.loads(line)
        self.fail("no %s event" % name)

    def test_audio_port_streams_the_sweep_and_stores_the_upload(self):
        with tempfile.TemporaryDirectory() as upload_dir:
            process, audio = self.start_with_audio("accept", upload_dir)
            try:
                with open(audio["path"], "rb") as f:
                    sound = pull_dvr_sim.wave_data(f.read())
                self.assertEqual(len(sound) % 65, 0)
                conn = socket.create_connection(("127.0.0.1", audio["port"]), timeout=10)
                self.assertEqual(receive_exactly(conn, 4), b"0200")
                upload = sound[:650]
                conn.sendall(b"01100\r\n\r\n" + upload[:100])
                conn.sendall(upload[100:])
                # Half a second of sound: the sweep from its start.
                self.assertEqual(receive_exactly(conn, 800), sound[:800])
                conn.close()
                done = self.wait_event(process, "audio-disconnect")
                self.assertEqual(done["upload_bytes"], 650)
                decoded = subprocess.run(
                    ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-c:a",
                     "libgsm_ms", "-i", done["path"], "-f", "s16le", "-"],
                    check=True, capture_output=True).stdout
                self.assertEqual(len(decoded), 10 * 320 * 2)
                with open(done["path"], "rb") as f:
                    self.assertEqual(pull_dvr_sim.wave_data(f.read()), upload)
            finally:
                process.terminate()
                process.wait(5)

    def test_audio_port_floods_then_goes_quiet_then_sweeps_again(self):
        with tempfile.TemporaryDirectory() as upload_dir:
            process, audio = self.start_with_audio("accept", upload_dir)

            def command(line, answer="command"):
                """Sends a command; the line it is answered by (the sender's report of a
                change may come before or after the command's own line)."""
                process.stdin.write(line + "\n")
                process.stdin.flush()
                return self.wait_event(process, answer)

            try:
                with open(audio["path"], "rb") as f:
                    sound = pull_dvr_sim.wave_data(f.read())
                self.assertEqual(command("audio-flood")["command"], "audio-flood")
                conn = socket.create_connection(("127.0.0.1", audio["port"]), timeout=10)
                self.assertEqual(receive_exactly(conn, 4), b"0200")
                conn.sendall(b"01100\r\n\r\n")
                # Far faster than the sweep's 1625 bytes a second, and not the sweep.
                flooded = receive_exactly(conn, 4 << 20)
                self.assertNotEqual(flooded[:800], sound[:800])
                sent = command("audio-quiet", "audio-sent")
                self.assertEqual(sent["mode"], "flood")
                receive_exactly(conn, sent["bytes"] - len(flooded))
                conn.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    conn.recv(1)
                conn.settimeout(10)
                self.assertEqual(command("audio-sweep", "audio-sent"),
                                 {"event": "audio-sent", "mode": "quiet", "bytes": 0})
                self.assertEqual(receive_exactly(conn, 800), sound[:800])
                conn.close()
            finally:
                process.terminate()
                process.wait(5)

    def test_audio_port_busy(self):
        with tempfile.TemporaryDirectory() as upload_dir:
            process, audio = self.start_with_audio("busy", upload_dir)
            try:
                conn = socket.create_connection(("127.0.0.1", audio["port"]), timeout=10)
                self.assertEqual(receive_exactly(conn, 4), b"1103")
                self.assertEqual(conn.recv(16), b"")
                conn.close()
            finally:
                process.terminate()
                process.wait(5)


    def test_audio_port_hang_up_closes_every_connection_before_a_verdict(self):
        with tempfile.TemporaryDirectory() as upload_dir:
            process, audio = self.start_with_audio("hang-up", upload_dir)
            try:
                for _ in range(2):
                    conn = socket.create_connection(("127.0.0.1", audio["port"]), timeout=10)
                    self.assertEqual(conn.recv(16), b"")
                    conn.close()
                    self.assertEqual(self.wait_event(process, "login")["result"], "hung-up")
            finally:
                process.terminate()
                process.wait(5)

if __name__ == "__main__":
    unittest.main(verbosity=2)
