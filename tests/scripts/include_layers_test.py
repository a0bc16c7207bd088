#!/usr/bin/env python3
"""scripts/check-include-layers keeps the layers below app/src from reaching up.

Each case writes a small tree (two libraries, the test support, app/boundary,
app/shell and app/src) with one planted include and runs the check on it.
"""
import sys

import planted_tree

CHECK = planted_tree.check_path("check-include-layers")

CLEAN = {
    "libs/base/include/base/ascii.hpp": "#pragma once\n",
    # A library's private folder may share a module's name: it resolves in
    # the library first.
    "libs/kdist/src/update/plan.hpp": "#pragma once\n",
    "libs/kdist/src/update/plan.cpp": '#include "update/plan.hpp"\n#include <base/ascii.hpp>\n#include <vector>\n',
    "libs/kdist/tests/plan_test.cpp": '#include "test-support/temp_env.hpp"\n#include "base/ascii.hpp"\n',
    "tests/support/include/test-support/temp_env.hpp": '#include "base/ascii.hpp"\n',
    "app/boundary/include/boundary/records.hpp": '#include "base/ascii.hpp"\n',
    "app/shell/include/shell/shell.hpp": "#pragma once\n",
    "app/src/update/plan.hpp": "#pragma once\n",
    "app/src/core/config.hpp": '#include "boundary/records.hpp"\n#include "shell/shell.hpp"\n',
    "app/src/setup.hpp": '#include "core/config.hpp"\n',
    "app/src/tests/support/app-test-support/fixture.hpp": '#include "core/config.hpp"\n',
}

# (what the case plants, file, its text, the fault the check must print or None)
CASES = [
    ("a clean tree", None, None, None),
    ("a library including a module", "libs/base/include/base/number.hpp", '#include "core/config.hpp"\n',
     "libs/base/include/base/number.hpp:1: the library base includes core/config.hpp of app/src"),
    ("a library including the application", "libs/kdist/src/update/plan.cpp", '#include <setup.hpp>\n',
     "libs/kdist/src/update/plan.cpp:1: the library kdist includes setup.hpp of app/src"),
    ("a library's test including the app's test support", "libs/kdist/tests/plan_test.cpp",
     '#include "app-test-support/fixture.hpp"\n',
     "libs/kdist/tests/plan_test.cpp:1: the library kdist includes app-test-support/fixture.hpp of the app's test"
     " support"),
    ("the test support including the shell", "tests/support/include/test-support/temp_env.hpp",
     '#include "shell/shell.hpp"\n',
     "tests/support/include/test-support/temp_env.hpp:1: the libraries' test support includes shell/shell.hpp of"
     " app/shell"),
    ("the boundary including a module", "app/boundary/include/boundary/records.hpp", '#include "core/config.hpp"\n',
     "app/boundary/include/boundary/records.hpp:1: app/boundary includes core/config.hpp of app/src"),
    ("the shell including the boundary", "app/shell/include/shell/shell.hpp", '#include "boundary/records.hpp"\n',
     "app/shell/include/shell/shell.hpp:1: app/shell includes boundary/records.hpp of app/boundary"),
]


def main():
    return planted_tree.run_cases("include_layers_test", CHECK, CLEAN, CASES)


if __name__ == "__main__":
    sys.exit(main())
