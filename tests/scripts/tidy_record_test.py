#!/usr/bin/env python3
"""scripts/tidy reads exactly the files changed since its last clean run.

A small git repository with a stand-in clang-tidy: it follows #include "..."
lines, reports a finding at each FINDING, a coroutine-reference finding at
each reference parameter of a `task` declaration, refuses a header marked
NOT_ALONE that it is given alone, and logs each file it is given. No clang
runs.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIDY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "tidy")

STAND_IN = r'''#!/usr/bin/env python3
import json, os, re, sys
if sys.argv[1:] == ["--version"]:
    print("stand-in clang-tidy " + os.environ.get("FAKE_VERSION", "1"))
    sys.exit(0)
args = sys.argv[1:]
with open(os.path.join(args[args.index("-p") + 1], "compile_commands.json")) as f:
    if "-include-pch" in f.read():
        sys.exit("stand-in: the precompiled header was left in the commands")
main = args[-1]
root = os.environ["FAKE_ROOT"]
with open(os.environ["FAKE_LOG"], "a") as f:
    f.write(os.path.relpath(main, root) + "\n")
out = []
def visit(path, seen):
    if path in seen:
        return
    seen.add(path)
    lines = open(path).read().split("\n")
    if path == main and path.endswith(".hpp") and "NOT_ALONE" in lines[0]:
        out.append(f"{path}:2:10: error: 'missing.hpp' file not found [clang-diagnostic-error]")
        return
    for n, line in enumerate(lines, 1):
        if "FINDING" in line:
            out.append(f"{path}:{n}:{line.index('FINDING') + 1}: error: planted [bugprone-planted,-warnings-as-errors]")
            out.append(f"{n:5} | {line}")
        m = re.match(r"task \w+\((.*)\);", line)
        for param in m.group(1).split(", ") if m else ():
            if "&" in param:
                out.append(f"{path}:{n}:{line.index(param) + 1}: error: coroutine parameters should not be references "
                           "[cppcoreguidelines-avoid-reference-coroutine-parameters,-warnings-as-errors]")
        for name in re.findall(r'#include "([^"]+)"', "\n".join(lines)):
            visit(os.path.join(root, "include", name), seen)
visit(main, set())
print(f"{len(out)} warnings generated.")
print("\n".join(out))
sys.exit(1 if out else 0)
'''

FILES = {
    ".clang-tidy": "Checks: 'bugprone-*'\n",
    ".gitignore": "/build-*/\n",
    "README.md": "a tree\n",
    "src/a.cpp": '#include "h.hpp"\nint a;\n',
    "src/b.cpp": "int b;\n",
    "src/c.cpp": '#include "alone.hpp"\n',
    "include/h.hpp": "int h;\n",
    "include/alone.hpp": "// NOT_ALONE: needs what c.cpp includes before it\nint alone;\n",
    "third_party/t.cpp": "FINDING\n",
}
SOURCES = ["src/a.cpp", "src/b.cpp", "src/c.cpp"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class Repo:
    def __init__(self, scratch):
        self.root = os.path.join(scratch, "tree")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache"), FAKE_VERSION="1",
                        FAKE_LOG=os.path.join(scratch, "log"), FAKE_ROOT=self.root, JOBS="2",
                        CLANG_TIDY=os.path.join(scratch, "clang-tidy"), GIT_AUTHOR_NAME="t",
                        GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@t")
        for name, text in FILES.items():
            write(os.path.join(self.root, name), text)
        commands = [{"directory": f"{self.root}/build-fuzz", "file": f"{self.root}/{s}",
                     "command": f"c++ -I{self.root}/include -Xclang -include-pch -Xclang x.pch "
                                f"-Xclang -include -Xclang x -c {self.root}/{s}"} for s in SOURCES + ["src/coro.cpp"]]
        write(os.path.join(self.root, "build-fuzz", "compile_commands.json"), repr(commands).replace("'", '"'))
        self.git("init", "-q")
        self.commit("first")
        self.failures = []

    def git(self, *args):
        subprocess.run(["git", *args], cwd=self.root, env=self.env, check=True, capture_output=True)

    def edit(self, name, text):
        write(os.path.join(self.root, name), text)

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)

    def expect(self, what, status, read, findings, options=(), output=None):
        open(self.env["FAKE_LOG"], "w").close()
        result = subprocess.run([TIDY, *options], cwd=self.root, env=self.env, capture_output=True, text=True)
        with open(self.env["FAKE_LOG"]) as f:
            got_read = sorted(f.read().split())
        closing = re.search(r"(\d+) findings", result.stdout)
        got = (result.returncode, got_read, int(closing.group(1)) if closing else None)
        if got != (status, sorted(read), findings) or (output and not re.search(output, result.stdout, re.M)):
            self.failures.append(f"{what}: expected exit {status}, read {sorted(read)}, {findings} findings"
                                 f"{', output ' + output if output else ''}; got exit {got[0]}, read {got[1]}, "
                                 f"{got[2]} findings\n{result.stdout}{result.stderr}")


def main():
    scratch = tempfile.mkdtemp(prefix="tidy-record-test-")
    try:
        write(os.path.join(scratch, "clang-tidy"), STAND_IN)
        os.chmod(os.path.join(scratch, "clang-tidy"), 0o755)
        repo = Repo(scratch)
        a, b, c, h, alone, coro = "src/a.cpp", "src/b.cpp", "src/c.cpp", "include/h.hpp", "include/alone.hpp", \
            "src/coro.cpp"
        every = [a, b, c, h, alone]

        def change(*edits, commit=True):
            def apply():
                for name, text in edits:
                    repo.edit(name, text)
                if commit:
                    repo.commit("change")
            return apply

        def same():
            pass

        # (what, change before the run, exit status, files read, findings, options, output that must show)
        steps = [
            ("no record reads the last commit's C++ files",
             change((b, "int b2;\n"), ("README.md", "more\n"), ("third_party/t.cpp", "FINDING 2\n")), 0, [b], 0,
             (), r"changed since \w+ \(no clean run recorded here"),
            ("a clean run is recorded: nothing changed reads nothing", same, 0, [], 0, (), None),
            ("uncommitted and new files are read; a header's finding seen twice is printed once",
             change((h, "int h; // FINDING\n"), (a, '#include "h.hpp"\nint a2;\n'), ("src/d.cpp", "int d;\n"),
                    commit=False), 1, [a, h, "src/d.cpp"], 1, (), r"^include/h.hpp:1:\d+: error: planted"),
            ("a committed finding fails", change((h, "int h;\n"), (b, "FINDING\n")), 1, [a, b, "src/d.cpp"], 1,
             (), None),
            ("a failing run records nothing", same, 1, [a, b, "src/d.cpp"], 1, (), None),
            ("files since the recorded commit are read", change((b, "int b3;\n")), 0, [a, b, "src/d.cpp"], 0,
             (), None),
            ("a header refused alone is read through a source that includes it",
             change((alone, "// NOT_ALONE\nint alone2;\n")), 0, [alone, c], 0, (), r"1 header through a source"),
            ("the coroutine filter drops an allowed reference and keeps another",
             change((coro, "task run(AppState& state, const std::string& name);\n")), 1, [coro], 1, (),
             r"^src/coro.cpp:1:27: error: coroutine parameters"),
            ("--since reads from the commit named", same, 1, [alone, c, coro], 1, ("--since", "HEAD~2"), None),
            ("a changed .clang-tidy reads every file",
             change((coro, "task run(AppState& state, std::string name);\n"), (".clang-tidy", "Checks: '*'\n")),
             0, every + [coro, "src/d.cpp"], 0, (), r"settings changed"),
            ("another clang-tidy reads every file", lambda: repo.env.update(FAKE_VERSION="2"), 0,
             every + [coro, "src/d.cpp"], 0, (), r"clang-tidy or its settings changed"),
            ("and its clean run is recorded", same, 0, [], 0, (), None),
            ("with no record, a last commit that changed a .clang-tidy reads every file",
             lambda: (repo.env.update(XDG_CACHE_HOME=os.path.join(scratch, "cache2")),
                      change((".clang-tidy", "Checks: 'bugprone-*'\n"))()),
             0, every + [coro, "src/d.cpp"], 0, (), r"a .clang-tidy changed"),
        ]
        for what, before, status, read, findings, options, output in steps:
            before()
            repo.expect(what, status, read, findings, options, output)

        for failure in repo.failures:
            print("FAIL " + failure)
        print(f"{len(steps) - len(repo.failures)} of {len(steps)} steps as expected")
        return 1 if repo.failures else 0
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
