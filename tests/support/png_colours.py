#!/usr/bin/env python3
"""Counts, in bands of rows of a PNG picture, the pixels of given colours.
Usage: png_colours.py FILE TOP BAND_HEIGHT BANDS COLOUR... (COLOUR: rrggbb)
Prints one JSON list per band: for each colour, how many pixels have it
exactly, then how many pixels are not black. 8-bit RGB or RGBA pictures
without interlacing only (what a browser's screenshot is)."""
import json
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG picture")
    position, compressed = 8, b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        chunk = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour_type not in (2, 6) or interlace:
                sys.exit("unsupported PNG layout")
        elif kind == b"IDAT":
            compressed += chunk
    raw = zlib.decompress(compressed)
    step = 3 if colour_type == 2 else 4
    stride = width * step
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + near) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return rows


def main():
    path, top, band, bands = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    colours = [tuple(bytes.fromhex(c)) for c in sys.argv[5:]]
    rows = read_png(path)
    result = []
    for index in range(bands):
        counts = [0] * (len(colours) + 1)
        for y in range(top + index * band, min(top + (index + 1) * band, len(rows))):
            for pixel in rows[y]:
                if pixel in colours:
                    counts[colours.index(pixel)] += 1
                if pixel != (0, 0, 0):
                    counts[-1] += 1
        result.append(counts)
    json.dump(result, sys.stdout)


main()
