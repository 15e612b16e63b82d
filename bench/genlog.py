#!/usr/bin/env python3
"""Writes a deterministic, realistic Telnet hexdump log of a given size.

    python3 bench/genlog.py SIZE_MIB OUT.log [--long-line | --cp850 | --shape NAME]

Both directions; host output with escape sequences, CR LF and CR NUL; short
keyboard lines. Each log line holds 16 data bytes as hex digits in groups of
eight, padded to the width of the field, then a TAB and the ASCII column, and
ends in CR LF. A session of a few MiB is made once and repeated up to the
size, cut at a log line. OUT.log.meta gets the number of data bytes and
their SHA-256, which a plain hex decoder of the log must reproduce.

With --cp850 a third of the words are in German, Norwegian and French, their
letters in code page 850, and some bursts draw a frame in its line drawing,
as a host that wrote for a PC in Europe; /e850 reads them.
With --long-line the log is one line of hex digits without any LF instead.
With --shape NAME it is a hostile shape instead, one unit over and over:
lf (nothing but LF), cr (nothing but CR), pair (one hex pair a line),
crheavy (a CR after every character), zeros (zero bytes in common lines),
junk (lines of 255 characters of digits, spaces, TABs and markers).
"""
import hashlib
import random
import sys

ESC = b"\x1b"
WORDS = (b"the of and to in is that for it as was with be by on not he this are or his from at "
         b"which but have an they you were her she there been one all we their has would when "
         b"if so no what up out them about more some into only its time could new than then "
         b"files login report modem backup session terminal printer logs drive").split()
# Words with letters from 0x80 up, in code page 850, for --cp850.
WORDS_850 = [w.encode("cp850") for w in (
    "Grüße aus Köln für über Größe Straße schön Bjørn Ødegård søk på både være "
    "café déjà naïve élève où garçon français Ærø Åse Übung").split()]
FRAME_850 = "╔══════╗ ║ Menü ║ ╚══════╝".encode("cp850")
words, cp850 = WORDS, False


def log_lines(direction, data):
    out = []
    for k in range(0, len(data), 16):
        chunk = data[k:k + 16]
        digits = chunk.hex().upper().encode()
        groups = b" ".join(digits[i:i + 8] for i in range(0, len(digits), 8))
        ascii_col = bytes(b if 0x20 <= b < 0x7F else 0x2E for b in chunk)
        out.append(direction + b"\t" + groups.ljust(39) + b"\t" + ascii_col + b"\r\n")
    return out


def host_text(rng):
    parts = []
    for _ in range(rng.randint(1, 12)):
        r = rng.random()
        if r < 0.15:
            parts.append(ESC + rng.choice([b"[2J", b"[1m", b"[0m", b"[7m", b"[4m"]))
        elif r < 0.22:
            parts.append(ESC + b"[" + str(rng.randint(1, 24)).encode() + b";" +
                         str(rng.randint(1, 80)).encode() + b"H")
        elif r < 0.30:
            parts.append(b"\r\n\r\n")
        elif r < 0.33 and cp850:
            parts.append(FRAME_850 + b"\r\n")
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
        parts.append(text + (b"\r\n" if rng.random() < 0.7 else b"\r\x00"))
    return b"".join(parts)


def session(rng, target):
    lines, data, size = [], [], 0
    while size < target:
        burst = host_text(rng)
        data.append(burst)
        for line in log_lines(b"<", burst):
            lines.append(line)
            size += len(line)
        typed = b" ".join(rng.choice(words) for _ in range(rng.randint(1, 3)))[:14] + b"\r\x00"
        data.append(typed)
        for line in log_lines(b">", typed):
            lines.append(line)
            size += len(line)
    return lines


def shape(name, rng):
    """One unit of a hostile shape, repeated to fill the log."""
    if name == "junk":
        return bytes(rng.choice(b"0123456789ABCDEF <>\t.") for _ in range(255)) + b"\n"
    return {
        "lf": b"\n",
        "cr": b"\r",
        "pair": b"<\t41\n",
        "crheavy": b"<\t\r4\r8\r6\r5\r6\rC\r6\rC\r 6\rF\r\r\n",
        "zeros": b"<\t48656C6C\x00 6F0D0A1B 5B324A21       Hello\x00..[2J!\r\n",
    }[name]


def fill(f, blob, written, size):
    """Writes blob over and over until the file is size bytes long."""
    while written < size:
        piece = blob[:size - written]
        f.write(piece)
        written += len(piece)


def main():
    size = int(float(sys.argv[1]) * (1 << 20))
    out = sys.argv[2]
    global words, cp850
    rng = random.Random(1989)
    if "--cp850" in sys.argv[3:]:
        cp850 = True
        words = WORDS + WORDS_850 * (len(WORDS) // (2 * len(WORDS_850)))
    digest = hashlib.sha256()
    nbytes = 0
    with open(out, "wb") as f:
        if "--shape" in sys.argv[3:]:
            unit = shape(sys.argv[sys.argv.index("--shape") + 1], rng)
            fill(f, unit * ((1 << 20) // len(unit) + 1), 0, size)
            nbytes = -1
        elif "--long-line" in sys.argv[3:]:
            f.write(b"<\t")
            fill(f, bytes(rng.choice(b"0123456789ABCDEF") for _ in range(1 << 16)), 2, size)
            nbytes = -1
        else:
            lines = session(rng, min(size, 4 << 20))
            blob = b"".join(lines)
            written = 0
            while written + len(blob) <= size:
                f.write(blob)
                written += len(blob)
            for line in lines:
                if written + len(line) > size:
                    break
                f.write(line)
                written += len(line)
    if nbytes == 0:
        # The data bytes, as a plain decoder of the hex field sees them.
        with open(out, "rb") as f:
            for line in f:
                field = line.split(b"\t")[1]
                raw = bytes.fromhex(field.decode())
                digest.update(raw)
                nbytes += len(raw)
        with open(out + ".meta", "w") as m:
            m.write(f"{nbytes} {digest.hexdigest()}\n")


if __name__ == "__main__":
    main()
