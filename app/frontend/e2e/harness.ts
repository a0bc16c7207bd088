// One orvane-invoke in test mode: the real back end on a headless shell,
// serving the page on 127.0.0.1 and answering the page's calls through the
// browser tests' shim. Lines in and out are those of its usage text.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { EventEmitter } from "node:events";
import { createWriteStream, mkdirSync, type WriteStream } from "node:fs";
import { createServer as createHttpServer, type Server } from "node:http";
import { createServer } from "node:net";
import { dirname, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { ChildEnd } from "./childEnd";
import { makeTempEnv, type TempEnv } from "./tempEnv";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const invokeBinary = process.env.ORVANE_INVOKE ?? resolve(repoRoot, "build/bin/orvane-invoke");
export const fixturePagesDir = process.env.ORVANE_E2E_PAGES ?? resolve(repoRoot, "build/e2e-pages");

export interface HarnessOptions {
  // Start signed in with this handle (--session).
  session?: string;
  // Serve the fixture pages instead of the launcher's page (--page-dir).
  fixturePages?: boolean;
  // The self-update feed; a closed loopback port when not given.
  updateEndpoint?: string;
  // The self-update key (--update-pubkey): without one the build takes no
  // self-updates and never asks the feed.
  updatePubkey?: string;
  // Unity's editor release service (--unity-release-endpoint); the built-in
  // address when not given.
  unityReleaseEndpoint?: string;
  // The session channel on a free loopback port of its own
  // (--session-channel-port), for real programs to connect to.
  sessionChannel?: boolean;
  // Extra environment (TOLMEK__ overrides and the like).
  env?: Record<string, string>;
  // Commands made real before the first test.
  real?: string[];
  // No script line is ever sent, not even the reset between tests: every
  // command the page makes must be real.
  unscripted?: boolean;
  // Hand the page an answer only after the events the back end emitted
  // before it, as the window does (a job's last progress before its result).
  answersAfterEvents?: boolean;
  // The service answers every request "503 Service Unavailable" instead of
  // refusing it: reached, so the launcher counts itself online (friends'
  // presence shown) while every command the page makes stays scripted.
  busyService?: boolean;
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Answer = { ok: Json } | { err: Json };

export interface PageCall {
  cmd: string;
  args: Record<string, Json>;
  answer?: Answer;
  // When the back end's answer arrived (Date.now()).
  answeredAt?: number;
}

// An event the back end emitted, with the time (Date.now()) its line arrived.
export interface EmittedEvent {
  event: string;
  payload: Json;
  at: number;
}

export interface ShellRecord {
  kind: "open" | "reveal" | "notify" | "message" | "restart";
  detail: Json;
}

export interface ScriptOptions {
  match?: Record<string, Json>;
  hold?: boolean;
}

// Whether `value` holds every member of the partial object `match`.
export function containsPartial(value: Json | undefined, match: Json): boolean {
  if (match === null || typeof match !== "object" || Array.isArray(match)) return JSON.stringify(value) === JSON.stringify(match);
  if (value === null || value === undefined || typeof value !== "object" || Array.isArray(value)) return false;
  return Object.entries(match).every(([k, v]) => containsPartial((value as Record<string, Json>)[k], v));
}

// A loopback port that nothing listens on.
export async function closedPort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ok(port));
    });
  });
}

// A loopback service that answers every request 503.
async function startBusyService(): Promise<{ server: Server; url: string }> {
  const server = createHttpServer((req, res) => {
    req.resume();
    res.writeHead(503, { "content-type": "application/json", connection: "close" });
    res.end('{"error":"unavailable"}');
  });
  await new Promise<void>((ok, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => ok());
  });
  return { server, url: `http://127.0.0.1:${(server.address() as { port: number }).port}` };
}

export class Harness {
  readonly url: string;
  private busyService?: Server;
  // The session channel's port, when the options asked for one.
  sessionChannelPort?: number;
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly env: TempEnv;
  private readonly log: WriteStream;
  private readonly stderrTail: string[];
  private readonly pending = new Map<number, (a: Answer) => void>();
  private readonly bus = new EventEmitter();
  private nextId = 1;
  private exited: Promise<number | null>;
  // How the process ended; checked when the pool closes it.
  readonly end: ChildEnd;
  private pageCalls: PageCall[] = [];
  private records: ShellRecord[] = [];
  private emitted: EmittedEvent[] = [];
  private refusedHosts: string[] = [];
  private harnessErrors: string[] = [];
  // Hands a delivery to the page; resolves once the page has run it.
  deliver?: (handler: number, delivery: Json) => Promise<void>;
  private delivered: Promise<void> = Promise.resolve();
  private unscripted = false;
  private readonly answersAfterEvents: boolean;
  // While set, every answer that arrives waits here: the page must get on
  // from what it already has and the events alone.
  private answerGate?: { opened: Promise<void>; open: () => void };
  private heldCalls: PageCall[] = [];
  // Starts holding answers once the answer to a call of `cmd` (that one
  // passes) or the event `event` has arrived.
  private holdTrigger?: { cmd?: string; event?: string };

  private constructor(
    child: ChildProcessWithoutNullStreams,
    env: TempEnv,
    log: WriteStream,
    url: string,
    answersAfterEvents: boolean,
    stderrTail: string[],
    end: ChildEnd,
  ) {
    this.child = child;
    this.stderrTail = stderrTail;
    this.end = end;
    this.answersAfterEvents = answersAfterEvents;
    this.env = env;
    this.log = log;
    this.url = url;
    this.exited = new Promise((ok) =>
      child.once("exit", (code, signal) => {
        end.exited(code, signal);
        ok(code);
      }),
    );
  }

  static async start(options: HarnessOptions, logFile: string): Promise<Harness> {
    const env = makeTempEnv();
    const closed = `http://127.0.0.1:${await closedPort()}`;
    const busy = options.busyService ? await startBusyService() : undefined;
    const vars: Record<string, string | undefined> = {
      ...process.env,
      ...env.vars,
      ORVANE_CREDENTIAL_STORE: "file",
      TOLMEK__API__BASE_URL: busy?.url ?? closed,
      TOLMEK__KPM__REGISTRY_URL: closed,
      TOLMEK__UI__PATCH_NOTES_URL: `${closed}/patch-notes`,
      ...options.env,
    };
    delete vars.KPM_NO_KEYRING;
    const args = [options.fixturePages ? "--page-dir" : "--serve-page"];
    if (options.fixturePages) args.push(fixturePagesDir);
    args.push("--strict", "--update-endpoint", options.updateEndpoint ?? `${closed}/client/latest.json`);
    if (options.updatePubkey) args.push("--update-pubkey", options.updatePubkey);
    if (options.session) args.push("--session", options.session);
    if (options.unityReleaseEndpoint) args.push("--unity-release-endpoint", options.unityReleaseEndpoint);
    const channelPort = options.sessionChannel ? await closedPort() : undefined;
    if (channelPort) args.push("--session-channel-port", String(channelPort));

    mkdirSync(dirname(logFile), { recursive: true });
    const log = createWriteStream(logFile, { flags: "a" });
    const child = spawn(invokeBinary, args, { env: vars, cwd: env.root, stdio: ["pipe", "pipe", "pipe"] });
    const stderrTail: string[] = [];
    const end = new ChildEnd("orvane-invoke");
    createInterface({ input: child.stderr }).on("line", (line) => {
      log.write(line + "\n");
      stderrTail.push(line);
      if (stderrTail.length > 60) stderrTail.shift();
      end.see(line);
    });
    const lines = createInterface({ input: child.stdout });
    const url = await new Promise<string>((ok, fail) => {
      const onLine = (line: string) => {
        try {
          const m = JSON.parse(line);
          if (m.serving?.page) {
            lines.off("line", onLine);
            ok(m.serving.page);
          }
        } catch {
          /* not ours */
        }
      };
      lines.on("line", onLine);
      child.once("exit", (code) => fail(new Error(`orvane-invoke ended with ${code} before serving the page:\n${stderrTail.join("\n")}`)));
      child.once("error", fail);
    });
    const h = new Harness(child, env, log, url, options.answersAfterEvents ?? false, stderrTail, end);
    h.sessionChannelPort = channelPort;
    h.busyService = busy?.server;
    h.unscripted = options.unscripted ?? false;
    lines.on("line", (line) => h.onLine(line));
    if (options.real?.length) h.send({ real: options.real });
    return h;
  }

  get pid(): number {
    return this.child.pid!;
  }

  // The temporary HOME, XDG folders and the like the back end runs with.
  get envVars(): Readonly<Record<string, string>> {
    return this.env.vars;
  }

  // Forgets what the previous test saw and drops its scripts.
  beginTest(): void {
    this.pageCalls = [];
    this.records = [];
    this.emitted = [];
    this.harnessErrors = [];
    this.releaseAnswers();
    if (!this.unscripted) this.send({ script: { reset: true } });
  }

  send(line: Record<string, Json>): void {
    this.child.stdin.write(JSON.stringify(line) + "\n");
  }

  // A command of the harness itself, as window "main" (not a page call).
  command(cmd: string, args: Record<string, Json> = {}): Promise<Answer> {
    const id = this.nextId++;
    return new Promise((ok) => {
      this.pending.set(id, ok);
      this.send({ id, cmd, args });
    });
  }

  // One message of the page's bridge, {"cmd":..,"args":..}; resolves to the
  // shell's reply text {"ok":..} or {"err":..}.
  async pageCall(message: string): Promise<string> {
    const parsed = JSON.parse(message) as { cmd: string; args?: Record<string, Json> };
    const call: PageCall = { cmd: parsed.cmd, args: parsed.args ?? {} };
    this.pageCalls.push(call);
    this.bus.emit("call", call);
    const answer = await this.command(call.cmd, call.args);
    call.answeredAt = Date.now();
    if (this.answerGate) {
      this.heldCalls.push(call);
      await this.answerGate.opened;
    } else if (this.holdTrigger?.cmd === call.cmd) {
      this.holdTrigger = undefined;
      this.holdAnswers();
    }
    if (this.answersAfterEvents) await this.delivered;
    call.answer = answer;
    this.bus.emit("answer", call);
    return JSON.stringify(answer);
  }

  // Events to the page, as the back end would emit them; resolves once the
  // page has run its listeners (the deliveries precede the answer).
  async emit(event: string, payload: Json = null, window?: string): Promise<void> {
    const answer = window
      ? await this.command("plugin:event|emit_to", { event, payload, target: { kind: "Window", label: window } })
      : await this.command("plugin:event|emit", { event, payload });
    if ("err" in answer) throw new Error(`emit ${event} failed: ${JSON.stringify(answer.err)}`);
    await this.delivered;
  }

  focus(focused: boolean): void {
    this.send({ focus: focused });
  }

  script(cmd: string, answer: Answer, options: ScriptOptions = {}): void {
    if (this.unscripted) throw new Error(`script ${cmd}: this harness runs unscripted`);
    this.send({ script: { cmd, ...answer, ...(options.match ? { match: options.match } : {}), ...(options.hold ? { hold: true } : {}) } });
  }

  release(cmd: string, match: Record<string, Json> = {}): void {
    this.send({ release: { cmd, match } });
  }

  real(...cmds: string[]): void {
    this.send({ real: cmds });
  }

  // From now on no answer reaches the page until releaseAnswers().
  holdAnswers(): void {
    if (this.answerGate) return;
    let open = () => {};
    const opened = new Promise<void>((ok) => (open = ok));
    this.answerGate = { opened, open };
  }

  // Holds every answer that arrives after the next answer to `cmd`, which
  // itself reaches the page.
  holdAnswersAfterCall(cmd: string): void {
    this.holdTrigger = { cmd };
  }

  // Holds every answer that arrives after the back end emits `event`.
  holdAnswersAfterEvent(event: string): void {
    this.holdTrigger = { event };
  }

  // The page calls whose answers were held, oldest first.
  held(): PageCall[] {
    return [...this.heldCalls];
  }

  releaseAnswers(): void {
    const gate = this.answerGate;
    this.answerGate = undefined;
    this.holdTrigger = undefined;
    this.heldCalls = [];
    gate?.open();
  }

  answerDialog(answer: { open: string[] | null } | { message: string }): void {
    this.send({ dialog: answer });
  }

  deliverLink(url: string): void {
    this.send({ link: url });
  }

  newDocument(): void {
    this.send({ document: "main" });
  }

  calls(): PageCall[] {
    return [...this.pageCalls];
  }

  shellRecords(): ShellRecord[] {
    return [...this.records];
  }

  events(): { event: string; payload: Json }[] {
    return this.emitted.map(({ event, payload }) => ({ event, payload }));
  }

  // The same with the time each one arrived.
  timedEvents(): EmittedEvent[] {
    return [...this.emitted];
  }

  // The first page call of `cmd` whose arguments contain `match`, once it is made.
  waitForCall(cmd: string, match: Record<string, Json> = {}, options: { answered?: boolean; timeout?: number } = {}): Promise<PageCall> {
    const fits = (c: PageCall) => c.cmd === cmd && containsPartial(c.args, match) && (!options.answered || !!c.answer);
    const found = this.pageCalls.find(fits);
    if (found) return Promise.resolve(found);
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        this.bus.off("call", on);
        this.bus.off("answer", on);
        fail(
          new Error(
            `no page call ${cmd} ${JSON.stringify(match)} within ${options.timeout ?? 15000} ms; calls: ${JSON.stringify(this.pageCalls.map((c) => c.cmd))}`,
          ),
        );
      }, options.timeout ?? 15_000);
      const on = (c: PageCall) => {
        if (!fits(c)) return;
        clearTimeout(timer);
        this.bus.off("call", on);
        this.bus.off("answer", on);
        ok(c);
      };
      this.bus.on(options.answered ? "answer" : "call", on);
    });
  }

  // Hosts the back end tried to reach outside the loopback range; taking them
  // tells the fixture the test expected them.
  takeRefused(): string[] {
    return this.refusedHosts.splice(0);
  }

  refused(): string[] {
    return [...this.refusedHosts];
  }

  errors(): string[] {
    return [...this.harnessErrors];
  }

  logTail(): string {
    return this.stderrTail.join("\n");
  }

  // Ends the input and waits for the process (killed after 30 s); its exit
  // code. `end` then tells whether it ended as it should.
  async close(): Promise<number | null> {
    this.releaseAnswers();
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 30_000);
    const code = await this.exited;
    clearTimeout(timer);
    await new Promise<void>((ok) => this.log.end(ok));
    const busy = this.busyService;
    if (busy) await new Promise<void>((ok) => busy.close(() => ok()));
    this.env.remove();
    return code;
  }

  private onLine(line: string): void {
    let m: Record<string, Json>;
    try {
      m = JSON.parse(line);
    } catch {
      this.end.see(line);
      return;
    }
    if (typeof m.id === "number" && ("ok" in m || "err" in m)) {
      const done = this.pending.get(m.id);
      this.pending.delete(m.id);
      done?.("ok" in m ? { ok: m.ok } : { err: m.err });
    } else if (m.deliver && typeof m.deliver === "object" && !Array.isArray(m.deliver)) {
      const d = m.deliver as { handler: number; delivery: Json };
      if (this.deliver) this.delivered = this.deliver(d.handler, d.delivery);
    } else if (m.event !== undefined) {
      this.emitted.push({ event: String(m.event), payload: m.payload ?? null, at: Date.now() });
      if (this.holdTrigger?.event === String(m.event)) {
        this.holdTrigger = undefined;
        this.holdAnswers();
      }
    } else if (m.shell && typeof m.shell === "object" && !Array.isArray(m.shell)) {
      for (const [kind, detail] of Object.entries(m.shell)) this.records.push({ kind: kind as ShellRecord["kind"], detail });
      this.bus.emit("record");
    } else if (m.harness && typeof m.harness === "object" && !Array.isArray(m.harness)) {
      const h = m.harness as { refused?: string; error?: string };
      if (h.refused) this.refusedHosts.push(h.refused);
      if (h.error) this.harnessErrors.push(h.error);
    }
  }
}
