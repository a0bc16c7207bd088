// The demo behind scripts/demo: the loopback roads of tests/support and the
// launcher pointed at them, all in one scratch folder, ended together.
//
//   demo.mjs --bin DIR [--keep HOME] [--headless]   start (see scripts/demo)
//   demo.mjs offer VERSION | publish                 talk to a running demo
//
// scripts/demo starts it as a child subreaper: whatever its programs start
// in turn (a browser, a game, their helpers) stays below it even when their
// parents leave, so the end finds each of them by its process id and ends
// it too. Every process it starts also carries ORVANE_DEMO_RUN=<scratch
// folder>:<pid> in its environment, which a test can look for afterwards.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const usage = `usage: scripts/demo [--keep DIR] [--headless]
       scripts/demo offer VERSION     the road's service offers 1.0.0 or 1.1.0 from now on
       scripts/demo publish           the registry gets Road Tool 1.1.0
       scripts/demo end-game          the running game ends (exit code 0)
       scripts/demo crash-game        the running game crashes (exit code 3)
       scripts/demo link URL          the window gets a k-launcher:// link`;

const scratch = resolve(process.env.ORVANE_DEMO_DIR ?? join(tmpdir(), `orvane-demo-${process.getuid()}`));
const controlPath = join(scratch, "control.sock");
const marker = "ORVANE_DEMO_RUN";
const runMark = `${scratch}:${process.pid}`;

function fail(message) {
  process.stderr.write(`demo: ${message}\n`);
  process.exit(1);
}

// ---- Talking to a running demo.

function ask(line) {
  return new Promise((ok, no) => {
    const socket = net.connect(controlPath);
    socket.once("error", no);
    socket.once("connect", () => {
      createInterface({ input: socket }).once("line", (answer) => {
        socket.end();
        ok(answer);
      });
      socket.write(line + "\n");
    });
  });
}

async function control(args) {
  const line = args.join(" ");
  try {
    process.stdout.write((await ask(line)) + "\n");
  } catch {
    fail(`no demo is running (no ${controlPath})`);
  }
}

// ---- Processes.

// Every live process below this one, from each process's parent in /proc
// (zombies left out: they are gone but for their entry).
function started() {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const [state, ppid] = stat.slice(close + 2).split(" ");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      if (!children.has(Number(ppid))) children.set(Number(ppid), []);
      children.get(Number(ppid)).push({ pid: Number(name), comm, zombie: state === "Z" });
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      if (!child.zombie) out.push({ pid: child.pid, comm: child.comm });
      walk(child.pid);
    }
  };
  walk(process.pid);
  return out;
}

// The processes of this user whose environment carries the marker: those
// that left this one's tree before it became their subreaper's.
function marked() {
  const mine = `${marker}=${runMark}`;
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${name}/environ`, "latin1").split("\0");
      if (!env.includes(mine)) continue;
      const comm = readFileSync(`/proc/${name}/comm`, "utf8").trim();
      const state = readFileSync(`/proc/${name}/stat`, "utf8").split(") ").at(1)?.[0];
      if (state !== "Z") out.push({ pid: Number(name), comm });
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return out;
}

// What this demo started, found both ways, each once.
function ours() {
  const seen = new Map();
  for (const p of [...started(), ...marked()]) seen.set(p.pid, p);
  return [...seen.values()];
}

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Ends every process below this one: politely, then for good.
async function sweep() {
  let left = ours();
  const swept = left.map((p) => `${p.comm} (${p.pid})`);
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    for (const p of left) {
      try {
        process.kill(p.pid, signal);
      } catch {
        // already gone
      }
    }
    for (let i = 0; i < 50 && left.length > 0; ++i) {
      await sleep(100);
      left = ours();
    }
    if (left.length === 0) break;
  }
  return { swept, left };
}

class Child {
  constructor(name, program, args, env, logFile) {
    this.name = name;
    const log = openSync(logFile, "a");
    this.process = spawn(program, args, { env, stdio: ["pipe", "pipe", log] });
    this.exited = once(this.process, "exit").then(([code, signal]) => (code ?? signal));
    this.lines = createInterface({ input: this.process.stdout });
    this.waiting = [];
    this.lines.on("line", (line) => this.waiting.shift()?.(line));
    this.process.once("error", (e) => fail(`${name} did not start: ${e.message}`));
  }
  get pid() {
    return this.process.pid;
  }
  next() {
    return new Promise((ok, no) => {
      this.waiting.push(ok);
      this.exited.then((code) => no(new Error(`${this.name} ended (${code})`)));
    });
  }
  send(line) {
    const answer = this.next();
    this.process.stdin.write(line + "\n");
    return answer;
  }
  // Ends its input (how the roads and orvane-invoke are told to stop), then signals.
  async stop(signalFirst = false) {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    if (signalFirst) this.process.kill("SIGTERM");
    this.process.stdin.end();
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 15_000);
    await this.exited;
    clearTimeout(timer);
  }
}

// Answers every request through it with 403 and says where it was going:
// the launcher's proxy, so a call to anything but 127.0.0.1 stays here.
function startOutsideGuard(onBlocked) {
  const server = http.createServer((req, res) => {
    onBlocked(`${req.method} ${req.url}`);
    res.writeHead(403).end("the demo keeps every request on this machine\n");
  });
  server.on("connect", (req, socket) => {
    onBlocked(`CONNECT ${req.url}`);
    // A client that gives up on the refusal resets the connection: not an error of the demo's.
    socket.on("error", () => {});
    socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  server.on("clientError", (_, socket) => socket.destroy());
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

function fetchText(url) {
  return new Promise((ok, no) => {
    http
      .get(url, (res) => {
        let body = "";
        res.setEncoding("utf8");
        res.on("data", (d) => (body += d));
        res.on("end", () => (res.statusCode === 200 ? ok(body) : no(new Error(`${url}: HTTP ${res.statusCode}`))));
      })
      .once("error", no);
  });
}

// ---- The demo.

function parseArgs(argv) {
  const o = { bin: null, keep: null, headless: false };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === "--bin" && argv[i + 1]) o.bin = resolve(argv[++i]);
    else if (a === "--keep" && argv[i + 1]) o.keep = resolve(argv[++i]);
    else if (a === "--headless") o.headless = true;
    else fail(`unknown argument ${a}\n${usage}`);
  }
  if (!o.bin) fail("--bin DIR names the folder of the built programs");
  return o;
}

function folders(home) {
  const vars = {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(scratch, "run"),
    KPM_HOME: join(home, "kpm"),
  };
  for (const dir of Object.values(vars)) mkdirSync(dir, { recursive: true });
  chmodSync(vars.XDG_RUNTIME_DIR, 0o700);
  return vars;
}

// The user's environment without anything that would point the launcher
// elsewhere, plus the marker.
function baseEnv() {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(tolmek__|kpm_|orvane_)/i.test(k) || /^(https?|all|no)_proxy$/i.test(k)) continue;
    env[k] = v;
  }
  env[marker] = runMark;
  env.TMPDIR = join(scratch, "tmp");
  return env;
}

async function prepareScratch() {
  if (existsSync(controlPath)) {
    const alive = await ask("ping").then(
      () => true,
      () => false,
    );
    if (alive) fail(`a demo is already running in ${scratch} (scripts/demo offer VERSION talks to it)`);
  }
  rmSync(scratch, { recursive: true, force: true });
  mkdirSync(join(scratch, "tmp"), { recursive: true });
}

async function main() {
  const argv = process.argv.slice(2);
  if (["offer", "publish", "end-game", "crash-game", "link"].includes(argv[0])) return control(argv);
  if (argv.includes("--help") || argv.includes("-h")) {
    process.stdout.write(usage + "\n");
    return;
  }
  const o = parseArgs(argv);
  const bin = (name) => join(o.bin, name);
  for (const name of ["service-road", "creator-road", o.headless ? "orvane-invoke" : "orvane-launcher"])
    if (!existsSync(bin(name))) fail(`${bin(name)} is missing: build it first`);

  await prepareScratch();
  const home = o.keep ?? join(scratch, "home");
  const env = baseEnv();
  const blocked = [];
  const guard = await startOutsideGuard((what) => {
    blocked.push(what);
    if (!o.headless) say(`kept on this machine (refused): ${what}`);
  });
  const proxy = `http://127.0.0.1:${guard.address().port}`;
  const log = (name) => join(scratch, `${name}.log`);

  // A kept home keeps the roads' folders beside it: the installed game names
  // its files there, and the added projects live there.
  const roads = o.keep ? join(o.keep, "demo-roads") : scratch;
  rmSync(join(roads, "service"), { recursive: true, force: true });
  // The launcher keeps its session for the service's address, so a kept home
  // stays signed in only with the service on the port of the last run.
  const portFile = join(roads, "service-port");
  const keptPort = o.keep && existsSync(portFile) ? readFileSync(portFile, "utf8").trim() : null;
  const startService = async (port) => {
    const args = [...(port ? ["--service-port", port] : []), join(roads, "service")];
    const child = new Child("service-road", bin("service-road"), args, env, log("service-road"));
    return { child, road: JSON.parse(await child.next()).road };
  };
  let started = keptPort ? await startService(keptPort).catch(() => null) : await startService(null);
  if (!started) {
    say(`the service could not have port ${keptPort} of the last run again: it moves, and the launcher asks you to sign in again`);
    rmSync(join(roads, "service"), { recursive: true, force: true });
    started = await startService(null);
  }
  const { child: service, road } = started;
  if (o.keep) writeFileSync(portFile, new URL(road.service).port);
  // A kept home has the version offered last installed: offering 1.0.0 again
  // would turn its Launch into a roll back.
  const offeredFile = join(roads, "offered-version");
  const keptOffer = o.keep && existsSync(offeredFile) ? readFileSync(offeredFile, "utf8").trim() : "";
  const offered = ["1.0.0", "1.1.0"].includes(keptOffer) ? keptOffer : "1.0.0";
  await service.send(JSON.stringify({ offer: offered }));
  // The repositories keep their port too: a repository added by its address
  // is reached there on the next run.
  const creatorPortFile = join(roads, "creator-port");
  const keptCreatorPort = o.keep && existsSync(creatorPortFile) ? readFileSync(creatorPortFile, "utf8").trim() : null;
  const startCreator = async (port) => {
    const args = [...(port ? ["--port", port] : []), join(roads, "creator")];
    const child = new Child("creator-road", bin("creator-road"), args, env, log("creator-road"));
    return { child, repos: JSON.parse(await child.next()) };
  };
  let creatorStarted = keptCreatorPort ? await startCreator(keptCreatorPort).catch(() => null) : await startCreator(null);
  if (!creatorStarted) {
    say(`the repositories could not have port ${keptCreatorPort} of the last run again: a repository added by its address is not reached`);
    creatorStarted = await startCreator(null);
  }
  const { child: creator, repos } = creatorStarted;
  if (o.keep) writeFileSync(creatorPortFile, new URL(repos.registry).port);

  const launcherEnv = {
    ...env,
    ...folders(home),
    TOLMEK__API__BASE_URL: road.service,
    TOLMEK__CHAT__API_URL: road.chat,
    TOLMEK__KPM__REGISTRY_URL: repos.registry,
    // The demo's own store: the user's keyring is never touched.
    ORVANE_CREDENTIAL_STORE: "file",
    http_proxy: proxy,
    https_proxy: proxy,
    HTTPS_PROXY: proxy,
    ALL_PROXY: proxy,
    no_proxy: "127.0.0.1,localhost,::1",
    NO_PROXY: "127.0.0.1,localhost,::1",
  };

  let launcher = null;
  let ending = null;
  let controlServer = null;
  // `failure` names what went wrong: the scratch folder with the logs then stays.
  const end = (code, failure = null) =>
    (ending ??= (async () => {
      if (rawTerminal) process.stdin.setRawMode(false);
      process.stdin.pause();
      controlServer?.close();
      await launcher?.stop(!o.headless);
      await Promise.all([service.stop(), creator.stop()]);
      const { swept, left } = await sweep();
      guard.close();
      if (!failure) rmSync(scratch, { recursive: true, force: true });
      if (swept.length) say(`ended what the demo's programs had started: ${swept.join(", ")}`);
      if (left.length) say(`still running: ${left.map((p) => `${p.comm} (${p.pid})`).join(", ")}`);
      if (failure) {
        say(`stopped: ${failure}; the logs are kept in ${scratch}${o.keep ? `, the launcher's home in ${o.keep}` : ""}`);
        process.exit(code || 1);
      }
      say(`stopped; ${scratch} removed${o.keep ? `, the launcher's home kept in ${o.keep}` : ""}`);
      process.exit(left.length || existsSync(scratch) ? 1 : code);
    })());
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => end(130));

  const actions = {
    offer: async (version) => {
      const answer = JSON.parse(await service.send(JSON.stringify({ offer: version })));
      if (o.keep && answer.offered) writeFileSync(offeredFile, answer.offered);
      return JSON.stringify(answer);
    },
    publish: async () => creator.send("publish"),
    // The release file lets the road's game end cleanly (it runs until
    // then); the crash file makes it end with exit code 3.
    "end-game": async () => {
      writeFileSync(road.release, "");
      return "the game ends";
    },
    "crash-game": async () => {
      writeFileSync(road.crash, "");
      return "the game crashes (exit code 3)";
    },
    // A second start of the launcher in the demo's environment hands the link
    // to the running one, as the desktop's link handler does.
    link: async (url) => {
      if (!url?.startsWith("k-launcher://")) return "link needs a k-launcher:// link";
      if (o.headless) return "no window to hand a link to";
      const second = spawn(bin("orvane-launcher"), [url], { env: launcherEnv, stdio: "ignore" });
      const [code] = await once(second, "exit");
      return code === 0 ? `handed over: ${url}` : `the launcher answered ${code}`;
    },
    ping: async () => "pong",
  };
  const act = async (line) => {
    const [verb, ...rest] = line.trim().split(/\s+/);
    if (!actions[verb]) return `unknown: ${line} (offer VERSION, publish, end-game, crash-game, link URL)`;
    try {
      return await actions[verb](...rest);
    } catch (e) {
      return `failed: ${e.message}`;
    }
  };
  controlServer = net.createServer((socket) => {
    socket.on("error", () => {});
    createInterface({ input: socket }).on("line", async (line) => socket.write((await act(line)) + "\n"));
  });
  controlServer.listen(controlPath);

  if (o.headless) {
    launcher = new Child(
      "orvane-invoke",
      bin("orvane-invoke"),
      ["--update-endpoint", road.update_feed, "--unity-release-endpoint", new URL("/unity-release", repos.registry).href],
      launcherEnv,
      log("orvane-invoke"),
    );
    try {
      await walk(launcher, road, offered);
      if (blocked.length) throw new Error(`requests tried to leave this machine: ${blocked.join(", ")}`);
    } catch (e) {
      return end(1, `the headless walk failed: ${e.message}`);
    }
    return end(0);
  }

  launcher = new Child("orvane-launcher", bin("orvane-launcher"), [], launcherEnv, log("orvane-launcher"));
  // A launcher that ends on a signal or with a failing code is a crash to look into, not a quit.
  launcher.exited.then((how) => {
    if (ending || how === 0) return end(0);
    return end(typeof how === "number" ? how : 1, `the launcher ended ${typeof how === "number" ? `with exit code ${how}` : `on ${how}`}`);
  });
  const pairs = (facts) => Object.entries(facts).map(([k, v]) => `${k} ${v}`).join(", ");
  // The launcher's daily log, named by the UTC date.
  const launcherLog = join(launcherEnv.XDG_STATE_HOME, "Orvane", "logs", `launcher.log.${new Date().toISOString().slice(0, 10)}`);
  say(`Everything runs on 127.0.0.1, in ${scratch}:
  service-road     pid ${service.pid}: service ${road.service}, CDN ${road.cdn}, chat ${road.chat}
                   the game "${road.game.name}" (${offered} offered; 1.1.0 comes from 1.0.0 by patches), the user "${road.game.user}"
                   and a friend "bo" to chat with; invite codes under Invite friends
  creator-road     pid ${creator.pid}: ${pairs({ registry: repos.registry })}
  orvane-launcher  pid ${launcher.pid}: HOME ${home}
                   log ${launcherLog}
  Any request to another host goes to a refusing proxy on 127.0.0.1 and is shown here.

Walk it:
  Sign in    "Log in" opens the road's sign-in page in the browser; "Continue" there signs you in as ${road.game.user}.
  Play       the library shows ${road.game.name}: Install, then Launch; the game runs until you press g (or run: scripts/demo end-game);
             c (scripts/demo crash-game) makes it crash instead.
  Update     press u (or run: scripts/demo offer 1.1.0), then click ${road.game.name} in the library: the game page
             looks again and offers 1.1.0, fetched by patches (by itself it looks every 15 minutes).
  Create     Repositories lists the road's registry as built in. Add repository: ${repos.typed}
             or by link: scripts/demo link 'k-launcher://kpm/addRepo?url=${encodeURIComponent(repos.linked)}'
             Add existing project: ${repos.unityProject} or ${repos.mckProject}; new projects go in ${repos.newProjects}
             press p (or run: scripts/demo publish) and the registry gets Road Tool 1.1.0.
  Chat       Friends & Chat has a conversation with bo; Invite friends lists two invite codes.
  Programs   Settings, About: click the version five times; in the Developer tab that appears switch on
             "Session channel over TCP", then run this: it says hello and asks for a credential, and the
             window asks you to allow the program (Allow answers it; the line stays until you type exit):
             ${bin("orvane-ipc-peer")} --tcp 23100 --control --send '{"jsonrpc":"2.0","id":1,"method":"session/hello"}' --send '{"jsonrpc":"2.0","id":2,"method":"session/getToken"}'

Keys: u offer 1.1.0, o offer 1.0.0, p publish, g end the game, c crash it, q quit. Ctrl-C or quitting the launcher ends everything.`);

  if (process.stdin.isTTY) {
    process.stdin.setRawMode(true);
    rawTerminal = true;
    const keys = { u: "offer 1.1.0", o: "offer 1.0.0", p: "publish", g: "end-game", c: "crash-game" };
    const hint = ` (click ${road.game.name} in the library to see it)`;
    process.stdin.on("data", async (data) => {
      const key = data.toString("utf8");
      if (key === "q" || key === "\u0003") return end(key === "q" ? 0 : 130);
      if (keys[key]) say(`${keys[key]}: ${await act(keys[key])}${key === "u" || key === "o" ? hint : ""}`);
    });
  } else {
    process.stdin.resume();
    createInterface({ input: process.stdin }).on("line", async (line) => {
      if (line.trim() === "quit") return end(0);
      if (line.trim()) say(await act(line));
    });
  }
}

// Raw keys leave line feeds alone: each line then ends in CR LF.
let rawTerminal = false;
function say(text) {
  process.stdout.write(rawTerminal ? text.replace(/\n/g, "\r\n") + "\r\n" : text + "\n");
}

// The headless walk: sign in through the road's page, one install (of the
// version offered).
async function walk(invoke, road, offered) {
  let id = 0;
  const lines = [];
  const listeners = [];
  invoke.lines.removeAllListeners("line");
  invoke.lines.on("line", (line) => {
    lines.push(line);
    for (const l of [...listeners]) l(line);
  });
  const waitFor = (pred, what) =>
    new Promise((ok, no) => {
      const seen = lines.find(pred);
      if (seen) return ok(seen);
      const listener = (line) => {
        if (!pred(line)) return;
        listeners.splice(listeners.indexOf(listener), 1);
        ok(line);
      };
      listeners.push(listener);
      invoke.exited.then((code) => no(new Error(`orvane-invoke ended (${code}) waiting for ${what}`)));
    });
  const call = async (cmd, args = {}) => {
    const n = ++id;
    invoke.process.stdin.write(JSON.stringify({ id: n, cmd, args }) + "\n");
    const answer = JSON.parse(await waitFor((l) => l.startsWith(`{"id":${n},`), cmd));
    if ("err" in answer) throw new Error(`${cmd}: ${JSON.stringify(answer.err)}`);
    return answer.ok;
  };

  // A kept home may hold the session of an earlier run.
  const kept = await call("current_session");
  if (kept.authenticated) say(`already signed in as ${kept.user_handle}`);
  else await signIn(call, waitFor, invoke);

  const library = await call("get_library");
  if (!library.some((g) => g.id === road.game.id)) throw new Error(`the library lacks ${road.game.id}: ${JSON.stringify(library)}`);
  const installed = await call("install_updates", { gameId: road.game.id, displayName: road.game.name });
  if (installed.installed_version_after !== offered) throw new Error(`install: ${JSON.stringify(installed)}`);
  say(`installed ${road.game.name} ${installed.installed_version_after} in ${installed.install_dir}`);
}

// Through the road's sign-in page and its Continue link, as a browser would.
async function signIn(call, waitFor, invoke) {
  const login = await call("begin_login");
  const page = await fetchText(login.url);
  const href = /<a id="continue" href="([^"]+)"/.exec(page)?.[1]?.replace(/&amp;/g, "&");
  if (!href) throw new Error(`the sign-in page has no Continue link:\n${page}`);
  invoke.process.stdin.write(JSON.stringify({ link: href }) + "\n");
  const finished = JSON.parse(await waitFor((l) => l.startsWith('{"event":"login-finished"'), "login-finished"));
  if (finished.payload?.error) throw new Error(`sign-in failed: ${JSON.stringify(finished.payload.error)}`);
  const session = await call("current_session");
  if (!session.authenticated) throw new Error(`not signed in: ${JSON.stringify(session)}`);
  say(`signed in as ${session.user_handle} through ${new URL(login.url).origin}/v1/auth/login`);
}

main().catch((e) => fail(e.stack ?? String(e)));
