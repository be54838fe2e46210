#!/usr/bin/env python3
"""Writes app/text.png: white capitals and a white frame on a transparent background,
256 by 128 RGBA, so that the demo's vertex colours tint the text and the frame corners.

Run from anywhere: python3 app/make_text_png.py. Needs only the standard library."""
import os
import struct
import zlib

WIDTH, HEIGHT = 256, 128
FRAME = 4
SCALE = 3

# 5x7 capitals, one string of five '#' or '.' per row.
GLYPHS = {
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    'I': [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    ' ': [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

def main():
    opaque = bytes((255, 255, 255, 255))
    clear = bytes((0, 0, 0, 0))
    pixels = [[False] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < FRAME or y < FRAME or x >= WIDTH - FRAME or y >= HEIGHT - FRAME:
                pixels[y][x] = True

    def text(line, top):
        advance = 6 * SCALE
        left = (WIDTH - (len(line) * advance - SCALE)) // 2
        for i, ch in enumerate(line):
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit != '#':
                        continue
                    for sy in range(SCALE):
                        for sx in range(SCALE):
                            pixels[top + gy * SCALE + sy][left + i * advance + gx * SCALE + sx] = True

    text("GLIMMERPANE 2", 32)
    text("TEXLOAD", 76)

    raw = b"".join(b"\0" + b"".join(opaque if p else clear for p in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) +
           chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text.png")
    with open(out, "wb") as f:
        f.write(png)

if __name__ == "__main__":
    main()
