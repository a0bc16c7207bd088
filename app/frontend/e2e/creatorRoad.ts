// The creator's fakes of tests/support/creator_road: package repositories of
// real archives on 127.0.0.1 and the projects a creator starts from, laid
// out in a temporary folder; plus the file checks the road's test makes.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, resolve } from "node:path";
import { createInterface } from "node:readline";
import { ChildEnd } from "./childEnd";
import { repoRoot } from "./harness";

export const creatorRoadBinary = process.env.ORVANE_CREATOR_ROAD ?? resolve(repoRoot, "build/bin/creator-road");

export interface CreatorRoad {
  // The registry's base URL, and the listing URLs of the two repositories a
  // creator adds (typed in, and through a link).
  registry: string;
  typed: string;
  linked: string;
  unityProject: string;
  mckProject: string;
  newProjects: string;
  // The folder everything lives in; KPM_HOME goes below it.
  folder: string;
  // Puts the tool's newer version into the registry.
  publishUpdate(): Promise<void>;
  // Stops and continues the road's process (SIGSTOP, SIGCONT): a registry
  // that takes connections and answers nothing.
  pause(): void;
  resume(): void;
  stop(): Promise<void>;
}

export async function startCreatorRoad(): Promise<CreatorRoad> {
  const folder = mkdtempSync(join(tmpdir(), "orvane-creator-road-"));
  const child = spawn(creatorRoadBinary, [join(folder, "road")], { stdio: ["pipe", "pipe", "pipe"] });
  const end = new ChildEnd("creator-road");
  const stderr: string[] = [];
  createInterface({ input: child.stderr }).on("line", (line) => {
    process.stderr.write(line + "\n");
    stderr.push(line);
    if (stderr.length > 60) stderr.shift();
    end.see(line);
  });
  const exited = new Promise<number | null>((ok) =>
    child.once("exit", (code, signal) => {
      end.exited(code, signal);
      ok(code);
    }),
  );
  const lines = createInterface({ input: child.stdout });
  const nextLine = () =>
    new Promise<string>((ok, fail) => {
      lines.once("line", ok);
      child.once("error", fail);
      child.once("exit", (code) => fail(new Error(`creator-road ended with ${code}`)));
    });
  const addresses = JSON.parse(await nextLine()) as Omit<CreatorRoad, "folder" | "publishUpdate" | "pause" | "resume" | "stop">;
  return {
    ...addresses,
    folder,
    async publishUpdate() {
      const answer = nextLine();
      child.stdin.write("publish\n");
      if ((await answer) !== "published") throw new Error("creator-road did not publish");
    },
    pause() {
      child.kill("SIGSTOP");
    },
    resume() {
      child.kill("SIGCONT");
    },
    async stop() {
      child.kill("SIGCONT");
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
      rmSync(folder, { recursive: true, force: true });
      end.check(stderr.join("\n"));
    },
  };
}

// Every file below `dir`, as sorted paths relative to it.
export function fileList(dir: string): string[] {
  const out: string[] = [];
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push(relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

export function readJson(path: string): unknown {
  return JSON.parse(readFileSync(path, "utf8"));
}
