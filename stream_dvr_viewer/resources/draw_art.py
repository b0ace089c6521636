#!/usr/bin/env python3
"""Draws the control's pictures from simple shapes (run once; the PNGs are committed): its icon,
icon_1_control.png (32 x 32), a recorder box with a lit lamp and a lens on a dark tile, and its
toolbox bitmap, bitmap_1_toolbox.png (16 x 15), the same recorder small on grey."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from png_art import write_png  # noqa: E402


def toolbox_bitmap():
    p = [[(192, 192, 192, 255)] * 16 for _ in range(15)]

    def rect(left, top, right, bottom, color):
        for y in range(top, bottom):
            for x in range(left, right):
                p[y][x] = color

    rect(1, 3, 15, 11, (40, 40, 45, 255))         # recorder box outline
    rect(2, 4, 14, 10, (200, 205, 215, 255))      # its face
    rect(3, 5, 7, 9, (40, 40, 45, 255))           # lens
    rect(4, 6, 6, 8, (90, 140, 220, 255))
    rect(11, 5, 13, 7, (230, 40, 40, 255))        # lamp
    rect(8, 8, 13, 9, (90, 95, 105, 255))         # slot
    rect(2, 11, 14, 12, (120, 125, 135, 255))     # base
    write_png(Path(__file__).with_name("bitmap_1_toolbox.png"), p)


def main():
    toolbox_bitmap()
    size = 32
    p = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def rect(left, top, right, bottom, color):
        for y in range(top, bottom):
            for x in range(left, right):
                p[y][x] = color

    def disc(cx, cy, radius, color):
        for y in range(size):
            for x in range(size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    p[y][x] = color

    rect(1, 1, 31, 31, (30, 45, 70, 255))         # tile
    rect(4, 9, 28, 24, (200, 205, 215, 255))      # recorder box
    rect(4, 24, 28, 26, (120, 125, 135, 255))     # its base
    disc(11.5, 16.5, 4, (40, 40, 45, 255))        # lens
    disc(11.5, 16.5, 2, (90, 140, 220, 255))
    disc(23.5, 13.5, 1.6, (230, 40, 40, 255))     # lamp
    rect(18, 18, 26, 20, (90, 95, 105, 255))      # slot
    write_png(Path(__file__).with_name("icon_1_control.png"), p)


if __name__ == "__main__":
    main()
