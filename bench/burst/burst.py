#!/usr/bin/env python3
"""The burst bench: a thousand blocking commands in one write to the back
end (orvane-invoke), then the end of its input. Prints when the first and the
last answer came, when the process ended, and the most threads it had.

The commands, in turn: running_games of --ids game ids, install_updates
signed out, set_desktop_shortcuts on and off.

Usage: burst.py --invoke BIN [--count N] [--ids N] [--runs N]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def temp_env(root):
    env = dict(os.environ)
    dirs = {
        "HOME": "home",
        "XDG_DATA_HOME": "home/.local/share",
        "XDG_STATE_HOME": "home/.local/state",
        "XDG_CONFIG_HOME": "home/.config",
        "XDG_CACHE_HOME": "home/.cache",
        "XDG_RUNTIME_DIR": "run",
    }
    for key, rel in dirs.items():
        env[key] = os.path.join(root, rel)
        os.makedirs(env[key], exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    env["ORVANE_CREDENTIAL_STORE"] = "file"
    env.pop("ORVANE_LOG", None)
    return env


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(binary, count, ids):
    root = tempfile.mkdtemp(prefix="orvane-burst-")
    try:
        env = temp_env(root)
        game_ids = ["burst-game-%d" % i for i in range(ids)]
        lines = []
        for i in range(count):
            kind = i % 3
            if kind == 0:
                cmd, args = "running_games", {"gameIds": game_ids}
            elif kind == 1:
                cmd, args = "install_updates", {"gameId": "burst-game-0", "displayName": "Burst"}
            else:
                cmd, args = "set_desktop_shortcuts", {"enabled": i % 2 == 0}
            lines.append(json.dumps({"id": i + 1, "cmd": cmd, "args": args}))
        log = open(os.path.join(root, "invoke.log"), "w")
        p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env)
        answers = []
        most = [0]
        done = threading.Event()

        def read():
            for line in p.stdout:
                try:
                    m = json.loads(line)
                except ValueError:
                    continue
                if "id" in m and ("ok" in m or "err" in m):
                    answers.append(time.monotonic())

        def watch():
            while not done.is_set():
                most[0] = max(most[0], threads_of(p.pid))
                time.sleep(0.05)

        reader = threading.Thread(target=read, daemon=True)
        watcher = threading.Thread(target=watch, daemon=True)
        reader.start()
        watcher.start()
        time.sleep(1.0)  # started and listening
        began = time.monotonic()
        p.stdin.write(("\n".join(lines) + "\n").encode())
        p.stdin.close()
        _, status, usage = os.wait4(p.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        p.returncode = code
        ended = time.monotonic()
        done.set()
        reader.join(timeout=10)
        log.close()
        if code != 0:
            sys.stderr.write(open(os.path.join(root, "invoke.log")).read()[-4000:])
        first = answers[0] - began if answers else float("nan")
        last = answers[-1] - began if answers else float("nan")
        by5 = sum(1 for t in answers if t - began <= 5.0)
        return {"answered": len(answers), "by5": by5, "first": first, "last": last, "exit": ended - began,
                "threads": most[0], "code": code,
                "cpu": usage.ru_utime + usage.ru_stime}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--invoke", required=True)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--ids", type=int, default=10, help="game ids each running_games asks about")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    failed = False
    for run in range(1, a.runs + 1):
        r = one_run(a.invoke, a.count, a.ids)
        print("run %d: %d of %d answered, %d within 5 s; first answer %.2f s, last %.2f s, exit %.2f s after the "
              "write; at most %d threads; %.1f s of CPU; exit code %d" % (
                  run, r["answered"], a.count, r["by5"], r["first"], r["last"], r["exit"], r["threads"], r["cpu"],
                  r["code"]), flush=True)
        failed |= r["code"] != 0 or r["answered"] != a.count
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
