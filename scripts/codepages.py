#!/usr/bin/env python3
"""Writes code/codepages.h: the code pages that the option /e names, each
byte from 0x80 to 0xFF with its Unicode code point, taken from Python's
codecs.

    python3 scripts/codepages.py [OUT.h]

Without OUT.h it writes code/codepages.h beside this script. A byte the
codec leaves undefined (0x81 in 1252) has no character, and neither has
one the codec gives a C1 control (U+0080 to U+009F, 0x80 to 0x9F in the
ISO 8859 pages): the header has 0 for it. The bytes below 0x80 are ASCII
in every one of these sets, the controls included, and are not listed.
The test suite writes the header again and compares it byte for byte.
"""
import codecs
import os
import sys

# The option's name of each set, in lower case, another name for it (or
# None), and the codec that knows it. Code page 437 comes first: it is
# also the set of a byte that is no part of a UTF-8 character under /eutf8.
SETS = [
    ("437", None, "cp437"),
    ("850", None, "cp850"),
    ("852", None, "cp852"),
    ("857", None, "cp857"),
    ("860", None, "cp860"),
    ("863", None, "cp863"),
    ("865", None, "cp865"),
    ("866", None, "cp866"),
    ("1250", None, "cp1250"),
    ("1251", None, "cp1251"),
    ("1252", None, "cp1252"),
    ("8859-1", "latin1", "latin_1"),
    ("8859-2", None, "iso8859_2"),
    ("8859-5", None, "iso8859_5"),
    ("8859-15", None, "iso8859_15"),
    ("koi8-r", None, "koi8_r"),
]


def code_point(codec, byte):
    """The code point of the byte in the codec's set, or 0 for none."""
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return 0
    if len(text) != 1:
        raise SystemExit(f"{codec}: byte {byte:#04x} is {len(text)} characters")
    cp = ord(text)
    if 0x80 <= cp <= 0x9F:
        return 0
    if cp < 0xA0 or cp > 0xFFFF:
        raise SystemExit(f"{codec}: byte {byte:#04x} is U+{cp:04X}, which the tables do not hold")
    return cp


def header():
    out = [
        "// The code pages of the option /e: for each, its name and the code point",
        "// of each byte from 0x80 to 0xFF, 0 where the set has no character.",
        "// Written by scripts/codepages.py from Python's codecs; do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace quorvane {",
        "",
        "struct CodePage {",
        "    const char* name;           // as the option spells it, in lower case",
        "    const char* alias;          // another name for it, or nullptr",
        "    std::uint16_t upper[128];   // the code point of byte 0x80 + i, or 0",
        "};",
        "",
        "inline constexpr CodePage kCodePages[] = {",
    ]
    for name, alias, codec in SETS:
        codecs.lookup(codec)
        cps = [code_point(codec, b) for b in range(0x80, 0x100)]
        spelt = '"' + alias + '"' if alias else "nullptr"
        out.append(f'    {{"{name}", {spelt},')
        for row in range(0, 128, 8):
            cells = ", ".join(f"0x{cp:04X}" for cp in cps[row:row + 8])
            opening = "     {" if row == 0 else "      "
            closing = "}}," if row == 120 else ","
            out.append(f"{opening}{cells}{closing}  // {0x80 + row:02X}")
    out += [
        "};",
        "",
        "}  // namespace quorvane",
        "",
    ]
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "code", "codepages.h")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(header())


if __name__ == "__main__":
    main()
