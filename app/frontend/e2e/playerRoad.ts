// The fakes of a player's whole road (build/bin/service-road) beside the
// harness: one program per test worker, the launcher pointed at it the way
// the back end's road test points it, and every command of the page real.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { resolve } from "node:path";
import { createInterface, type Interface } from "node:readline";
import { ChildEnd } from "./childEnd";
import { test as base } from "./fixtures";
import { repoRoot, type HarnessOptions, type Json } from "./harness";

export const serviceRoadBinary = process.env.ORVANE_SERVICE_ROAD ?? resolve(repoRoot, "build/bin/service-road");

export interface RoadFacts {
  service: string;
  cdn: string;
  update_feed: string;
  game: { id: string; name: string; user: string; child_token: string };
  versions: Record<string, { install_size_bytes: number; download_size_bytes: number; tree: string }>;
  update: { from: string; to: string; deltas: string[]; patched: Record<string, string[]> };
  report: string;
  // Written, the road's game ends: with 0 after `release`, with 3 (a crash) after `crash`.
  release: string;
  crash: string;
}

export interface RoadRecord {
  service: string[];
  cdn: string[];
  unexpected: string[];
}

// The commands the page calls on this road, all run by the real back end.
export const roadCommands = [
  "get_library",
  "list_apps",
  "get_settings",
  "list_peer_access",
  "check_for_updates",
  "install_updates",
  "cancel_install",
  "running_games",
  "launch_game",
  "launch_profiles",
  "get_selected_profile",
  "set_selected_profile",
  "get_selected_branch",
  "set_selected_branch",
  "list_branches",
  "chat_connection_status",
  "chat_set_unread",
  "chat_watch",
  "chat_request",
];

export class ServiceRoad {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly lines: Interface;
  private readonly waiting: ((line: Record<string, Json>) => void)[] = [];
  private readonly exited: Promise<number | null>;
  private stderr: string[] = [];
  readonly end = new ChildEnd("service-road");
  facts!: RoadFacts;

  private constructor(child: ChildProcessWithoutNullStreams) {
    this.child = child;
    this.exited = new Promise((ok) =>
      child.once("exit", (code, signal) => {
        this.end.exited(code, signal);
        ok(code);
      }),
    );
    createInterface({ input: child.stderr }).on("line", (l) => {
      this.stderr.push(l);
      this.end.see(l);
    });
    this.lines = createInterface({ input: child.stdout });
    this.lines.on("line", (line) => this.waiting.shift()?.(JSON.parse(line)));
  }

  static async start(): Promise<ServiceRoad> {
    const child = spawn(serviceRoadBinary, [], { stdio: ["pipe", "pipe", "pipe"] });
    const road = new ServiceRoad(child);
    const first = await new Promise<Record<string, Json>>((ok, fail) => {
      road.waiting.push(ok);
      child.once("error", fail);
      child.once("exit", (code) => fail(new Error(`service-road ended with ${code}:\n${road.stderr.join("\n")}`)));
    });
    road.facts = first.road as unknown as RoadFacts;
    return road;
  }

  // The launcher's options: the fake's service and self-update feed.
  harnessOptions(): HarnessOptions {
    return {
      updateEndpoint: this.facts.update_feed,
      env: { TOLMEK__API__BASE_URL: this.facts.service },
      real: roadCommands,
      answersAfterEvents: true,
    };
  }

  private ask(line: Record<string, Json>): Promise<Record<string, Json>> {
    return new Promise((ok, fail) => {
      this.waiting.push((answer) => ("error" in answer ? fail(new Error(String(answer.error))) : ok(answer)));
      this.child.stdin.write(JSON.stringify(line) + "\n");
    });
  }

  // The service offers `version` from now on; the CDN requests seen before.
  async offer(version: string): Promise<number> {
    return (await this.ask({ offer: version })).cdn_requests as number;
  }

  // CDN answers (of these paths, else of all) wait this long, so the page's
  // progress can be watched; 0 on all paths ends every wait.
  async pace(ms: number, paths?: string[]): Promise<void> {
    await this.ask(paths ? { pace_ms: ms, paths } : { pace_ms: ms });
  }

  async record(): Promise<RoadRecord> {
    return (await this.ask({ record: true })).record as unknown as RoadRecord;
  }

  stderrTail(): string {
    return this.stderr.slice(-60).join("\n");
  }

  async close(): Promise<number | null> {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 20_000);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

export const test = base.extend<{ road: ServiceRoad }, { roadWorker: ServiceRoad }>({
  roadWorker: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const road = await ServiceRoad.start();
      await use(road);
      await road.close();
      road.end.check(road.stderrTail());
    },
    { scope: "worker", timeout: 60_000 },
  ],
  road: async ({ roadWorker }, use) => use(roadWorker),
  harnessOptions: async ({ roadWorker }, use) => use(roadWorker.harnessOptions()),
});

export { expect } from "./fixtures";
