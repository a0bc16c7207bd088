#!/usr/bin/env python3
"""scripts/check-module-edges holds a module's tests to the module's line.

Each case writes a small app/src of three modules (api on core, kpm on core)
with one planted include and runs the check on it.
"""
import sys

import planted_tree

CHECK = planted_tree.check_path("check-module-edges")

TABLE = "core:\napi: core\nkpm: core\n"
CLEAN = {
    "setup.hpp": "#pragma once\n",
    "core/config.hpp": "#pragma once\n",
    "api/client.hpp": '#include "core/config.hpp"\n',
    "kpm/parts.hpp": '#include "core/config.hpp"\n',
    "api/tests/client_test.cpp": '#include "api/client.hpp"\n#include "core/config.hpp"\n#include "beside.hpp"\n'
    '#include "app-test-support/fixture.hpp"\n#include "test-support/temp_env.hpp"\n',
    "api/tests/beside.hpp": "#pragma once\n",
    "tests/support/app-test-support/fixture.hpp": '#include "core/config.hpp"\n#include "shell/shell.hpp"\n',
    # The application's own tests may reach every module and the application.
    "tests/dispatch_test.cpp": '#include "setup.hpp"\n#include "kpm/parts.hpp"\n#include "api/client.hpp"\n',
}

# (what the case plants, file, its text, the fault the check must print or None)
CASES = [
    ("a clean tree", None, None, None),
    ("a module's test including a module off its line", "api/tests/client_test.cpp", '#include "kpm/parts.hpp"\n',
     "api/tests/client_test.cpp:1: api may not include kpm (kpm/parts.hpp)"),
    ("a module's test including the application", "api/tests/client_test.cpp", '#include "setup.hpp"\n',
     "api/tests/client_test.cpp:1: a module includes the application's setup.hpp"),
    ("a fixture of a module's tests including a module off its line", "kpm/tests/kpm_fixture.hpp",
     '#include "api/client.hpp"\n', "kpm/tests/kpm_fixture.hpp:1: kpm may not include api (api/client.hpp)"),
    ("the shared support including a module other than core", "tests/support/app-test-support/fixture.hpp",
     '#include "core/config.hpp"\n#include "kpm/parts.hpp"\n',
     "tests/support/app-test-support/fixture.hpp:2: the shared test support may not include kpm (kpm/parts.hpp)"),
    ("a module naming a type of a module off its line", "core/config.hpp",
     "#pragma once\nnamespace orvane {\nnamespace kpm {\nstruct KpmParts;\n}\n}\n",
     "core/config.hpp:4: core may not name kpm (orvane::kpm::KpmParts)"),
    ("a module naming a type of a module on its line, of its own, in a class or a comment", "api/client.hpp",
     "namespace orvane::core {\nclass Config;\n}\nnamespace orvane::api {\nstruct Client;\n"
     "struct Holder { friend class orvane::kpm::KpmParts; };\n}\n// namespace orvane::kpm { struct KpmParts; }\n",
     None),
    ("the shared support including the application", "tests/support/app-test-support/fixture.hpp",
     '#include "setup.hpp"\n',
     "tests/support/app-test-support/fixture.hpp:1: the shared test support includes the application's setup.hpp"),
]


def main():
    return planted_tree.run_cases("module_edges_test", CHECK, dict(CLEAN, **{"modules.txt": TABLE}), CASES)


if __name__ == "__main__":
    sys.exit(main())
