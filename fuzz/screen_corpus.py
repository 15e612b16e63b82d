#!/usr/bin/env python3
"""Writes the recorded sessions as seeds for fuzz/screen_fuzzer.cpp.

The fuzzer reads a byte for the screen's size (even: negotiated; odd: a
size the byte gives), a byte for the character set (0: none, 2: code page
850, 17: utf8, as /e numbers them), then each read as a byte for its
direction (the top bit set for '>') and length, and the read's bytes. Each
log becomes a seed for each of three sizes and three sets.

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
            for charset in (0, 2, 17):
                with open(os.path.join(folder, "%s-%d-%d" % (os.path.basename(path), size, charset)), "wb") as f:
                    f.write(bytes([size, charset]) + body)


if __name__ == "__main__":
    main()
