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


if __name__ == "__main__":
    unittest.main(verbosity=2)
