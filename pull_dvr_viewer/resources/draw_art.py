#!/usr/bin/env python3
"""Draws the pull DVR control's pictures as small PNG files (run once; the PNGs are committed).

Every picture is drawn here from simple shapes; nothing is copied from elsewhere.
"""
import struct
import zlib
from pathlib import Path

CLEAR = (0, 0, 0, 0)
INK = (40, 40, 40, 255)
GREY = (150, 150, 150, 255)
GREEN = (30, 160, 60, 255)
RED = (210, 30, 30, 255)
AMBER = (235, 160, 20, 255)
WHITE = (250, 250, 250, 255)


def png_bytes(width, height, pixels):
    """pixels: rows of (r, g, b, a), top row first; an RGBA PNG."""
    rows = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class Picture:
    def __init__(self, width, height, fill=CLEAR):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def box(self, left, top, right, bottom, color):
        for y in range(max(0, top), min(self.height, bottom)):
            for x in range(max(0, left), min(self.width, right)):
                self.rows[y][x] = color

    def line(self, x0, y0, x1, y1, color, thick=1):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            self.box(x, y, x + thick, y + thick, color)


def speaker(p, color, scale=1):
    """A speaker: a box and a widening cone, facing right."""
    p.box(4 * scale, 12 * scale, 10 * scale, 20 * scale, color)
    for i in range(8):
        p.box((10 + i) * scale, (12 - i) * scale, (11 + i) * scale, (20 + i) * scale, color)


def waves(p, color):
    for x, top, bottom in ((21, 12, 20), (25, 8, 24), (29, 5, 27)):
        p.box(x, top, x + 2, bottom, color)


def idle_icon():  # 204: a grey speaker, silent
    p = Picture(32, 32)
    speaker(p, GREY)
    return p


def connected_icon():  # 203: a green speaker with sound waves
    p = Picture(32, 32)
    speaker(p, GREEN)
    waves(p, GREEN)
    return p


def ended_icon():  # 202: a dark speaker crossed out in red
    p = Picture(32, 32)
    speaker(p, INK)
    p.line(20, 10, 29, 21, RED, 2)
    p.line(20, 21, 29, 10, RED, 2)
    return p


def busy_icon():  # 219: an amber speaker with a bar: taken by someone else
    p = Picture(32, 32)
    speaker(p, AMBER)
    p.box(21, 14, 31, 18, RED)
    return p


def microphone(p, color):
    p.box(12, 4, 20, 18, color)
    p.box(13, 3, 19, 4, color)
    p.box(8, 14, 10, 20, color)
    p.box(22, 14, 24, 20, color)
    p.box(8, 20, 24, 22, color)
    p.box(15, 22, 17, 27, color)
    p.box(10, 27, 22, 29, color)


def device_icon():  # 209: a grey microphone beside the device list
    p = Picture(32, 32)
    microphone(p, GREY)
    return p


def microphone_on_icon():  # 221: a green microphone
    p = Picture(32, 32)
    microphone(p, GREEN)
    return p


def microphone_off_icon():  # 222: a dark microphone struck through in red
    p = Picture(32, 32)
    microphone(p, INK)
    p.line(5, 27, 27, 5, RED, 2)
    return p


def toolbox_bitmap():  # 1: 16 x 15, a small monitor showing a camera picture with a speaker
    p = Picture(16, 15, (192, 192, 192, 255))
    p.box(1, 1, 15, 11, INK)
    p.box(2, 2, 14, 10, (40, 90, 160, 255))
    p.box(3, 6, 8, 10, GREEN)
    p.box(10, 3, 13, 5, WHITE)
    p.box(6, 11, 10, 13, INK)
    p.box(4, 13, 12, 14, INK)
    return p


PICTURES = {
    "bitmap_1_toolbox.png": toolbox_bitmap,
    "icon_202_audio_ended.png": ended_icon,
    "icon_203_audio_connected.png": connected_icon,
    "icon_204_audio_idle.png": idle_icon,
    "icon_209_input_device.png": device_icon,
    "icon_219_audio_busy.png": busy_icon,
    "icon_221_microphone_on.png": microphone_on_icon,
    "icon_222_microphone_off.png": microphone_off_icon,
}

if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    for name, draw in PICTURES.items():
        picture = draw()
        (here / name).write_bytes(png_bytes(picture.width, picture.height, picture.rows))
