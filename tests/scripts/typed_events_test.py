#!/usr/bin/env python3
"""scripts/check-typed-events holds every event to its declaration and its contract row.

Each case writes a small tree (two boundary declarations, one in the app, the
contract's list and a sender) with one planted file and runs the check on it.
"""
import sys

import planted_tree

CHECK = planted_tree.check_path("check-typed-events")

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


def main():
    return planted_tree.run_cases("typed_events_test", CHECK, CLEAN, CASES)


if __name__ == "__main__":
    sys.exit(main())
