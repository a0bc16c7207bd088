#!/usr/bin/env python3
"""scripts/check-spawn-sites keeps tasks nobody awaits on the runtime's helpers.

Each case writes a small product tree (the runtime's helpers, the reviewed
direct sites, a module starting its tasks through the runtime) with one
planted file and runs the check on it.
"""
import importlib.machinery
import importlib.util
import sys

import planted_tree

CHECK = planted_tree.check_path("check-spawn-sites")


def reviewed_sites():
    loader = importlib.machinery.SourceFileLoader("check_spawn_sites", CHECK)
    spec = importlib.util.spec_from_loader("check_spawn_sites", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module.DIRECT


SPAWN = "  boost::asio::co_spawn(ex, task(), boost::asio::detached);\n"
CLEAN = {
    "libs/runtime/src/spawn.cpp": "void f() {\n  asio::co_spawn(s, t, asio::bind_cancellation_slot(slot, h));\n}\n",
    "app/src/update/job.cpp": "void f() {\n  runtime::spawn_on(ex, task());\n  rt.spawn(task());\n}\n"
                              "// boost::asio::co_spawn(ex, task(), detached) in a comment\n"
                              'const char* text = "co_spawn(";\n',
    # A test may start its tasks as it likes.
    "libs/kdist-core/tests/run_test.cpp": SPAWN,
}
CLEAN.update({path: "void f() {\n" + SPAWN * count + "}\n" for path, (count, _) in reviewed_sites().items()})
FIRST_LISTED = sorted(reviewed_sites())[0]

# (what the case plants, file, its text, the fault the check must print or None)
CASES = [
    ("a clean tree", None, None, None),
    ("a new direct co_spawn", "libs/kdist-core/src/update/chunk_road.cpp", "void f() {\n" + SPAWN + "}\n",
     "libs/kdist-core/src/update/chunk_road.cpp:2: co_spawn outside the runtime (1 site(s), 0 reviewed)"),
    ("a slot bound outside the runtime", "app/src/chat/realtime.cpp",
     "void f() {\n  x(boost::asio::bind_cancellation_slot(signal.slot(), h));\n}\n",
     "app/src/chat/realtime.cpp:2: binds a cancellation slot to a task"),
    ("one more site in a reviewed file", FIRST_LISTED,
     "void f() {\n" + SPAWN * (reviewed_sites()[FIRST_LISTED][0] + 1) + "}\n",
     f"{FIRST_LISTED}:2"),
    ("a reviewed site gone", FIRST_LISTED, "void f() {}\n", f"{FIRST_LISTED}: "),
]


def main():
    failures = 0
    for what, planted_file, text, fault in CASES:
        done = planted_tree.run_on_tree(CHECK, CLEAN, planted_file, text)
        if fault is None:
            ok = done.returncode == 0
        else:
            ok = done.returncode == 1 and any(line.startswith(fault) for line in done.stdout.splitlines())
        if not ok:
            failures += 1
            print(f"FAIL {what}: exit {done.returncode}\n{done.stdout}{done.stderr}")
        else:
            print(f"ok   {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
