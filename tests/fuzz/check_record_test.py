#!/usr/bin/env python3
"""scripts/fuzz-check skips exactly the sources whose clean reading still holds.

A small tree with a build.ninja whose compiler is a stand-in: it follows
#include "..." lines, writes the depfile clang would, refuses a file holding
REFUSE, and logs each source it reads. No clang runs.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "fuzz-check")

COMPILER = r'''#!/usr/bin/env python3
import os, re, sys
if sys.argv[1:] == ["--version"]:
    print("stand-in compiler " + os.environ.get("FAKE_VERSION", "1"))
    sys.exit(0)
args = sys.argv[1:]
def value(flag):
    return args[args.index(flag) + 1] if flag in args else None
includes = [a[2:] for a in args if a.startswith("-I")]
read = []
refused = []
def visit(path):
    if path in read:
        return
    read.append(path)
    with open(path) as f:
        text = f.read()
    if "REFUSE" in text:
        refused.append(path)
    for name in re.findall(r'#include "([^"]+)"', text):
        for d in [os.path.dirname(path)] + includes:
            if os.path.exists(os.path.join(d, name)):
                visit(os.path.join(d, name))
                break
source = value("-c")
pch = None
if "-emit-pch" in args:
    # The made header keeps the names of what it entered (here only the
    # first), its depfile lists more, as clang's do.
    visit(source)
    with open(value("-o"), "w") as f:
        f.write(read[0])
else:
    pch = args[args.index("-include-pch") + 2] if "-include-pch" in args else None
    if pch:
        with open(pch) as f:
            read += f.read().split("\n")
    with open(os.environ["FAKE_LOG"], "a") as f:
        f.write(os.path.relpath(source, os.environ["FAKE_ROOT"]) + "\n")
    visit(source)
with open(value("-MF"), "w") as f:
    f.write((value("-MT") or "out") + ": \\\n  " + " \\\n  ".join(read) + "\n")
# Even a refusal leaves its depfile here, which clang would not: the check
# must not take one for a clean reading.
if refused:
    sys.exit(f"{refused[0]}: error: refused")
'''

NINJA = '''rule cc
  command = {cc} $flags -MD -MT $out -MF $out.d -o $out -c $in
rule pch
  command = {cc} $flags -Xclang -emit-pch -Xclang -include -Xclang {build}/h.hxx -x c++-header $
      -MD -MT $out -MF $out.d -o $out -c $in
build h.hxx.pch: pch {build}/h.hxx.cxx
  flags = -DA=1
build a.o: cc {root}/src/a.cpp | h.hxx.pch
  flags = -DA=1 -I{root}/include -Xclang -include-pch -Xclang {build}/h.hxx.pch -Xclang -include -Xclang {build}/h.hxx
build b.o: cc {root}/src/b.cpp
  flags = -DB=1 -I{root}/include
build c.o: cc {root}/src/c.cpp
  flags = -I{root}/include
build c2.o: cc {root}/src/c.cpp
  flags = -DSECOND -I{root}/include
build fuzz: phony a.o b.o c.o c2.o
'''

FILES = {
    "src/a.cpp": '#include "x.hpp"\n',
    "src/b.cpp": '#include "y.hpp"\n',
    "src/c.cpp": '#include "y.hpp"\n#include "z.hpp"\n',
    "include/x.hpp": "int x;\n",
    "include/y.hpp": "int y;\n",
    "include/z.hpp": "int z;\n",
    "outside/std.hpp": "int std;\n",
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_tree(root, scratch, flags_b="-DB=1", files=True):
    build = os.path.join(root, "build-fuzz")
    if files:
        for name, text in FILES.items():
            if not name.startswith("outside/"):
                write(os.path.join(root, name), text)
        # The header's inputs: generated in the build folder, and outside the tree.
        write(os.path.join(build, "h.hxx.cxx"), '#include "h.hxx"\n')
        write(os.path.join(build, "h.hxx"), f'#include "{scratch}/outside/std.hpp"\n')
    ninja = NINJA.format(cc=os.path.join(scratch, "cc"), root=root, build=build).replace("-DB=1", flags_b)
    write(os.path.join(build, "build.ninja"), ninja)


class Check:
    def __init__(self, scratch):
        self.scratch = scratch
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(scratch, "cache"), FAKE_VERSION="1",
                        FAKE_LOG=os.path.join(scratch, "log"), JOBS="2")
        self.failures = []

    def run(self, root, *options):
        """Returns (exit status, sorted sources read, whether the header was made)."""
        open(self.env["FAKE_LOG"], "w").close()
        pch = os.path.join(root, "build-fuzz", "h.hxx.pch")
        before = os.stat(pch).st_mtime_ns if os.path.exists(pch) else None
        env = dict(self.env, FAKE_ROOT=root)
        result = subprocess.run([CHECK, *options, "fuzz"], cwd=root, env=env, capture_output=True, text=True)
        with open(self.env["FAKE_LOG"]) as f:
            read = sorted(f.read().split())
        made = os.path.exists(pch) and os.stat(pch).st_mtime_ns != before
        return result.returncode, read, made, result.stdout + result.stderr

    def expect(self, what, root, status, read, made=None, options=()):
        got_status, got_read, got_made, output = self.run(root, *options)
        if got_status != status or got_read != read or (made is not None and got_made != made):
            self.failures.append(f"{what}: expected exit {status}, read {read}" +
                                 ("" if made is None else f", header made {made}") +
                                 f"; got exit {got_status}, read {got_read}, header made {got_made}\n{output}")


def main():
    scratch = tempfile.mkdtemp(prefix="fuzz-check-test-")
    try:
        write(os.path.join(scratch, "cc"), COMPILER)
        os.chmod(os.path.join(scratch, "cc"), 0o755)
        write(os.path.join(scratch, "outside/std.hpp"), FILES["outside/std.hpp"])
        root = os.path.join(scratch, "tree")
        clone = os.path.join(scratch, "clone")
        make_tree(root, scratch)
        check = Check(scratch)
        a, b, c = "src/a.cpp", "src/b.cpp", "src/c.cpp"
        # c.cpp is built twice, with two commands: each is read.
        everything = [a, b, c, c]

        def edit(tree, name, text):
            return lambda: write(os.path.join(tree, name), text)

        def same():
            pass

        # (what, change before the run, tree, exit status, sources read, header made or None)
        steps = [
            ("a fresh record reads everything", same, root, 0, everything, True),
            ("an unchanged tree reads nothing and makes no header", same, root, 0, [], False),
            ("a clone at another path reads nothing", lambda: make_tree(clone, scratch), clone, 0, [], False),
            ("a changed header re-reads the sources that read it",
             edit(clone, "include/y.hpp", "int y; // now\n"), clone, 0, [b, c, c], False),
            ("a header outside the tree counts too",
             edit(scratch, "outside/std.hpp", "int std; // now\n"), clone, 0, [a], True),
            ("a changed flag re-reads its source",
             lambda: make_tree(clone, scratch, flags_b="-DB=2", files=False), clone, 0, [b], False),
            ("a new include of a source is followed",
             edit(clone, "src/c.cpp", '#include "x.hpp"\n'), clone, 0, [c, c], False),
            ("a refusal fails the check", edit(clone, "include/x.hpp", "REFUSE\n"), clone, 1, [a, c, c], None),
            ("a refusal is never recorded", same, clone, 1, [a, c, c], None),
            ("content read clean before is skipped again",
             edit(clone, "include/x.hpp", "int x;\n"), clone, 0, [], False),
            ("the first tree's own record still holds", same, root, 0, [], False),
            ("another compiler reads everything",
             lambda: check.env.update(FAKE_VERSION="2"), root, 0, everything, True),
            ("--all reads everything", same, root, 0, everything, True),
        ]
        for what, change, tree, status, read, made in steps:
            change()
            options = ("--all",) if what.startswith("--all") else ()
            check.expect(what, tree, status, read, made, options)

        # A record this check cannot read is read past, never trusted.
        record = os.path.join(scratch, "cache", "orvane", "fuzz-check", "record.json.gz")
        write(record, "not a record")
        check.expect("an unreadable record reads everything", root, 0, everything)
        check.expect("and is replaced by a good one", root, 0, [])

        for failure in check.failures:
            print("FAIL " + failure)
        print(f"{len(steps) + 2 - len(check.failures)} of {len(steps) + 2} steps as expected")
        return 1 if check.failures else 0
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
