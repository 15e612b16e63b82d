#!/usr/bin/env python3
"""Mutation testing of the screen mode's rooms.

Makes small faults in the code, one at a time, and runs the screen tests on
each: a comparison turned (< and <=, > and >=), == and != swapped, && and ||
swapped, a ! dropped, + 1 and - 1 swapped, an integer constant one more or
one less, a statement left out, a returned value made trivial. A fault the
tests find is killed; one they run past the time limit on is killed by the
limit; one that does not compile is none; the rest survive, and each is a
test missing or a fault that changes nothing (to be argued).

Each worker has a copy of the source and a build folder of its own under
--work; the faults of one file go to one worker a few at a time, so that a
rebuild is of that file only. The results go, one JSON line a fault, to
--work/results.jsonl, and a run started again goes on where it stopped.

  tests/mutants.py list [FILE...]          the faults, without running them
  tests/mutants.py run [--jobs N] [FILE...]
  tests/mutants.py run --sanitize          the survivors again, built with the
                                           sanitizers as CI builds the tests
  tests/mutants.py run --again [--sanitize]
                                           the survivors again, after tests were added
  tests/mutants.py report                  the counts per file and the survivors
  tests/mutants.py one FILE LINE [INDEX] [--sanitize]
                                           one fault again

It needs build/ configured first (its libvterm source is what the workers
build) and tmux for the oracle's sessions.
"""

import argparse
import collections
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FILES = [
    "code/telnet.h", "code/telnet.cpp",
    "code/host.h", "code/host.cpp",
    "code/utf8.h",
    "code/terminal.h", "code/terminal.cpp",
    "code/moments.h", "code/moments.cpp", "code/extends.cpp",
    "code/picture.h", "code/picture.cpp",
    "code/screen.h", "code/screen.cpp",
    "code/memory.h", "code/memory.cpp",
]

TESTS = ("ReadScreenSize.*:Telnet.*:Utf8.*:HostChars.*:Extends.*:Memory.*:ScreenText.*:ScreenTextDeathTest.*:"
         "Recorded/Oracle.*:Run/Fixtures.*screen*")

# ---------------------------------------------------------------------------
# The faults of a file.

KEYWORDS_NOT_STATEMENTS = {
    "if", "for", "while", "switch", "else", "case", "default", "do", "namespace", "class",
    "struct", "enum", "union", "using", "template", "public", "private", "protected",
    "friend", "typedef", "static_assert", "virtual", "explicit", "operator",
}
# A declaration starts with a type and a name: "const auto c =", "Bytes& text =",
# "char data[kPiece]", "std::size_t run = i".
DECLARATION = re.compile(r"^(?:const\s+|static\s+|constexpr\s+|unsigned\s+)*"
                         r"[A-Za-z_][\w:]*(?:<[^;]*?>)?[\s\*&]+(?:const\s*)?[\*&]*\s*[A-Za-z_]\w*\s*(?:[=\[\{;(,])")


def Mask(text):
    """The text with comments, strings and character literals blanked, the
    same length, so that offsets stay; preprocessor lines blanked too."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            while i < n and text[i] != "\n":
                out[i] = " "
                i += 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                out[i] = " "
                i += 1
        elif text.startswith("/*", i):
            e = text.find("*/", i + 2) + 2
            for k in range(i, e):
                if out[k] != "\n":
                    out[k] = " "
            i = e
        elif c in "\"'":
            # A digit separator is no quote: 1'000 does not happen here.
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, j):
                out[k] = "_"
            i = j + 1
        else:
            i += 1
    return "".join(out)


class Mutant:
    def __init__(self, path, start, end, new, kind, text):
        self.path, self.start, self.end, self.new, self.kind = path, start, end, new, kind
        self.line = text.count("\n", 0, start) + 1
        self.old = text[start:end]

    def Key(self):
        return "%s:%d:%d:%s" % (self.path, self.start, self.end, self.new)

    def Describe(self):
        old = " ".join(self.old.split())
        new = " ".join(self.new.split())
        return "%s: %r -> %r" % (self.kind, old, new)


def Statements(masked):
    """The statements of the function bodies: (start, end) offsets, end after
    the ';'. A brace after ')', 'const', 'override', ']', 'else', 'do' or
    another statement's place opens code; one after '=', '(', ',' or a name
    is an initializer or a scope, and holds none."""
    found = []
    stack = []  # for each open brace or paren: 'code', 'other', 'paren'
    i, n = 0, len(masked)
    may_start = False  # a statement may start at the next token

    def PrevToken(k):
        k -= 1
        while k >= 0 and masked[k].isspace():
            k -= 1
        if k < 0:
            return ""
        if masked[k].isalnum() or masked[k] == "_":
            e = k + 1
            while k >= 0 and (masked[k].isalnum() or masked[k] == "_"):
                k -= 1
            return masked[k + 1:e]
        return masked[k]

    def InCode():
        return bool(stack) and stack[-1] == "code"

    while i < n:
        c = masked[i]
        if c.isspace():
            i += 1
            continue
        if may_start and InCode() and c not in "{}":
            # A statement: up to its ';' at its own depth.
            j, depth = i, 0
            while j < n:
                d = masked[j]
                if d in "([{":
                    depth += 1
                elif d in ")]}":
                    if depth == 0:
                        break
                    depth -= 1
                elif d == ";" and depth == 0:
                    break
                j += 1
            word = re.match(r"[A-Za-z_]\w*", masked[i:])
            head = masked[i:j]
            label = re.match(r"(case\s+[\w:]+|default)\s*:(?!:)\s*", head)
            if label:
                i += label.end()
                continue
            if j < n and masked[j] == ";" and not (word and word.group(0) in KEYWORDS_NOT_STATEMENTS):
                found.append((i, j + 1))
                # An if, for or while has its own parens; only a plain
                # statement is stepped over whole.
                i = j + 1
                may_start = True
                continue
            may_start = False
        if c == "{":
            prev = PrevToken(i)
            if prev in (")", "const", "override", "]", "else", "do", "noexcept", "mutable"):
                stack.append("code")
            elif prev in (";", "{", "}", ":") and InCode():
                stack.append("code")
            else:
                stack.append("other")
            may_start = True
        elif c == "}":
            if stack:
                stack.pop()
            may_start = True
        elif c == "(":
            kw = PrevToken(i)
            stack.append("paren-" + kw)
            may_start = False
        elif c == ")":
            top = stack.pop() if stack else ""
            # The statement an if, for or while governs starts after it.
            may_start = top in ("paren-if", "paren-for", "paren-while")
        elif c == ";":
            may_start = InCode()
        elif c == ":" and InCode():
            may_start = masked[i - 1] != ":" and (i + 1 >= n or masked[i + 1] != ":")
        elif masked.startswith("else", i) and not (masked[i + 4:i + 5].isalnum() or masked[i + 4:i + 5] == "_"):
            may_start = True
            i += 4
            continue
        else:
            may_start = False
        i += 1
    return found


def FunctionOf(masked, pos):
    """The header of the function whose body holds pos: the text before its
    opening brace, back to the ';', '{' or '}' before it."""
    depth = 0
    k = pos
    while k > 0:
        k -= 1
        if masked[k] == "}":
            depth += 1
        elif masked[k] == "{":
            if depth == 0:
                b = k - 1
                while b >= 0 and masked[b].isspace():
                    b -= 1
                if masked[b] in ")t" or masked[b:b + 1] == "e":  # ')', 'const', 'override'
                    s = max(masked.rfind(";", 0, b), masked.rfind("{", 0, b), masked.rfind("}", 0, b))
                    return masked[s + 1:k].strip()
            else:
                depth -= 1
    return ""


def Mutants(path):
    text = open(os.path.join(ROOT, path), encoding="utf-8").read()
    masked = Mask(text)
    out = []

    def Add(start, end, new, kind):
        out.append(Mutant(path, start, end, new, kind, text))

    # Operators, written with a space each side as the code is.
    swaps = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ", " != ": " == ",
             " && ": " || ", " || ": " && "}
    for m in re.finditer(r" (?:<=|>=|==|!=|&&|\|\||<|>) ", masked):
        op = m.group(0)
        # A template's brackets are never spaced so, but "template <" is.
        if op == " < " and masked[max(0, m.start() - 8):m.start()].endswith("template"):
            continue
        Add(m.start(), m.end(), swaps[op], "comparison" if op.strip() not in ("&&", "||") else "logic")
    for m in re.finditer(r"!(?!=)", masked):
        Add(m.start(), m.end(), "", "negation")
    for m in re.finditer(r" ([+-]) 1(?![\w.])", masked):
        Add(m.start(1), m.end(1), "-" if m.group(1) == "+" else "+", "plus-minus")
    for m in re.finditer(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])", masked):
        lit = m.group(1)
        value = int(lit, 16) if lit[:2] in ("0x", "0X") else int(lit)
        for v in (value + 1, value - 1):
            if v < 0:
                new = "-1"
            elif lit[:2] in ("0x", "0X"):
                new = "0x%X" % v
            else:
                new = str(v)
            Add(m.start(1), m.end(1), new, "constant")
    # Statements left out, returned values made trivial.
    for start, end in Statements(masked):
        stmt = masked[start:end]
        if stmt.startswith("return"):
            expr = stmt[6:-1].strip()
            if not expr:
                Add(start, end, ";", "statement")
                continue
            if expr in ("true", "false"):
                Add(start, end, "return %s;" % ("false" if expr == "true" else "true"), "return")
                continue
            if expr not in ("0", "nullptr", "{}", "1"):
                Add(start, end, "return {};", "return")
            if re.match(r"(?:static\s+|inline\s+|constexpr\s+)*bool\s", FunctionOf(masked, start)):
                Add(start, end, "return true;", "return")
            continue
        if DECLARATION.match(stmt):
            continue
        Add(start, end, ";", "statement")
    out.sort(key=lambda m: (m.start, m.end, m.new))
    return out


# ---------------------------------------------------------------------------
# Running them.

class Worker:
    def __init__(self, work, k, jobs, sanitize=False):
        self.sanitize = sanitize
        self.dir = os.path.join(work, ("s%d" if sanitize else "w%d") % k)
        self.src = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")
        self.tmux = os.path.join(self.dir, "tmux")
        self.jobs = jobs

    def Prepare(self, vterm_source):
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            shutil.rmtree(self.dir, ignore_errors=True)
            shutil.copytree(ROOT, self.src, ignore=shutil.ignore_patterns("build*", ".git"))
            kind = (["-DCMAKE_BUILD_TYPE=Debug", "-DQUORVANE_SANITIZE=ON"] if self.sanitize
                    else ["-DCMAKE_BUILD_TYPE=Release"])
            subprocess.run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja", "-DBUILD_TESTING=ON",
                            "-DQUORVANE_VTERM_SOURCE=" + vterm_source] + kind,
                           check=True, stdout=subprocess.DEVNULL)
        else:
            for f in FILES:  # the source as it is now, without any fault left behind
                shutil.copyfile(os.path.join(ROOT, f), os.path.join(self.src, f))
            lib = os.path.join(self.src, "cmake", "libvterm")
            shutil.rmtree(lib)
            shutil.copytree(os.path.join(ROOT, "cmake", "libvterm"), lib)
            for d in ("tests",):
                for name in os.listdir(os.path.join(ROOT, d)):
                    p = os.path.join(ROOT, d, name)
                    if os.path.isfile(p):
                        q = os.path.join(self.src, d, name)
                        if not os.path.exists(q) or open(p, "rb").read() != open(q, "rb").read():
                            shutil.copyfile(p, q)
        os.makedirs(self.tmux, exist_ok=True)
        r = self.Build()
        if r != "ok":
            raise SystemExit("the unchanged source does not build in %s" % self.build)
        verdict, failed = self.Test(600)
        if verdict != "survived":
            raise SystemExit("the tests fail on the unchanged source in %s: %s" % (self.build, failed))

    def Build(self):
        r = subprocess.run(["ninja", "-C", self.build, "-j", str(self.jobs), "quorvane_tests"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return "ok" if r.returncode == 0 else "no compile"

    def CleanTmux(self):
        # The oracle's tmux servers leave the test's process group; those of
        # a test ended by the time limit are ended through their sockets.
        for root, _, names in os.walk(self.tmux):
            for name in names:
                sock = os.path.join(root, name)
                subprocess.run(["tmux", "-S", sock, "kill-server"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                try:
                    os.unlink(sock)
                except OSError:
                    pass

    def Test(self, limit):
        env = dict(os.environ, TMUX_TMPDIR=self.tmux)
        env.pop("TMUX", None)

        def Limits():
            # The sanitizers reserve their shadow memory as address space.
            if not self.sanitize:
                import resource
                resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))

        p = subprocess.Popen([os.path.join(self.build, "tests", "quorvane_tests"), "--gtest_filter=" + TESTS,
                              "--gtest_fail_fast", "--gtest_brief=1"],
                             cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             start_new_session=True, preexec_fn=Limits)
        try:
            out, _ = p.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.communicate()
            self.CleanTmux()
            return "time limit", ""
        self.CleanTmux()
        text = out.decode("utf-8", "replace")
        failed = sorted(set(re.findall(r"^\[  FAILED  \] ([\w/.*]+)", text, re.M)))
        if p.returncode == 0:
            return "survived", ""
        if not failed:
            failed = ["exit %d" % p.returncode]
        return "killed", ",".join(failed)

    def Run(self, m, limit):
        path = os.path.join(self.src, m.path)
        original = open(os.path.join(ROOT, m.path), encoding="utf-8").read()
        mutated = original[:m.start] + m.new + original[m.end:]
        with open(path, "w", encoding="utf-8") as f:
            f.write(mutated)
        try:
            t0 = time.time()
            if self.Build() != "ok":
                return "no compile", "", time.time() - t0
            verdict, failed = self.Test(limit)
            return verdict, failed, time.time() - t0
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)


def VtermSource():
    src = os.path.join(ROOT, "build", "libvterm", "source", "libvterm-0.3.3")
    if not os.path.exists(os.path.join(src, "include", "vterm.h")):
        raise SystemExit("configure build/ first: its libvterm source is what the workers build")
    return src


def Done(results):
    seen = {}
    if os.path.exists(results):
        for line in open(results, encoding="utf-8"):
            r = json.loads(line)
            seen[r["key"]] = r
    return seen


def Run(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    results = os.path.join(work, "results-sanitized.jsonl" if args.sanitize else "results.jsonl")
    seen = Done(results)
    todo = [m for f in (args.files or FILES) for m in Mutants(f) if m.Key() not in seen]
    if args.again:
        # The survivors again, with the tests as they are now.
        plain = Done(os.path.join(work, "results.jsonl"))
        sanitized = Done(os.path.join(work, "results-sanitized.jsonl"))
        todo = [m for f in (args.files or FILES) for m in Mutants(f)
                if plain.get(m.Key(), {}).get("verdict") == "survived"
                and sanitized.get(m.Key(), {}).get("verdict", "survived") == "survived"]
        if args.sanitize:
            todo = [m for m in todo if m.Key() in sanitized]
    elif args.sanitize:
        # Only what the Release build's tests let through.
        plain = Done(os.path.join(work, "results.jsonl"))
        todo = [m for m in todo if plain.get(m.Key(), {}).get("verdict") == "survived"]
    print("%d faults to run, %d run before" % (len(todo), len(seen)), flush=True)
    if not todo:
        return
    chunks = queue.Queue()
    by_file = collections.defaultdict(list)
    for m in todo:
        by_file[m.path].append(m)
    # The headers first: each takes the longest to build.
    for f in sorted(by_file, key=lambda f: (not f.endswith(".h"), f)):
        ms = by_file[f]
        for k in range(0, len(ms), args.chunk):
            chunks.put(ms[k:k + args.chunk])
    lock = threading.Lock()
    counts = collections.Counter()
    vterm = VtermSource()

    def Loop(k):
        w = Worker(work, k, args.build_jobs, args.sanitize)
        w.Prepare(vterm)
        while True:
            try:
                chunk = chunks.get_nowait()
            except queue.Empty:
                return
            for m in chunk:
                verdict, failed, took = w.Run(m, args.limit)
                r = {"key": m.Key(), "file": m.path, "line": m.line, "kind": m.kind, "old": m.old, "new": m.new,
                     "what": m.Describe(), "verdict": verdict, "failed": failed, "seconds": round(took, 1)}
                with lock:
                    with open(results, "a", encoding="utf-8") as f:
                        f.write(json.dumps(r) + "\n")
                    counts[verdict] += 1
                    if verdict == "survived":
                        print("SURVIVED %s:%d %s" % (m.path, m.line, m.Describe()), flush=True)
                    if sum(counts.values()) % 50 == 0:
                        print("%d/%d run: %s" % (sum(counts.values()), len(todo), dict(counts)), flush=True)

    threads = [threading.Thread(target=Loop, args=(k,)) for k in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("done: %s" % dict(counts))


def Report(args):
    seen = Done(os.path.join(os.path.abspath(args.work), "results.jsonl"))
    sanitized = Done(os.path.join(os.path.abspath(args.work), "results-sanitized.jsonl"))
    # Only the faults the source has now count.
    current = {m.Key(): m for f in FILES for m in Mutants(f)}
    table = collections.OrderedDict((f, collections.Counter()) for f in FILES)
    survivors = []
    for key, m in current.items():
        r = seen.get(key)
        verdict = r["verdict"] if r else "not run"
        if verdict == "survived" and key in sanitized and sanitized[key]["verdict"] != "survived":
            verdict = "sanitizers"
        table[m.path][verdict] += 1
        if verdict == "survived":
            survivors.append((m.path, m.line, m.Describe()))
    cols = ["killed", "sanitizers", "time limit", "no compile", "survived", "not run"]
    print("%-22s %s" % ("file", " ".join("%10s" % c for c in cols)))
    total = collections.Counter()
    for f, c in table.items():
        total.update(c)
        print("%-22s %s" % (f, " ".join("%10d" % c[k] for k in cols)))
    print("%-22s %s" % ("all", " ".join("%10d" % total[k] for k in cols)))
    for s in sorted(survivors):
        print("SURVIVED %s:%d %s" % s)


def List(args):
    for f in args.files or FILES:
        for k, m in enumerate(Mutants(f)):
            print("%s:%d [%d] %s" % (m.path, m.line, k, m.Describe()))


def One(args):
    ms = Mutants(args.file)
    m = [x for x in ms if x.line == args.line][args.index]
    w = Worker(os.path.abspath(args.work), 0, args.build_jobs, args.sanitize)
    w.Prepare(VtermSource())
    verdict, failed, took = w.Run(m, args.limit)
    print("%s:%d %s: %s %s (%.1f s)" % (m.path, m.line, m.Describe(), verdict, failed, took))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", default=os.path.join(ROOT, "build-mutants"))
    ap.add_argument("--jobs", type=int, default=6, help="workers at once")
    ap.add_argument("--build-jobs", type=int, default=2, help="compiler jobs of each worker")
    ap.add_argument("--limit", type=float, default=60, help="seconds the tests of one fault may take")
    ap.add_argument("--chunk", type=int, default=12, help="faults of one file a worker takes at a time")
    sub = ap.add_subparsers(dest="verb", required=True)
    p = sub.add_parser("list")
    p.add_argument("files", nargs="*")
    p = sub.add_parser("run")
    p.add_argument("--sanitize", action="store_true",
                   help="the survivors of a run again, built with the sanitizers, as CI tests")
    p.add_argument("--again", action="store_true", help="the survivors again, after tests were added")
    p.add_argument("files", nargs="*")
    sub.add_parser("report")
    p = sub.add_parser("one")
    p.add_argument("file")
    p.add_argument("line", type=int)
    p.add_argument("index", type=int, nargs="?", default=0, help="which fault of the line, from 0")
    p.add_argument("--sanitize", action="store_true", help="built with the sanitizers")
    args = ap.parse_args()
    {"list": List, "run": Run, "report": Report, "one": One}[args.verb](args)


if __name__ == "__main__":
    main()
