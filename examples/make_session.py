#!/usr/bin/env python3
"""Writes session.log: the hexdump log of a made-up Telnet session.

A login, a few commands with coloured output, and two editor screens, as
a Telnet client logs them, the host echoing what is typed but the password: one log line per 16 data bytes, '<' for data from
the host and '>' for data typed at the keyboard, the hex digits in groups of
eight after a TAB, then an ASCII column. The log itself has CR LF line ends.

    python3 examples/make_session.py [out.log]
"""
import sys

ESC = "\x1b"


def dump(direction, data):
    """The log lines for one burst of data."""
    lines = []
    for k in range(0, len(data), 16):
        chunk = data[k:k + 16]
        digits = chunk.hex().upper()
        groups = " ".join(digits[i:i + 8] for i in range(0, len(digits), 8))
        ascii_col = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        lines.append(f"{direction}\t{groups:<39}  {ascii_col}\r\n")
    return lines


def host(text):
    return dump("<", text.encode("latin-1"))


def typed(text, echo=None):
    """A typed line, and the host's echo of it: the characters as typed,
    unless echo says what the host sent back instead ("" for none, as for a
    password). A typed line ends with CR NUL, as Telnet sends a bare
    carriage return; the host's answer that follows starts the next line."""
    log = dump(">", text.encode("latin-1") + b"\r\x00")
    echo = text if echo is None else echo
    if echo:
        log += host(echo)
    return log


def edit(prompt, name, text):
    """An editor screen: drawn line by line with cursor moves, then left."""
    log = host(prompt)
    log += typed(f"vi {name}")
    screen = [f"{ESC}[H{ESC}[2J"]
    for row, line in enumerate(text, 1):
        screen.append(f"{ESC}[{row};1H{line}{ESC}[K")
    for row in range(len(text) + 1, 24):
        screen.append(f"{ESC}[{row};1H~")
    size = sum(len(line) + 1 for line in text)
    screen.append(f"{ESC}[24;1H\"{name}\" {len(text)}L, {size}C{ESC}[1;1H")
    log += host("".join(screen))
    log += typed(":q", f"{ESC}[24;1H{ESC}[K:q")
    log += host(f"{ESC}[24;1H{ESC}[K{ESC}[2J{ESC}[H")
    return log


def session():
    log = []
    log += host(f"{ESC}[2J{ESC}[HWelcome to kestrel.example.org (OS/2 Warp 4)\r\n\r\n")
    log += host("login: ")
    log += typed("mara")
    log += host("\r\nPassword: ")
    log += typed("", "")
    log += host("\r\nLast login: Tue Mar 11 09:14:02 from 10.0.0.7\r\n")
    prompt = f"{ESC}[1;32mmara@kestrel{ESC}[0m:~$ "

    log += host(prompt)
    log += typed("ls")
    names = ["notes.txt", "projects", "report.doc", "session.log", "src", "todo"]
    listing = "  ".join(f"{ESC}[1;34m{n}{ESC}[0m" if "." not in n else n for n in names)
    log += host("\r\n" + listing + "\r\n")

    log += host(prompt)
    log += typed("cat todo")
    for i, item in enumerate(["call the printer people", "back up drive D:",
                              "write the quarterly report", "fix the modem script"], 1):
        log += host(f"\r\n{i}. {item}")
    log += host("\r\n")

    log += host(prompt)
    log += typed("cat letter.txt")
    letter = [
        "Dear Mr. Okafor,", "",
        "thank you for the logs of last week's sessions. We have",
        "converted them to text and filed them with the case. The",
        "connection dropped twice on Thursday, both times while the",
        "nightly backup was running.", "",
        "We suggest moving the backup to the early morning and will",
        "send you the new schedule by Friday.", "",
        "Kind regards,", "Mara Lindqvist",
    ]
    log += host("\r\n" + "\r\n".join(letter) + "\r\n")

    log += host(prompt)
    log += typed("ls -l src")
    log += host("\r\ntotal 96\r\n")
    for size, day, name in [(4120, 3, "dial.cmd"), (18211, 4, "hexlog.c"), (962, 4, "hexlog.h"),
                            (31007, 7, "modem.c"), (2210, 7, "modem.h"), (655, 10, "makefile")]:
        color = f"{ESC}[1;32m" if name.endswith(".cmd") else ""
        reset = f"{ESC}[0m" if color else ""
        log += host(f"-rw-r--r--  1 mara  staff {size:>6} Mar {day:>2} 10:02 {color}{name}{reset}\r\n")

    log += host(prompt)
    log += typed("cat /etc/motd")
    motd = [
        "*" * 60,
        "  kestrel.example.org, the office server",
        "*" * 60,
        "",
        "Backups run every night from 01:00 to 03:30. Sessions open",
        "during that time may be slow or drop; please log off before",
        "you go home.",
        "",
        "The modem pool has moved to the new lines. If your dial-up",
        "script still calls the old number, change it to the one on",
        "the notice board, or ask Mara for the new script.",
        "",
        "Printing: the laser printer on the second floor is now the",
        "default. Reports longer than fifty pages go to the line",
        "printer in the basement.",
        "",
        "Disk quotas are checked every Monday. Files in /tmp older",
        "than a week are removed without warning.",
        "",
        "Questions: ring 214 or leave a note in the operator's tray.",
    ]
    log += host("\r\n" + "\r\n".join(motd) + "\r\n")

    log += host(prompt)
    log += typed("ps")
    log += host("\r\n  PID TTY      TIME CMD\r\n")
    for pid, cmd in [(412, "sh"), (977, "mailwatch"), (1204, "backupd"), (1388, "ps")]:
        log += host(f"{pid:>5} ttyp1    0:0{pid % 7} {cmd}\r\n")

    log += host(prompt)
    log += typed("df")
    log += host("\r\nFilesystem     Size  Used Avail Use%\r\n")
    for fs, size, used in [("C:", 2048, 1530), ("D:", 4096, 3890), ("E:", 1024, 12)]:
        pct = used * 100 // size
        warn = f"{ESC}[1;31m{pct}%{ESC}[0m" if pct > 90 else f"{pct}%"
        log += host(f"{fs:<14} {size:>4}M {used:>4}M {size - used:>4}M {warn}\r\n")

    notes = ["Meeting notes, 11 March", "", "The new line runs at 9600 baud.",
             "Logs are kept as hexdumps; convert them with quorvane", "before filing.", "",
             "Action items:", "  - order two more modems", "  - test the new dial script"]
    log += edit(prompt, "notes.txt", notes)
    todo = ["call the printer people", "back up drive D:", "write the quarterly report",
            "fix the modem script", "renew the support contract", "", "Done:",
            "  - move the modem pool", "  - new motd"]
    log += edit(prompt, "todo", todo)

    log += host(prompt)
    log += typed("exit")
    log += host("\r\nlogout\r\n\x0c")
    return log


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "session.log"
    with open(out, "w", encoding="latin-1", newline="") as f:
        f.writelines(session())


if __name__ == "__main__":
    main()
