#!/usr/bin/env python3
"""Writes the recorded sessions as seeds for fuzz/screen_fuzzer.cpp.

The fuzzer reads a byte for the screen's size (even: negotiated; odd: a
size the byte gives), then each read as a byte for its direction (the top
bit set for '>') and length, and the read's bytes. Each log becomes three
seeds, one for each of three sizes.

    python3 fuzz/screen_corpus.py <folder> <log>...
"""
import os
import sys


def reads(path):
    out = bytearray()
    for line in open(path, "rb").read().split(b"\r\n"):
        if b"\t" in line:
            data = bytes.fromhex(line.split(b"\t", 1)[1][:39].replace(b" ", b"").decode())
            out += bytes([(0x80 if line[:1] == b">" else 0) | len(data)]) + data
    return bytes(out)


def main():
    folder = sys.argv[1]
    for path in sys.argv[2:]:
        body = reads(path)
        for size in (0, 1, 0x53):
            with open(os.path.join(folder, "%s-%d" % (os.path.basename(path), size)), "wb") as f:
                f.write(bytes([size]) + body)


if __name__ == "__main__":
    main()
