#!/usr/bin/python3
"""Writes the 8x8 DDS files with the extended (DX10) header that dds_fixtures_test.cpp reads,
with the project's own tool: python3 tests/decode/make_dx10_fixtures.py [path/to/texload].

  source.png          8x8 RGBA, the colour formats' source
  signed_FORMAT.dds   8x8 classic-header files of the signed formats, their source
  FORMAT.dds          the tool's DX10 output of each format the extended header names
"""
import os
import random
import struct
import subprocess
import sys
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dx10_fixtures")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

COLOUR = ["A8R8G8B8", "X8R8G8B8", "R5G6B5", "A1R5G5B5", "A4R4G4B4", "A8", "L8",
          "DXT1", "DXT2", "DXT3", "DXT4", "DXT5"]
# name: (pixel-format flags, bits, masks) of the classic header
SIGNED = {
    "V8U8": (0x80000, 16, (0xFF, 0xFF00, 0, 0)),
    "Q8W8V8U8": (0x80000, 32, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
    "V16U16": (0x80000, 32, (0xFFFF, 0xFFFF0000, 0, 0)),
}


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">2I5B", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def classic_dds(flags, bits, masks, data):
    header = struct.pack("<4s7I", b"DDS ", 124, 0x100F, 8, 8, 8 * bits // 8, 0, 1) + b"\0" * 44
    header += struct.pack("<8I", 32, flags, 0, bits, *masks) + struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    return header + data


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "texload")
    os.makedirs(HERE, exist_ok=True)
    rng = random.Random(8)
    source = os.path.join(HERE, "source.png")
    with open(source, "wb") as f:
        f.write(png(8, 8, bytes(rng.getrandbits(8) for _ in range(8 * 8 * 4))))
    jobs = [(source, name) for name in COLOUR]
    for name, (flags, bits, masks) in SIGNED.items():
        path = os.path.join(HERE, "signed_%s.dds" % name)
        with open(path, "wb") as f:
            f.write(classic_dds(flags, bits, masks, bytes(rng.getrandbits(8) for _ in range(64 * bits // 8))))
        jobs.append((path, name))
    for path, name in jobs:
        out = os.path.join(HERE, name + ".dds")
        args = [tool, "convert", path, "-o", out, "--levels", "1", "--dds-header", "dx10"]
        if path == source:
            args += ["--format", name]
        subprocess.run(args, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
