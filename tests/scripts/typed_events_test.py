#!/usr/bin/env python3
"""scripts/check-typed-events holds every event to its declaration and its contract row.

Each case writes a small tree (two boundary declarations, one in the app, the
contract's list and a sender) with one planted file and runs the check on it.
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-typed-events")

EVENTS = "app/boundary/include/boundary/events.hpp"
CONTRACT = "app/src/event_payloads.cpp"
CLEAN = {
    EVENTS: "#pragma once\nnamespace boundary {\n"
    'inline constexpr Event<NoPayload> peers_changed_event{"peers-changed"};\n'
    "namespace accelerator {\n"
    'inline constexpr Event<NoPayload> changed_event{"accelerator-changed"};\n'
    "}  // namespace accelerator\n}  // namespace boundary\n",
    "app/src/kpm/progress.hpp": "#pragma once\nnamespace orvane::kpm {\nstruct P { int n; };\n"
    'inline constexpr boundary::Event<P> progress_event{"kpm-progress"};\n}\n',
    CONTRACT: "namespace orvane {\nconstexpr std::array payloads = {\n    declared(boundary::peers_changed_event),\n"
    "    declared(boundary::accelerator::changed_event),\n    declared(kpm::progress_event),\n"
    '    from_shell<NoPayload>(shell::kFocusEvent),\n};\n}\n',
    "app/src/kpm/sender.cpp": "void f(Sink& events) {\n  events.emit(kpm::progress_event, p);\n"
    "  events.emit_to(window, boundary::peers_changed_event);\n}\n",
}

# (what the case plants, file, its text, the faults the check must print or None)
CASES = [
    ("a clean tree", None, None, None),
    ("a declaration without its row", CONTRACT,
     "namespace orvane {\nconstexpr std::array payloads = {\n    declared(boundary::peers_changed_event),\n"
     "    declared(kpm::progress_event),\n};\n}\n",
     [f"{EVENTS}:5: the event `boundary::accelerator::changed_event` has no row in the contract's list ({CONTRACT})"]),
    ("a declaration with two rows", CONTRACT,
     "namespace orvane {\nconstexpr std::array payloads = {\n    declared(boundary::peers_changed_event),\n"
     "    declared(boundary::accelerator::changed_event),\n    declared(kpm::progress_event),\n"
     "    declared(orvane::kpm::progress_event),\n};\n}\n",
     [f"app/src/kpm/progress.hpp:4: the event `orvane::kpm::progress_event` has 2 rows in the contract's list "
      f"({CONTRACT})"]),
    ("a row in a comment does not count", CONTRACT,
     "namespace orvane {\nconstexpr std::array payloads = {\n    declared(boundary::peers_changed_event),\n"
     "    // declared(boundary::accelerator::changed_event),\n    declared(kpm::progress_event),\n};\n}\n",
     [f"{EVENTS}:5: the event `boundary::accelerator::changed_event` has no row in the contract's list ({CONTRACT})"]),
    ("a new declaration in the app without its row", "app/src/chat/events.hpp",
     "#pragma once\nnamespace orvane::chat {\n"
     'inline constexpr boundary::Event<NoPayload> typing_event{"chat-typing"};\n}\n',
     [f"app/src/chat/events.hpp:3: the event `orvane::chat::typing_event` has no row in the contract's list "
      f"({CONTRACT})"]),
    ("a sender going around the sink", "app/src/kpm/sender.cpp",
     'void f(Shell& app) {\n  app.emit("kpm-progress", text);\n}\n',
     ['app/src/kpm/sender.cpp:2: an untyped emit: `"kpm-progress"` is no declared boundary::Event']),
]


def run_case(planted_file, text):
    with tempfile.TemporaryDirectory() as root:
        files = dict(CLEAN)
        if planted_file:
            files[planted_file] = text
        for name, body in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(body)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    for what, planted_file, text, faults in CASES:
        code, out = run_case(planted_file, text)
        lines = out.splitlines()
        if faults is None:
            ok = code == 0 and len(lines) == 1
        else:
            ok = code == 1 and lines[:len(faults)] == faults and len(lines) == len(faults) + 1
        if not ok:
            failures += 1
            print(f"FAIL {what}: exit {code}, wanted {'0' if faults is None else '1 and ' + repr(faults)}\n{out}")
    print(f"typed_events_test: {len(CASES) - failures} of {len(CASES)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
