// The game page's main button and status strip: the rows of their tables.
import { describe, expect, it } from "vitest";
import type { LibraryGame, UpdateCheck } from "../api/types";
import type { JobStall } from "../state/jobStall";
import { initialProgress, type ProgressSummary, type UpdateMode } from "../state/progress";
import { gameFacts } from "./gameFacts";
import { mainButton } from "./mainButton";
import { statusStrip } from "./statusStrip";

const entry: LibraryGame = { id: "g", display_name: "Alpha", depots: [], custom: false };
const available = (o: Partial<Extract<UpdateCheck, { kind: "available" }>>): UpdateCheck => ({
  kind: "available",
  installed_version: "1.0.0",
  available_version: "1.1.0",
  install_size_bytes: 0,
  download_size_bytes: 3 * 1024 * 1024,
  ...o,
});
const downloading: ProgressSummary = {
  ...initialProgress,
  running: true,
  mode: "rollback",
  stage: "Downloading",
  totalBytes: 200,
  bytesDone: 50,
};

function rows(
  status: UpdateCheck | null,
  o: {
    progress?: ProgressSummary;
    running?: boolean;
    signedIn?: boolean;
    downloadName?: string | null;
    paused?: "here" | "elsewhere";
    crash?: { exit_code: number | null; crashed: boolean };
    failure?: string;
    failureMode?: UpdateMode;
    stall?: JobStall;
    // The running job is that game's.
    otherJob?: string;
    failedHere?: boolean;
  } = {},
) {
  const facts = gameFacts(status, entry);
  const progress = o.progress ?? initialProgress;
  const button = mainButton({
    facts,
    progress,
    statusKind: status?.kind ?? null,
    running: o.running ?? false,
    paused: o.paused !== undefined,
    pausedHere: o.paused === "here",
    otherJob: o.otherJob ? { name: o.otherJob } : null,
    failedHere: o.failedHere,
    busy: (progress.running && !o.otherJob) || o.signedIn === false,
    signedIn: o.signedIn ?? true,
    name: "Alpha",
  });
  const strip = statusStrip({
    facts,
    status,
    installedOnly: false,
    progress,
    paused: false,
    uninstalling: false,
    lastLaunch: null,
    crash: o.crash ?? null,
    failure: o.failure ?? null,
    failureMode: o.failureMode,
    stall: o.stall ?? null,
    name: "Alpha",
    downloadName: o.downloadName ?? o.otherJob ?? null,
    otherJob: o.otherJob !== undefined,
    formatBytes: (n) => `${n / 1024 / 1024} MiB`,
  });
  return { button, strip: "text" in strip ? strip.text : null };
}

describe("the main button and the status strip", () => {
  it.each([
    [
      "an unfinished install",
      available({ installed_version: null, files_present: true }),
      "Repair",
      "action",
      "The last install or update didn't finish - choose Repair to complete it.",
    ],
    [
      "not installed, no files",
      available({ installed_version: null }),
      "Install",
      "action",
      "Not installed: 1.1.0 available (3 MiB download)",
    ],
    [
      "an older channel",
      available({ older: true }),
      "Roll back",
      "outline-brand",
      "Older version on this channel: 1.0.0 → 1.1.0 (3 MiB download)",
    ],
    ["a newer version", available({}), "Update", "action", "Update available: 1.0.0 → 1.1.0 (3 MiB download)"],
    ["up to date", { kind: "up_to_date", version: "1.0.0" }, "Launch", "action", "Up to date"],
    ["a custom game", { kind: "custom" }, "Launch", "action", null],
    ["a failed check", { kind: "error", message: "offline" }, "Retry", "destructive", "Update check failed: offline"],
    [
      "a channel with no version yet",
      { kind: "error", message: '404 Not Found: {"error":"no version"}' },
      "Retry",
      "destructive",
      "Update check failed: No version of this game is offered on this channel yet. Check again later, or choose another channel.",
    ],
    ["no answer yet", null, "Checking…", "action", null],
  ] as const)("%s: %s", (_, status, label, variant, strip) => {
    const r = rows(status as UpdateCheck | null);
    expect([r.button.label, r.button.variant, r.button.enabled || r.button.action === "none"]).toEqual([label, variant, true]);
    expect(r.strip).toBe(strip);
  });

  it.each([
    [{ exit_code: 3, crashed: true }, "Alpha closed unexpectedly (exit code 3)."],
    [{ exit_code: null, crashed: true }, "Alpha closed unexpectedly."],
  ])("a crash %j is said, with its code when there is one", (crash, text) => {
    expect(rows({ kind: "up_to_date", version: "1.0.0" }, { crash }).strip).toBe(text);
  });

  it("a game never installed shows no version of its own", () => {
    expect(gameFacts(available({ installed_version: null }), null).shownVersion).toBeNull();
  });

  it("a failed job stays on the strip until the next one runs, before the update it offers again", () => {
    expect(rows(available({}), { failure: "Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it." }).strip).toBe(
      "Update failed: Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it.",
    );
    expect(rows(available({}), { failure: "disk full", progress: downloading }).strip).toBe("Rolling back Alpha");
  });

  it("a job that found the service silent says so in words", () => {
    const raw = "fetch version manifest: Could not reach the launcher API: GET /v1/client/manifest: no data received for 30000 ms";
    expect(rows(available({}), { failure: raw, failureMode: "install" }).strip).toBe(
      "Install failed: The Orvane service stopped answering. Check your internet connection, then try again.",
    );
  });

  it.each([
    ["install", "Install failed: no data received"],
    ["verify", "Verification failed: no data received"],
    ["update", "Update failed: no data received"],
  ] as const)("a failed %s is named as the job it was", (failureMode, text) => {
    expect(rows(available({}), { failure: "no data received", failureMode }).strip).toBe(text);
  });

  it.each([
    [{ kind: "starting", seconds: 6 }, "Rolling back Alpha · waiting for the server"],
    [{ kind: "cdn", retrying: false, seconds: 9 }, "Rolling back Alpha · waiting for the CDN"],
    [{ kind: "cdn", retrying: true, seconds: 9 }, "Rolling back Alpha · retrying the CDN"],
  ] as const)("a running job that waits says for what (%j)", (stall, text) => {
    expect(rows(available({}), { progress: downloading, stall }).strip).toBe(text);
  });

  it.each([
    ["up to date", { kind: "up_to_date", version: "1.0.0" }, { label: "Launch", enabled: true }],
    ["added", { kind: "custom" }, { label: "Launch", enabled: true }],
    [
      "not installed",
      available({ installed_version: null }),
      { label: "Install", enabled: false, title: "Another download is running: Beta" },
    ],
    ["with an update", available({}), { label: "Update", enabled: false, title: "Another download is running: Beta" }],
    ["unchecked", { kind: "error", message: "x" }, { label: "Retry", enabled: false, title: "Another download is running: Beta" }],
  ] as [string, UpdateCheck, object][])("another game's job leaves a game %s its own button", (_, status, button) => {
    const r = rows(status, { progress: downloading, otherJob: "Beta" });
    expect(r.button).toMatchObject(button);
    expect(r.button.percent).toBeNull();
    expect(r.strip).toBe("Another download is running: Rolling back Beta");
  });

  it("this game's own job gives its verb and percent, disabled", () => {
    const r = rows({ kind: "up_to_date", version: "1.0.0" }, { progress: downloading, downloadName: "Alpha" });
    expect([r.button.label, r.button.percent, r.button.enabled]).toEqual(["Rolling back…", 25, false]);
    expect(r.strip).toBe("Rolling back Alpha");
  });

  it.each([
    ["a failed check", { kind: "error", message: "x" }],
    ["an install offered anew", available({ installed_version: null })],
    ["an update offered", available({})],
  ] as [string, UpdateCheck][])("after this game's job failed, %s still offers Repair, which the failure names", (_, status) => {
    expect(rows(status, { failedHere: true }).button).toMatchObject({ label: "Repair", action: "repair", enabled: true });
  });

  it("a running game that is up to date reads Running with the hover text; one without files still installs", () => {
    const up = rows({ kind: "up_to_date", version: "1.0.0" }, { running: true });
    expect([up.button.label, up.button.enabled, up.button.title]).toEqual([
      "Running",
      false,
      "Close Alpha to update, repair or launch it again",
    ]);
    expect(rows(available({ installed_version: null }), { running: true }).button.label).toBe("Install");
  });

  it("a paused job is resumed from its game's page, and no other game starts beside it", () => {
    const notInstalled = available({ installed_version: null });
    expect(rows(notInstalled, { paused: "here" }).button).toMatchObject({ label: "Resume", action: "install", enabled: true });
    expect(rows(notInstalled, { paused: "elsewhere" }).button).toMatchObject({
      label: "Install",
      enabled: false,
      title: "Wait for the current download to finish, or cancel it",
    });
    expect(rows({ kind: "up_to_date", version: "1.0.0" }, { paused: "elsewhere" }).button).toMatchObject({
      label: "Launch",
      enabled: true,
    });
  });

  it("signed out with no status, the button signs in", () => {
    expect(rows(null, { signedIn: false }).button).toMatchObject({ label: "Sign in", action: "signIn", enabled: true });
  });
});
