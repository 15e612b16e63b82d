#!/usr/bin/env python3
"""Writes the logs of the tests of /e and the texts expected of them.

    python3 tests/data/charset/make.py

cp850.log is one line of Norwegian in code page 850; session850.log a
short session in German with escapes, line drawing, a typed line and a
paragraph, in code page 850; utf8.log a host that writes UTF-8 with stray
bytes of code page 437 among it. The logs' bytes are made with iconv from
the text as it is meant; each expected text is that text as the options
leave it, written out here by hand, each line end as the converter writes
it.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def cp850(text):
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP850"], input=text.encode("utf-8"),
                          capture_output=True, check=True).stdout


def cp437(data):
    return subprocess.run(["iconv", "-f", "CP437", "-t", "UTF-8"], input=data,
                          capture_output=True, check=True).stdout.decode("utf-8")


def dump(direction, data):
    """The log line of up to 16 bytes, as a Telnet client writes it."""
    assert len(data) <= 16
    digits = data.hex().upper()
    groups = " ".join(digits[i:i + 8] for i in range(0, len(digits), 8))
    ascii_col = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in data)
    return f"{direction}\t{groups:<39}  {ascii_col}\r\n".encode("ascii")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def text(s):
    return s.encode("utf-8")


# One line, in two log lines.
line = cp850("Hello Bjørn Ødegård, søk her.\r\n")
write("cp850.log", dump("<", line[:16]) + dump("<", line[16:]))
write("cp850_c.txt", b"Hello Bjrn degrd, sk her.\r\n")
write("cp850_e_c.txt", text("Hello Bjørn Ødegård, søk her.\r\n"))
# The screen mode: the line on the screen, in code page 850 and, without
# /e, as UTF-8 whose stray bytes are each code page 437's character.
write("cp850_e_s.txt", text("\f\r\nHello Bjørn Ødegård, søk her.\r\n"))
write("cp850_s.txt", text("\f\r\n" + cp437(line)))

# A session: each piece is one log line.
ESC = "\x1b"
pieces = [
    ("<", ESC + "[1mGrüße"),
    ("<", ESC + "[0m aus Köln"),
    ("<", "\r\n"),
    (">", "ls Ärger\r\0"),
    ("<", "╔══╗\r\n║ok║\r\n"),
    ("<", "╚══╝\r\n"),
    ("<", "Zeile eins\r\n"),
    ("<", "Zeile zwei\r\n\r\n"),
    ("<", "neuer Absatz:"),
    ("<", " café\r\n"),
    ("<", ESC + "ööö" + "x\r\n"),
]
write("session850.log", b"".join(dump(d, cp850(s)) for d, s in pieces))
expected = {
    "": "Grüße aus Köln\r\r\nls Ärger\r╔══╗\r\r\n║ok║\r\r\n╚══╝\r\r\nZeile eins\r\r\nZeile zwei\r\r\n\r\r\n"
        "neuer Absatz: café\r\r\nx\r\r\n",
    "a": "[1mGrüße[0m aus Köln\r\r\nls Ärger\r╔══╗\r\r\n║ok║\r\r\n╚══╝\r\r\nZeile eins\r\r\nZeile zwei\r\r\n\r\r\n"
         "neuer Absatz: café\r\r\nöööx\r\r\n",
    "i": "ls Ärger\r",
    "o": "Grüße aus Köln\r\r\n╔══╗\r\r\n║ok║\r\r\n╚══╝\r\r\nZeile eins\r\r\nZeile zwei\r\r\n\r\r\n"
         "neuer Absatz: café\r\r\nx\r\r\n",
    "c": "Grüße aus Köln\r\nls Ärger\r\n╔══╗\r\n║ok║\r\n╚══╝\r\nZeile eins\r\nZeile zwei\r\n\r\n"
         "neuer Absatz: café\r\nx\r\n",
    "p": "Grüße aus Kölnls Ärger╔══╗║ok║╚══╝Zeile einsZeile zwei\r\r\nneuer Absatz: caféx",
    "oc": "Grüße aus Köln\r\n╔══╗\r\n║ok║\r\n╚══╝\r\nZeile eins\r\nZeile zwei\r\n\r\nneuer Absatz: café\r\nx\r\n",
}
for options, t in expected.items():
    write(f"session850_e{options}.txt", text(t))
# Without /e every byte from 0x80 up is dropped.
write("session850_c.txt", text(expected["c"].encode("ascii", "ignore").decode("ascii")))

# UTF-8 from the host, with stray bytes: a Latin-1 e acute, a 437 line,
# a character cut by the end of its log line, one whose bytes an escape
# sequence stands between, a C1 control, an overlong form.
utf8 = [
    b"Gr\xc3\xbc\xc3\x9fe \xe2\x82\xac5\r\n",
    b"caf\xe9 \xb3 ok \xb3\r\n",
    b"cut \xc3",
    b"\xa9 here\r\n",
    b"joined \xc3\x1b[0m\xa9\r\n",
    b"c1 \xc2\x85gone\r\n",
    b"long \xc0\xaf \xf0\x9f\x98\x80\r\n",
]
write("utf8.log", b"".join(dump("<", d) for d in utf8))
e_acute, bar, lead, tail, c0, slash = (cp437(bytes([b])) for b in (0xE9, 0xB3, 0xC3, 0xA9, 0xC0, 0xAF))
write("utf8_e_c.txt", text(
    "Grüße €5\r\n"
    f"caf{e_acute} {bar} ok {bar}\r\n"
    f"cut {lead}{tail} here\r\n"
    "joined é\r\n"
    "c1 gone\r\n"
    f"long {c0}{slash} \U0001F600\r\n"))
# On the screen the host's stream goes on from one log line to the next, so
# the cut character is whole; the C1 next line starts a row.
write("utf8_s.txt", text(
    "\f\r\n"
    "Grüße €5\r\n"
    f"caf{e_acute} {bar} ok {bar}\r\n"
    "cut é here\r\n"
    f"joined {lead}{tail}\r\n"
    "c1\r\n"
    "gone\r\n"
    f"long {c0}{slash} \U0001F600\r\n"))
