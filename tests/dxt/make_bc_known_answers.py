#!/usr/bin/python3
"""Writes the BC4, BC5 and BC7 known answers of bc_blocks_test.cpp, decoded by an independent
decoder (Pillow, Debian's python3-pil): run it with the system Python to regenerate them.

With --check it writes nothing and exits 1 when the committed files differ from what Pillow
gives now (77, the skip code of the CTest test that runs it, when Pillow is missing).

Each output file is a run of records: a block, then what the block decodes to.
  bc4.bin   8-byte unsigned BC4 block, 16 values
  bc4s.bin  8-byte signed BC4 block, 16 values (two's complement)
  bc5.bin   16-byte unsigned BC5 block, 16 red then 16 green values
  bc5s.bin  16-byte signed BC5 block, 16 red then 16 green values (two's complement)
  bc7.bin   16-byte BC7 block, 16 pixels of red, green, blue, alpha
Pixels run row-major. Pillow reads signed BC5 into unsigned bytes on a scale of its own, so the
signed answers come from its unsigned decoder on the block with the sign bit of both end values
flipped, with the sign bit of each result flipped back: flipping the sign bit maps -128..127
onto 0..255 in order, and the signed table is the unsigned one on values offset by 128.
"""
import io
import os
import random
import struct
import sys

try:
    from PIL import Image
except ImportError:
    Image = None

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bc_known_answers")


def dds(width, height, fourcc, dxgi=None):
    header = struct.pack("<4s7I", b"DDS ", 124, 0x1007, height, width, 0, 0, 1) + b"\0" * 44
    header += struct.pack("<2I4s5I", 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    header += struct.pack("<4I", 0x1000, 0, 0, 0) + b"\0" * 4
    if dxgi is not None:
        header += struct.pack("<5I", dxgi, 3, 0, 1, 0)
    return header


def decode(blocks, block_bytes, fourcc, dxgi, mode):
    """Decodes blocks laid side by side as one 4-row image; per block its 16 pixels."""
    width = 4 * len(blocks)
    data = dds(width, 4, fourcc, dxgi) + b"".join(blocks)
    image = Image.open(io.BytesIO(data))
    image.load()
    image = image.convert(mode)
    pixels = list(image.getdata())
    out = []
    for b in range(len(blocks)):
        out.append([pixels[y * width + 4 * b + x] for y in range(4) for x in range(4)])
    return out


def bc4_blocks(rng):
    blocks = [bytes([v0, v1]) + bytes(rng.getrandbits(8) for _ in range(6))
              for v0, v1 in [(0, 0), (255, 255), (200, 50), (50, 200), (0, 255), (255, 0), (128, 127),
                             (127, 128), (1, 0), (0, 1)]]
    blocks += [bytes([0x10, 0xF0]) + bytes(range(i, i + 6)) for i in range(0, 48, 8)]
    blocks += [bytes(rng.getrandbits(8) for _ in range(8)) for _ in range(40)]
    return blocks


def flip_ends(block):
    return bytes([block[0] ^ 0x80, block[1] ^ 0x80]) + block[2:]


OUTPUT = {}  # file name -> bytes


def emit(name, data):
    OUTPUT[name] = OUTPUT.get(name, b"") + data


def write_bc4(rng):
    blocks = bc4_blocks(rng)
    unsigned = decode(blocks, 8, b"ATI1", None, "L")
    for block, values in zip(blocks, unsigned):
        emit("bc4.bin", block + bytes(values))
    flipped = decode([flip_ends(b) for b in blocks], 8, b"ATI1", None, "L")
    for block, values in zip(blocks, flipped):
        emit("bc4s.bin", block + bytes(v ^ 0x80 for v in values))


def write_bc5(rng):
    reds, greens = bc4_blocks(rng), bc4_blocks(rng)
    rng.shuffle(greens)
    blocks = [r + g for r, g in zip(reds, greens)]
    decoded = decode(blocks, 16, b"DX10", 83, "RGB")
    for block, pixels in zip(blocks, decoded):
        assert all(p[2] == 0 for p in pixels)
        emit("bc5.bin", block + bytes(p[0] for p in pixels) + bytes(p[1] for p in pixels))
    flipped = decode([flip_ends(b[:8]) + flip_ends(b[8:]) for b in blocks], 16, b"DX10", 83, "RGB")
    for block, pixels in zip(blocks, flipped):
        emit("bc5s.bin", block + bytes(p[0] ^ 0x80 for p in pixels) + bytes(p[1] ^ 0x80 for p in pixels))


def bc7_block(rng, mode, fields):
    """A random block of the given mode whose leading fields (partition, rotation, index
    selection, each (value, width) in order) are set."""
    bits = rng.getrandbits(128)
    bits &= ~((1 << (mode + 1)) - 1)
    bits |= 1 << mode
    position = mode + 1
    for value, width in fields:
        bits &= ~(((1 << width) - 1) << position)
        bits |= value << position
        position += width
    return bits.to_bytes(16, "little")


PARTITION_BITS = {0: 4, 1: 6, 2: 6, 3: 6, 7: 6}


def bc7_blocks(rng):
    blocks = []
    for mode, width in PARTITION_BITS.items():
        for p in range(1 << width):
            blocks.append(bc7_block(rng, mode, [(p, width)]))
    for rotation in range(4):
        for selector in range(2):
            for _ in range(2):
                blocks.append(bc7_block(rng, 4, [(rotation, 2), (selector, 1)]))
        for _ in range(2):
            blocks.append(bc7_block(rng, 5, [(rotation, 2)]))
    for mode in range(8):
        for _ in range(6):
            blocks.append(bc7_block(rng, mode, []))
    # Hand-made: every index at its largest and smallest, and the reserved mode.
    blocks.append(bytes([0x40]) + b"\xff" * 15)  # mode 6, all ones
    blocks.append(bytes([0x40]) + b"\x00" * 15)  # mode 6, all zeros but the mode
    blocks.append(bytes([0x20]) + b"\xff" * 15)  # mode 5, all ones
    blocks.append(bytes([0x01]) + b"\xff" * 15)  # mode 0, all ones
    # Random bytes, less the reserved mode (a first byte of zero): the format decodes it to all
    # zeros, Pillow to opaque black, so the test checks it on its own.
    blocks += [bytes([rng.getrandbits(8) or 1]) + bytes(rng.getrandbits(8) for _ in range(15))
               for _ in range(16)]
    return blocks


def write_bc7(rng):
    blocks = bc7_blocks(rng)
    decoded = decode(blocks, 16, b"DX10", 98, "RGBA")
    for block, pixels in zip(blocks, decoded):
        emit("bc7.bin", block + bytes(c for p in pixels for c in p))


def main():
    check = sys.argv[1:] == ["--check"]
    if Image is None:
        print("make_bc_known_answers.py: Pillow (python3-pil) is missing", file=sys.stderr)
        return 77 if check else 1
    rng = random.Random(20261231)
    write_bc4(rng)
    write_bc5(rng)
    write_bc7(rng)
    if check:
        stale = []
        for name, data in sorted(OUTPUT.items()):
            path = os.path.join(HERE, name)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        for name in stale:
            print("make_bc_known_answers.py: %s differs from Pillow's answers" % name, file=sys.stderr)
        return 1 if stale else 0
    os.makedirs(HERE, exist_ok=True)
    for name, data in OUTPUT.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
