#!/usr/bin/env python3
"""The soak bench: the back end (orvane-invoke) under a mixed load for a
number of minutes, its resident memory, descriptors and threads printed each
minute. Everything stays on 127.0.0.1 (service-road gives the service, the
CDN and the game); the run stops by itself after --minutes.

Each minute: a round of the page's read commands; an install of 1.0.0, the
update to 1.1.0 by patches, a move to another folder and an uninstall; deep
links of every route and some that match none; 150 session/hello calls on
the session channel; 30 access requests from programs of their own (granted
once, declined, or given up by the program); silent connections, stalling
frames, pipelined requests and rubbish frames. A listener for each event the
page hears is registered first, as the page does (--no-listeners: none).

The anonymous RSS is the figure to watch: the rest is file pages of the
program and its libraries, which the kernel pages in as new roads run and
takes back under memory pressure. --asan-heap adds a sanitizer build's
allocator figures (what is live, what it holds from the system), read with
gdb; --give-back asks the allocator at the end to return its free memory
(malloc_trim, or the sanitizer's purge with --asan-heap) and shows what the
anonymous RSS is then; --wrap runs the back end under a heap profiler and --kill ends it with
SIGKILL, so the profiler reports what was live then.

Usage: soak.py --invoke BIN --road BIN --peer BIN [--minutes N] [--out FILE]
"""

import argparse
import json
import os
import queue
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HELLO = '{"jsonrpc":"2.0","id":%d,"method":"session/hello"}'


def log(*parts):
    print(*parts, flush=True)


def temp_env(root):
    env = {
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": os.path.join(root, "home/.local/share"),
        "XDG_STATE_HOME": os.path.join(root, "home/.local/state"),
        "XDG_CONFIG_HOME": os.path.join(root, "home/.config"),
        "XDG_CACHE_HOME": os.path.join(root, "home/.cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
        "ProgramFiles": os.path.join(root, "ProgramFiles"),
        "LOCALAPPDATA": os.path.join(root, "LocalAppData"),
    }
    for d in env.values():
        os.makedirs(d, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def back_end_pid(started, binary):
    """The back end's process: the one started, or under a wrapper
    (heaptrack, valgrind) the descendant running the binary."""
    want = os.path.realpath(binary)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != want:
                continue
            p = pid
            while p > 1:
                if p == started:
                    return pid
                p = parent_of(p)
        except OSError:
            continue
    return started


def proc_figures(pid):
    """RSS, its anonymous part (heap, stacks) in KiB, open descriptors, threads.
    The rest of the RSS is file pages: code and data of the program and its
    libraries, paged in as new roads run, never a leak."""
    rss = anon = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("RssAnon:"):
                anon = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return rss, anon, fds, threads


def asan_heap(pid):
    """A sanitizer build's allocator figures (live bytes, bytes it holds from
    the system), read with gdb; None when they cannot be read."""
    try:
        out = subprocess.run(["gdb", "-batch", "-p", str(pid),
                              "-ex", "call (unsigned long)__sanitizer_get_current_allocated_bytes()",
                              "-ex", "call (unsigned long)__sanitizer_get_heap_size()"],
                             capture_output=True, text=True, timeout=120).stdout
        values = [int(line.split("=")[1]) for line in out.splitlines() if line.startswith("$")]
        return values if len(values) == 2 else None
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None


class Road:
    """service-road: one JSON line in, one out."""

    def __init__(self, binary, scratch):
        self.p = subprocess.Popen([binary, scratch], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.facts = json.loads(self.p.stdout.readline())["road"]

    def ask(self, line):
        self.p.stdin.write(json.dumps(line) + "\n")
        self.p.stdin.flush()
        answer = json.loads(self.p.stdout.readline())
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer

    def close(self):
        self.p.stdin.close()
        return self.p.wait(timeout=60)


class Invoke:
    """orvane-invoke: commands by id, events counted and watched."""

    def __init__(self, argv, env, log_path):
        self.log_file = open(log_path, "w")
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log_file,
                                  env=env, text=True, bufsize=1)
        self.next_id = 1
        self.lock = threading.Lock()
        self.answers = {}
        self.answered = threading.Condition(self.lock)
        self.events = queue.Queue()
        self.watched = set()
        self.event_count = 0
        self.deliveries = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            try:
                m = json.loads(line)
            except ValueError:
                continue
            if "id" in m and ("ok" in m or "err" in m):
                with self.lock:
                    self.answers[m["id"]] = m
                    self.answered.notify_all()
            elif "event" in m:
                self.event_count += 1
                if m["event"] in self.watched:
                    self.events.put(m)
            elif "deliver" in m:
                self.deliveries += 1
            elif "harness" in m:
                log("harness:", line.strip())
        with self.lock:
            self.answered.notify_all()

    def send(self, obj):
        self.p.stdin.write(json.dumps(obj) + "\n")
        self.p.stdin.flush()

    def start(self, cmd, args=None):
        with self.lock:
            i = self.next_id
            self.next_id += 1
        self.send({"id": i, "cmd": cmd, "args": args or {}})
        return i

    def wait(self, i, timeout=600):
        end = time.monotonic() + timeout
        with self.lock:
            while i not in self.answers:
                left = end - time.monotonic()
                if left <= 0 or self.p.poll() is not None:
                    raise RuntimeError(f"no answer to command {i}")
                self.answered.wait(left)
            return self.answers.pop(i)

    def call(self, cmd, args=None, timeout=600):
        return self.wait(self.start(cmd, args), timeout)

    def wait_event(self, name, timeout=60):
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                m = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if m["event"] == name:
                return m

    def finish(self):
        self.p.stdin.close()
        code = self.p.wait(timeout=300)
        self.log_file.close()
        return code


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_lines(s, n, timeout=30):
    """Up to n lines, fewer when the launcher closes or the time runs out."""
    s.settimeout(timeout)
    got, buf = [], b""
    try:
        while len(got) < n:
            data = s.recv(65536)
            if not data:
                break
            buf += data
            while b"\n" in buf and len(got) < n:
                line, buf = buf.split(b"\n", 1)
                got.append(line)
    except OSError:
        pass
    return got


def until_answer(s, marks, timeout):
    """Reads until a line with one of `marks` comes (an answer, a refusal),
    the launcher closes, or the time runs out."""
    s.settimeout(timeout)
    buf = b""
    try:
        while not any(m in buf for m in marks):
            data = s.recv(65536)
            if not data:
                return
            buf += data
    except OSError:
        pass


def hellos(port, count):
    """One connection per hello, a few keep asking before they close."""
    answered = 0
    for i in range(count):
        try:
            with connect(port) as s:
                asks = 3 if i % 10 == 0 else 1
                for k in range(asks):
                    s.sendall((HELLO % (k + 1) + "\n").encode())
                    answered += len(read_lines(s, 1))
        except OSError:
            pass
    return answered


def say(p, line):
    try:
        p.stdin.write(line + "\n")
        p.stdin.flush()
    except OSError:
        pass


def access_requests(invoke, peer_bin, port, count):
    """Programs of their own ask for access, four at a time (the launcher's
    limit of waiting prompts): granted once, declined, or given up."""
    request = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "session/requestAccess",
                          "params": {"purpose": "soak", "client": {"name": "soak", "version": "1"}}})
    token = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "session/getToken"})
    invoke.watched.add("peer-access-request")
    done = 0
    while done < count:
        batch = {}
        for _ in range(min(4, count - done)):
            p = subprocess.Popen([peer_bin, "--tcp", str(port), "--control", "--send", request],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
            batch[p.pid] = p
        granted = []
        for _ in range(len(batch)):
            m = invoke.wait_event("peer-access-request", timeout=20)
            if not m:
                continue
            rid = m["payload"]["requestId"]
            p = batch.get(m["payload"]["identity"]["pid"])
            road = rid % 3
            if road == 0:
                invoke.call("respond_peer_access", {"requestId": rid, "decision": "once"})
                granted.append(p)
            elif road == 1:
                invoke.call("respond_peer_access", {"requestId": rid, "decision": "deny"})
            elif p:
                say(p, "exit")
        for p in granted:
            if p:
                say(p, token)
        for p in batch.values():
            say(p, "exit")
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        done += len(batch)
        # A program that gave up leaves its prompt within a second or so; the
        # next four wait for the room.
        for _ in range(50):
            if not invoke.call("list_peer_access")["ok"]["pending"]:
                break
            time.sleep(0.1)
    invoke.watched.discard("peer-access-request")
    while not invoke.events.empty():
        invoke.events.get_nowait()
    # The page's list prunes what has lapsed.
    invoke.call("list_peer_access")


def odd_connections(port):
    """Silent ones, stalling frames, pipelines and rubbish."""
    held = []
    for _ in range(8):  # silent: never a byte
        try:
            held.append(connect(port))
        except OSError:
            pass
    for _ in range(8):  # a request, then a frame that never ends
        try:
            s = connect(port)
            s.sendall((HELLO % 1 + "\n").encode())
            read_lines(s, 1)
            s.sendall(b'{"jsonrpc":"2.0","id":2,"meth')
            held.append(s)
        except OSError:
            pass
    for _ in range(4):  # a first frame that never ends
        try:
            s = connect(port)
            s.sendall(b'{"jsonrpc":"2.0","id":1,')
            held.append(s)
        except OSError:
            pass
    for _ in range(5):  # pipelines
        try:
            with connect(port) as s:
                frames = [HELLO % i for i in range(1, 21)]
                frames += ['{"jsonrpc":"2.0","id":%d,"method":"no/such"}' % i for i in range(21, 31)]
                frames += ['{"jsonrpc":"2.0","id":%d,"method":"kpm/projectStatus"}' % i for i in range(31, 36)]
                s.sendall(("\n".join(frames) + "\n").encode())
                read_lines(s, len(frames))
        except OSError:
            pass
    rubbish = [
        b"not json at all\n",
        b"\xff\xfe\xfd broken utf-8\n",
        b'{"jsonrpc":"2.0","id":1,"result":{}}\n',
        b'[{"jsonrpc":"2.0","id":1,"method":"session/hello"}]\n',
        b'{"jsonrpc":"1.0","id":1,"method":"session/hello"}\n',
        b'{"jsonrpc":"2.0","id":{"deep":[[[[[]]]]]},"method":"session/hello"}\n',
        b"\n\n   \n",
        b"x" * 70000 + b"\n",
    ]
    for r in rubbish:
        for first in (True, False):
            try:
                with connect(port) as s:
                    if not first:
                        s.sendall((HELLO % 1 + "\n").encode())
                        read_lines(s, 1)
                    s.sendall(r + (HELLO % 9 + "\n").encode())
                    until_answer(s, (b'"id":9', b"-32000", b"byte limit"), timeout=10)
            except OSError:
                pass
    # The silent and stalling ones are refused or closed after their
    # deadlines (five seconds); they go once those have passed.
    time.sleep(6)
    for s in held:
        read_lines(s, 1, timeout=1)
        s.close()


# The events the page listens to for as long as it is open.
PAGE_EVENTS = [
    "accelerator-changed", "accelerator-progress", "call-link", "chat-connection", "chat-event", "chat-open",
    "game-exited", "kpm-deep-link", "kpm-progress", "kpm-refreshed", "login-finished", "peer-access-request",
    "peer-access-withdrawn", "peers-changed", "relocate-progress", "self-update-progress", "session-changed",
    "update-progress",
]


def listen_as_the_page(invoke):
    for handler, event in enumerate(PAGE_EVENTS, start=1):
        r = invoke.call("plugin:event|listen", {"event": event, "target": {"kind": "Any"}, "handler": handler})
        if "ok" not in r:
            raise SystemExit(f"listening to {event}: {r}")


PAGE_COMMANDS = [
    ("get_library", {}),
    ("list_apps", {}),
    ("get_settings", {}),
    ("list_peer_access", {}),
    ("running_games", {}),
    ("current_session", {}),
    ("get_session_channel", {}),
    ("chat_connection_status", {}),
]


def page_commands(invoke, game):
    game_args = {"gameId": game["id"]}
    cmds = PAGE_COMMANDS + [
        ("check_for_updates", {"gameId": game["id"], "fresh": True}),
        ("launch_profiles", game_args),
        ("get_selected_branch", game_args),
        ("list_branches", game_args),
        ("get_selected_profile", game_args),
    ]
    ids = [invoke.start(c, a) for c, a in cmds for _ in range(3)]
    for i in ids:
        invoke.wait(i)


def install_cycle(invoke, road, game, folders, minute):
    install = {"gameId": game["id"], "displayName": game["name"]}
    road.ask({"offer": "1.0.0"})
    r = invoke.call("install_updates", install)
    if "ok" not in r or r["ok"].get("installed_version_after") != "1.0.0":
        log("install failed:", json.dumps(r)[:300])
    road.ask({"offer": "1.1.0"})
    r = invoke.call("install_updates", install)
    if "ok" not in r or r["ok"].get("installed_version_after") != "1.1.0":
        log("update failed:", json.dumps(r)[:300])
    r = invoke.call("relocate_installed_app", {"appId": game["id"], "parentDir": folders[minute % 2]})
    if "ok" not in r:
        log("move failed:", json.dumps(r)[:300])
    r = invoke.call("uninstall_app", {"appId": game["id"]})
    if "ok" not in r:
        log("uninstall failed:", json.dumps(r)[:300])
    if minute == 1:
        log("  first cycle's install, update, move and uninstall answered")


def deep_links(invoke, game, minute):
    links = [
        "k-launcher://auth?code=road-code&state=not-ours-%d" % minute,
        "k-launcher://call/%d" % (1000 + minute),
        "k-launcher://kpm/install?name=com.soak.pkg&version=1.0.%d" % minute,
        "k-launcher://kpm/addRepo?url=http://127.0.0.1:9/repo-%d" % minute,
        "k-launcher://kpm/nothing",
        "k-launcher://launch/%s" % game["id"],
        "k-launcher://nowhere/%d" % minute,
        "not a link %d" % minute,
    ]
    for link in links:
        invoke.send({"link": link})
    invoke.call("get_settings")  # the links are routed by then


def give_back(pid, sanitizer):
    """Asks the allocator to return its free memory to the system (gdb):
    what the anonymous RSS then loses was held free, not referenced."""
    call = "call (void)__sanitizer_purge_allocator()" if sanitizer else "call (int)malloc_trim(0)"
    try:
        subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", call], capture_output=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--invoke", required=True)
    ap.add_argument("--road", required=True)
    ap.add_argument("--peer", required=True)
    ap.add_argument("--minutes", type=int, default=10)
    ap.add_argument("--out")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--no-listeners", action="store_true", help="no page listening to the events")
    ap.add_argument("--asan-heap", action="store_true", help="also the sanitizer allocator's figures (gdb)")
    ap.add_argument("--give-back", action="store_true",
                    help="at the end, have the allocator return its free memory (gdb) and show the RSS after")
    ap.add_argument("--kill", action="store_true",
                    help="end the back end with SIGKILL: a heap profiler then reports what was live")
    ap.add_argument("--wrap", default="", help="a command the back end runs under, e.g. 'heaptrack -o FILE'")
    a = ap.parse_args()

    root = tempfile.mkdtemp(prefix="orvane-soak-")
    env = dict(os.environ)
    env.update(temp_env(root))
    env["ORVANE_CREDENTIAL_STORE"] = "file"
    env.pop("ORVANE_LOG", None)
    road = Road(a.road, os.path.join(root, "road"))
    facts = road.facts
    game = facts["game"]
    env["TOLMEK__API__BASE_URL"] = facts["service"]
    # Nothing listens there: what the road does not serve fails at once.
    closed = "http://127.0.0.1:%d" % free_port()
    env["TOLMEK__KPM__REGISTRY_URL"] = closed
    env["TOLMEK__UI__PATCH_NOTES_URL"] = closed + "/patch-notes"
    port = free_port()
    invoke = Invoke(shlex.split(a.wrap) + [a.invoke, "--update-endpoint", facts["update_feed"], "--session-channel-port", str(port)], env,
                    os.path.join(root, "invoke.log"))
    folders = [os.path.join(root, "games-a"), os.path.join(root, "games-b")]
    for f in folders:
        os.makedirs(f, exist_ok=True)

    if not a.no_listeners:
        listen_as_the_page(invoke)
    begun = invoke.call("begin_login")["ok"]
    invoke.watched.add("login-finished")
    invoke.send({"link": "k-launcher://auth?code=road-code&state=%s" % begun["state"]})
    if not invoke.wait_event("login-finished"):
        raise SystemExit("sign-in did not finish")
    invoke.watched.discard("login-finished")
    for cmd, args in (("set_dev_mode", {"enabled": True}), ("set_session_channel", {"enabled": True})):
        r = invoke.call(cmd, args)
        if "ok" not in r:
            raise SystemExit(f"{cmd}: {r}")

    pid = back_end_pid(invoke.p.pid, a.invoke)
    rows = []
    out = open(a.out, "w") if a.out else None

    def row(minute, seconds):
        rss, anon, fds, threads = proc_figures(pid)
        rows.append((minute, rss, anon))
        line = "minute %3d  rss %7.1f MiB (anon %6.1f)  fds %4d  threads %3d  cycle %5.1f s  events %d (to the page %d)" % (
            minute, rss / 1024, anon / 1024, fds, threads, seconds, invoke.event_count, invoke.deliveries)
        if a.asan_heap:
            heap = asan_heap(pid)
            if heap:
                line += "  allocator live %.1f MiB, held %.1f MiB" % (heap[0] / 2**20, heap[1] / 2**20)
        log(line)
        if out:
            out.write(line + "\n")
            out.flush()

    row(0, 0.0)
    start = time.monotonic()
    for minute in range(1, a.minutes + 1):
        began = time.monotonic()
        phases = []
        for name, step in (("page", lambda: page_commands(invoke, game)),
                           ("install", lambda: install_cycle(invoke, road, game, folders, minute)),
                           ("links", lambda: deep_links(invoke, game, minute)),
                           ("hello", lambda: hellos(port, 150)),
                           ("access", lambda: access_requests(invoke, a.peer, port, 30)),
                           ("odd", lambda: odd_connections(port)),
                           ("page", lambda: page_commands(invoke, game))):
            t = time.monotonic()
            step()
            phases.append("%s %.1f" % (name, time.monotonic() - t))
        if a.verbose:
            log("  " + ", ".join(phases))
        spent = time.monotonic() - began
        # One cycle a minute; a slower cycle starts the next at once.
        time.sleep(max(0.0, start + minute * 60 - time.monotonic()))
        row(minute, spent)

    if a.give_back:
        before = proc_figures(pid)[1]
        give_back(pid, a.asan_heap)
        after = proc_figures(pid)[1]
        log("the allocator gave back %.1f MiB: anonymous rss %.1f -> %.1f MiB" % (
            (before - after) / 1024, before / 1024, after / 1024))
    if a.kill:
        os.kill(pid, 9)
    code = invoke.finish()
    if a.kill:
        code = 0
    road_code = road.close()
    half = rows[len(rows) // 2]
    second = rows[len(rows) // 2:]

    def slope(column):
        """MiB a minute over the second half (least squares)."""
        n = len(second)
        mx = sum(r[0] for r in second) / n
        my = sum(r[column] for r in second) / n
        den = sum((r[0] - mx) ** 2 for r in second) or 1
        return sum((r[0] - mx) * (r[column] - my) for r in second) / den / 1024

    def figures(column):
        return "%.1f MiB at the start, %.1f at minute %d, %.1f at the end, %+.2f MiB/min over the second half" % (
            rows[0][column] / 1024, half[column] / 1024, half[0], rows[-1][column] / 1024, slope(column))

    summary = "rss: %s\nanonymous rss: %s\norvane-invoke exit %d, service-road exit %d; load %s" % (
        figures(1), figures(2), code, road_code, " ".join(open("/proc/loadavg").read().split()[:3]))
    log(summary)
    if out:
        out.write(summary + "\n")
        out.close()
    shutil.rmtree(root, ignore_errors=True)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
