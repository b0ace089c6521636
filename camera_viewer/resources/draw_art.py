#!/usr/bin/env python3
"""Draws the side panel's pictures as small PNG files (run once; the PNGs are committed).

Every picture is drawn here from simple shapes; nothing is copied from elsewhere.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from png_art import write_png  # noqa: E402


def canvas(width, height, fill=(0, 0, 0, 0)):
    return [[fill for _ in range(width)] for _ in range(height)]


def rect(pixels, left, top, right, bottom, color):
    for y in range(max(0, top), min(len(pixels), bottom)):
        for x in range(max(0, left), min(len(pixels[0]), right)):
            pixels[y][x] = color


def menu_icon():  # 218: three bars on a rounded dark tile, 32 x 32
    p = canvas(32, 32)
    rect(p, 2, 2, 30, 30, (40, 60, 90, 255))
    for corner_x, corner_y in ((2, 2), (29, 2), (2, 29), (29, 29)):
        p[corner_y][corner_x] = (0, 0, 0, 0)
    for top in (9, 15, 21):
        rect(p, 8, top, 24, top + 3, (235, 240, 250, 255))
    return 32, 32, p


def speaker(p, color):
    rect(p, 2, 6, 5, 10, color)
    for i in range(4):
        rect(p, 5 + i, 5 - i, 6 + i, 11 + i, color)


def mute_picture(p, top):
    """The mute box's pictures sit in rows top..top+15 of their 32 x 32 icon, so an 18-pixel
    high check box, which shows the icon's middle rows, shows them whole."""
    sub = canvas(16, 16)
    speaker(sub, (30, 30, 30, 255))
    for y in range(16):
        for x in range(16):
            p[top + y][x] = sub[y][x]


def mute_on_icon():  # 209: speaker with a red cross, 32 x 32
    p = canvas(32, 32)
    mute_picture(p, 8)
    for i in range(6):
        p[8 + 5 + i][10 + i] = (210, 30, 30, 255)
        p[8 + 10 - i][10 + i] = (210, 30, 30, 255)
    return 32, 32, p


def mute_off_icon():  # 206: speaker with two sound waves, 32 x 32
    p = canvas(32, 32)
    mute_picture(p, 8)
    for y in range(5, 11):
        p[8 + y][11] = (30, 120, 30, 255)
    for y in range(3, 13):
        p[8 + y][14] = (30, 120, 30, 255)
    return 32, 32, p


def control_icon():  # 1: the control's own icon, a camera on a blue tile, 32 x 32
    p = canvas(32, 32)
    rect(p, 1, 1, 31, 31, (30, 90, 170, 255))
    for corner_x, corner_y in ((1, 1), (30, 1), (1, 30), (30, 30)):
        p[corner_y][corner_x] = (0, 0, 0, 0)
    rect(p, 6, 11, 22, 23, (240, 240, 245, 255))       # body
    for step in range(5):                              # lens hood
        rect(p, 22, 13 - step // 2, 23 + step, 21 + step // 2, (240, 240, 245, 255))
    rect(p, 9, 14, 15, 20, (30, 90, 170, 255))         # lens
    rect(p, 11, 16, 13, 18, (250, 200, 60, 255))
    return 32, 32, p


def button(face_top, face_bottom):  # 232 / 234: 65 x 29 face, black corners (transparent)
    width, height = 65, 29
    p = canvas(width, height, (0, 0, 0, 255))
    for y in range(1, height - 1):
        t = y / (height - 1)
        color = tuple(int(face_top[i] + (face_bottom[i] - face_top[i]) * t) for i in range(3))
        rect(p, 1, y, width - 1, y + 1, color + (255,))
    rect(p, 2, 0, width - 2, 1, (90, 90, 110, 255))
    rect(p, 2, height - 1, width - 2, height, (60, 60, 80, 255))
    rect(p, 0, 2, 1, height - 2, (90, 90, 110, 255))
    rect(p, width - 1, 2, width, height - 2, (60, 60, 80, 255))
    return width, height, p


def channel():  # 214: slider channel, 90 x 18
    p = canvas(90, 18, (255, 255, 255, 255))
    rect(p, 4, 7, 86, 11, (150, 160, 175, 255))
    rect(p, 4, 7, 86, 8, (110, 120, 135, 255))
    return 90, 18, p


def thumb():  # 216: three frames 8 x 16 (normal, hovered, pressed)
    p = canvas(24, 16)
    for frame, color in enumerate(((70, 90, 130), (90, 120, 180), (40, 60, 100))):
        rect(p, frame * 8 + 1, 1, frame * 8 + 7, 15, color + (255,))
        rect(p, frame * 8 + 2, 2, frame * 8 + 6, 3, (220, 225, 235, 255))
    return 24, 16, p


def pan_cursor():  # 245: four arrows around a dot, 32 x 32, hot spot in the middle
    p = canvas(32, 32)
    black, white = (0, 0, 0, 255), (255, 255, 255, 255)
    for outline, color, grow in ((True, black, 1), (False, white, 0)):
        rect(p, 15 - grow, 6 - grow, 17 + grow, 26 + grow, color)   # vertical bar
        rect(p, 6 - grow, 15 - grow, 26 + grow, 17 + grow, color)   # horizontal bar
        for step in range(5):  # the four arrow heads
            half = step + grow
            rect(p, 16 - half, 2 + step, 16 + half, 3 + step, color)
            rect(p, 16 - half, 29 - step, 16 + half, 30 - step, color)
            rect(p, 2 + step, 16 - half, 3 + step, 16 + half, color)
            rect(p, 29 - step, 16 - half, 30 - step, 16 + half, color)
    rect(p, 14, 14, 18, 18, black)
    return 32, 32, p


def toolbox_bitmap():  # 1: the control's toolbox picture, a small camera on grey, 16 x 15
    p = canvas(16, 15, (192, 192, 192, 255))
    body = (40, 60, 90, 255)
    rect(p, 2, 4, 12, 10, body)      # camera body
    rect(p, 12, 5, 15, 9, body)      # lens hood
    rect(p, 4, 5, 8, 9, (235, 240, 250, 255))  # lens
    rect(p, 5, 6, 7, 8, (90, 140, 220, 255))
    rect(p, 10, 5, 11, 6, (210, 40, 40, 255))  # lamp
    rect(p, 6, 10, 8, 12, body)      # stand
    rect(p, 3, 12, 11, 13, body)
    return 16, 15, p


PICTURES = {
    "bitmap_1_toolbox.png": toolbox_bitmap,
    "icon_1_control.png": control_icon,
    "icon_218_menu.png": menu_icon,
    "icon_209_mute_on.png": mute_on_icon,
    "icon_206_mute_off.png": mute_off_icon,
    "bitmap_232_button.png": lambda: button((210, 215, 225), (160, 170, 185)),
    "bitmap_234_button_hot.png": lambda: button((235, 240, 250), (180, 195, 220)),
    "bitmap_214_channel.png": channel,
    "bitmap_216_thumb.png": thumb,
    "cursor_245_pan.png": pan_cursor,
}

if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    for name, draw in PICTURES.items():
        write_png(out / name, draw()[2])
