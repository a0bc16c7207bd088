// A fresh HOME, XDG folders, ProgramFiles and LOCALAPPDATA under one temporary
// folder: the layout test_support::TempEnv gives the C++ tests.
import { mkdirSync, mkdtempSync, rmSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface TempEnv {
  root: string;
  vars: Record<string, string>;
  remove(): void;
}

export function makeTempEnv(): TempEnv {
  const root = mkdtempSync(join(tmpdir(), "orvane-e2e-"));
  const vars: Record<string, string> = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "home/.local/share"),
    XDG_STATE_HOME: join(root, "home/.local/state"),
    XDG_CONFIG_HOME: join(root, "home/.config"),
    XDG_CACHE_HOME: join(root, "home/.cache"),
    XDG_RUNTIME_DIR: join(root, "run"),
    ProgramFiles: join(root, "ProgramFiles"),
    LOCALAPPDATA: join(root, "LocalAppData"),
  };
  for (const dir of Object.values(vars)) mkdirSync(dir, { recursive: true });
  chmodSync(vars.XDG_RUNTIME_DIR, 0o700);
  return { root, vars, remove: () => rmSync(root, { recursive: true, force: true }) };
}
