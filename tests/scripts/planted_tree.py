"""Runs one of scripts/check-* on small trees, each with one planted file.

A case is (what, planted file, its text, faults): faults None for a clean
tree (exit 0, one summary line), else the lines the check must print before
its summary (exit 1). The planted file may replace one of the clean tree's.
"""
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def check_path(name):
    return os.path.join(SCRIPTS, name)


def run_on_tree(check, clean, planted_file=None, text=None):
    with tempfile.TemporaryDirectory() as root:
        files = dict(clean)
        if planted_file:
            files[planted_file] = text
        for name, body in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(body)
        return subprocess.run([sys.executable, check, root], capture_output=True, text=True, check=False)


def run_cases(title, check, clean, cases):
    failures = 0
    for what, planted_file, text, faults in cases:
        done = run_on_tree(check, clean, planted_file, text)
        lines = done.stdout.splitlines()
        if faults is None:
            ok = done.returncode == 0 and len(lines) == 1
        else:
            wanted = [faults] if isinstance(faults, str) else faults
            ok = done.returncode == 1 and lines[:-1] == wanted
        if not ok:
            failures += 1
            print(f"FAIL {what}: exit {done.returncode}, wanted {'0' if faults is None else '1 and ' + repr(faults)}\n"
                  f"{done.stdout}{done.stderr}")
    print(f"{title}: {len(cases) - failures} of {len(cases)} cases pass")
    return 1 if failures else 0
