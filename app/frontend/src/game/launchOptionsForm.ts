// The launch-options editor's form and the options it stands for.
import type { LaunchOptions } from "../api/types";
import { splitLines } from "./CustomGameDialog";

export interface EnvRow {
  name: string;
  value: string;
}

export interface LaunchForm {
  executable: string;
  args: string;
  workingDir: string;
  env: EnvRow[];
}

export const formOf = (o: LaunchOptions): LaunchForm => ({
  executable: o.executable ?? "",
  args: o.args.join("\n"),
  workingDir: o.working_dir ?? "",
  env: Object.entries(o.env).map(([name, value]) => ({ name, value })),
});

// Rows with a blank name are dropped and the first of a repeated name wins;
// values are sent as typed.
export function optionsOf(f: LaunchForm): LaunchOptions {
  const env: Record<string, string> = {};
  for (const row of f.env) {
    const name = row.name.trim();
    if (name !== "" && !Object.hasOwn(env, name)) env[name] = row.value;
  }
  return {
    executable: f.executable.trim() || null,
    args: splitLines(f.args),
    env,
    working_dir: f.workingDir.trim() || null,
  };
}

export const sameOptions = (a: LaunchOptions, b: LaunchOptions): boolean => JSON.stringify(a) === JSON.stringify(b);
