#!/usr/bin/env python3
"""Records real full-screen sessions as the hexdump logs a Telnet client writes.

Each session runs a real program (a shell, vim, less, dialog) in a terminal
of a fixed size made with the pty module, in an empty folder of its own with
a bare environment (TERM=xterm, LANG=C.UTF-8, the prompt "sh$ "), and types
keys into it one at a time, waiting for the output to settle after each.
The log holds what a Telnet client would have logged of the same session
over a Telnet connection: the negotiation first (the host asks for the
window size, the client sends it), then every burst of output as '<' lines
and every key as a '>' line, 16 bytes to a line, the hex in groups of eight
padded to 39 characters, two spaces, the ASCII column, CR LF. As a Telnet
server does, the host side doubles each 0xFF byte and sends a bare CR as
CR NUL; the client sends Enter as CR NUL. A resize is a window-size
subnegotiation in a '>' line, and the terminal is resized at that point.

    python3 tests/screen/record.py [name ...]   # writes tests/data/screen/<name>.log

With no names it records every session. The recordings differ from run to
run only in how the output was cut into bursts.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, NAWS = 1, 3, 31

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "screen")

DOWN = "\x1bOB"  # the cursor keys as xterm sends them in application mode
UP = "\x1bOA"


def dump(marker, data):
    """The log lines for one burst of data."""
    lines = []
    for k in range(0, len(data), 16):
        chunk = data[k:k + 16]
        digits = chunk.hex().upper()
        groups = " ".join(digits[i:i + 8] for i in range(0, len(digits), 8))
        ascii_col = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        lines.append(f"{marker}\t{groups:<39}  {ascii_col}\r\n")
    return lines


def from_host(data):
    """Program output as a Telnet server sends it: IAC doubled, a bare CR as CR NUL."""
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == IAC:
            out.append(IAC)
        elif b == 0x0D and (i + 1 == len(data) or data[i + 1] != 0x0A):
            out.append(0)
    return bytes(out)


def naws(cols, rows):
    body = bytearray()
    for b in struct.pack(">HH", cols, rows):
        body.append(b)
        if b == IAC:
            body.append(IAC)
    return bytes([IAC, SB, NAWS]) + bytes(body) + bytes([IAC, SE])


class Session:
    """A program on a terminal of its own, and the log of what went each way."""

    def __init__(self, argv, cols, rows, folder, env):
        self.log = []
        self.log += dump("<", bytes([IAC, DO, NAWS, IAC, WILL, ECHO, IAC, WILL, SGA]))
        self.log += dump(">", bytes([IAC, WILL, NAWS]) + naws(cols, rows))
        self.log += dump(">", bytes([IAC, DO, ECHO, IAC, DO, SGA]))
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.execve(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.pending = b""  # a CR at the end of a burst, until it is known whether LF follows

    def host(self, data):
        data = self.pending + data
        self.pending = b""
        if data.endswith(b"\r"):
            data, self.pending = data[:-1], b"\r"
        if data:
            self.log += dump("<", from_host(data))

    def settle(self, quiet=0.25, longest=5.0):
        """Reads output until none has come for quiet seconds."""
        end = time.time() + longest
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return True
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return False
            if not data:
                return False
            self.host(data)
        return True

    def key(self, k, quiet=0.25):
        raw = k.encode()
        self.log += dump(">", raw.replace(b"\r", b"\r\x00"))
        os.write(self.fd, raw)
        self.settle(quiet)

    def type(self, text, quiet=0.12):
        for ch in text:
            self.key(ch, quiet)

    def resize(self, cols, rows):
        self.log += dump(">", naws(cols, rows))
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.settle(0.5)

    def end(self):
        while self.settle(0.5, 10):
            pass
        if self.pending:
            self.log += dump("<", self.pending + b"\x00")
        os.waitpid(self.pid, 0)
        return "".join(self.log)


def colours_txt():
    names = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]
    lines = []
    for i in range(1, 61):
        c = 31 + i % 7
        lines.append(f"\x1b[1;{c}m{i:3}\x1b[0m  line {i} of the colour test, in \x1b[{c}m{names[c - 30]}\x1b[0m")
    return "\n".join(lines) + "\n"


FETCH = r"""#!/bin/sh
# A progress bar redrawn with CR, as download tools draw theirs.
echo "fetching $1"
i=0
while [ $i -le 20 ]; do
  bar=$(printf '%*s' $i '' | tr ' ' '#')
  printf '\r[%-20s] %3d%%' "$bar" $((i * 5))
  i=$((i + 1))
  sleep 0.03
done
printf '\n%s: done\n' "$1"
"""

SETUP = r"""#!/bin/sh
dialog --backtitle "quorvane setup" --checklist "Pick the parts to install:" 14 48 5 \
  docs "Manual pages" on \
  tests "Test suite" off \
  bench "Benchmarks" off \
  fuzz "Fuzzer" off \
  extra "Sample logs" on 2>choice.txt
echo "chosen: $(cat choice.txt)"
"""

POEM = """Screen mode keeps what was on the screen:
the lines that scrolled away at the top,
the page a pager showed before you left it,
the bar that filled up in place,
and the menu you picked from.
Nothing else is written twice.
"""


def record_vim_resized(s):
    s.settle()
    s.type("seq -w 1 20\r", 0.08)
    s.type("vim wide.txt\r")
    s.settle(0.5)
    s.type("i")
    s.type("This line is longer than the window will be once it gets narrower.\r", 0.05)
    s.type("Short one.\r")
    s.key("\x1b")
    s.resize(50, 10)
    s.type("o")
    s.type("Typed after the resize.", 0.08)
    s.key("\x1b")
    s.resize(64, 14)
    s.type(":wq\r")
    s.settle(0.5)
    s.type("cat wide.txt\r")
    s.type("exit\r")


def record_vim_insert(s):
    s.settle()
    s.type("vim poem.txt\r")
    s.settle(0.5)
    s.type("jjw")
    s.type("i")
    s.type("very ", 0.15)
    s.key("\x1b")
    s.type("j03w")
    s.type("a")
    s.type(" new", 0.15)
    s.key("\x1b")
    s.type(":wq\r")
    s.settle(0.5)
    s.type("head -4 poem.txt\r")
    s.type("exit\r")


def record_man(s):
    s.settle()
    s.type("man ls\r")
    s.settle(1.0)
    for k in [" ", " ", "b", "b", "b"]:
        s.key(k, 0.5)
    s.key("q", 0.5)
    s.type("exit\r")


def record_top(s):
    s.settle()
    s.type("top -d 1 -n 6\r")
    s.settle(0.4, 2.5)
    s.resize(70, 16)
    s.settle(0.4, 2.5)
    s.settle(2.0, 6.0)
    s.type("exit\r")


def record_cp850(s):
    s.settle()
    s.type("cat cp850.txt\r")
    s.type("exit\r")


def record_vim(s):
    s.settle()
    s.type("vim notes.txt\r")
    s.settle(0.5)
    s.type("i")
    s.type("Notes from the meeting\r\rThe new line runs at 9600 baud.\r")
    s.type("Café au lait for everyone.\r")
    s.key("\x1b")
    s.type("ggjj")
    s.type("A (mostly)")
    s.key("\x1b")
    s.type(":wq\r")
    s.settle(0.5)
    s.type("cat notes.txt\r")
    s.type("exit\r")


def record_less(s):
    s.settle()
    s.type("less -R colours.txt\r")
    s.settle(0.5)
    s.key(" ", 0.4)
    s.resize(64, 20)
    s.key("b", 0.4)
    s.type("/green\r", 0.3)
    s.key("q", 0.4)
    s.type("head -30 colours.txt\r", 0.08)
    s.type("exit\r")


def record_progress(s):
    s.settle()
    s.type("./fetch data.tar\r", 0.08)
    s.settle(1.5)
    s.type("cat poem.txt\r")
    s.type("cat -n poem.txt\r")
    s.type("./fetch logs.tar\r", 0.08)
    s.settle(1.5)
    s.type("exit\r")


def record_dialog(s):
    s.settle()
    s.type("./setup\r")
    s.settle(0.8)
    for k in [DOWN, " ", DOWN, DOWN, " ", UP]:
        s.key(k, 0.3)
    s.key("\r", 0.6)
    s.type("exit\r")


SESSIONS = {
    # name: (columns, rows, how it runs)
    "vim": (80, 24, record_vim),
    "less": (80, 24, record_less),
    "progress": (60, 12, record_progress),
    "dialog": (72, 20, record_dialog),
    "vim_resized": (80, 24, record_vim_resized),
    "vim_insert": (60, 12, record_vim_insert),
    "man": (80, 24, record_man),
    "top": (80, 24, record_top),
    "cp850": (60, 10, record_cp850),
}

# A text in code page 850, as an OS/2 or DOS host writes it.
CP850 = """Hello Bjørn Ødegård, søk her.
╔══════╗
║ Åpen ║
╚══════╝
Grüße aus Köln, ça va ?
"""


def record(name):
    cols, rows, run = SESSIONS[name]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "colours.txt"), "w") as f:
            f.write(colours_txt())
        with open(os.path.join(folder, "poem.txt"), "w") as f:
            f.write(POEM)
        with open(os.path.join(folder, "cp850.txt"), "wb") as f:
            f.write(CP850.encode("cp850"))
        for script, body in [("fetch", FETCH), ("setup", SETUP)]:
            path = os.path.join(folder, script)
            with open(path, "w") as f:
                f.write(body)
            os.chmod(path, 0o755)
        with open(os.path.join(folder, ".shrc"), "w") as f:
            f.write("alias vim='vim -u NONE -i NONE -N -n'\n")
        env = {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HOME": folder,
               "PATH": "/usr/bin:/bin", "PS1": "sh$ ", "ENV": os.path.join(folder, ".shrc"),
               "LESSHISTFILE": "-", "LESS": "", "DIALOGRC": "/dev/null", "MANPAGER": "less"}
        s = Session(["/bin/sh", "-i"], cols, rows, folder, env)
        run(s)
        log = s.end()
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name + ".log"), "w", encoding="latin-1", newline="") as f:
        f.write(log)
    print(f"{name}.log: {len(log)} bytes")


def main():
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    for name in sys.argv[1:] or SESSIONS:
        record(name)


if __name__ == "__main__":
    main()
