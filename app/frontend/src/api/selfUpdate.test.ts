import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { applySelfUpdate, selfUpdateStatusText } from "./selfUpdate";

afterEach(() => removeFakeBridge());

describe("applySelfUpdate", () => {
  it("unlistens even when apply_self_update fails, then rejects with its error", async () => {
    const shell = installFakeBridge({
      apply_self_update: () => {
        throw "Close any active games, then update.";
      },
    });
    await expect(applySelfUpdate()).rejects.toBe("Close any active games, then update.");
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:event|listen", "apply_self_update", "plugin:event|unlisten"]);
    expect(shell.listeners).toEqual([]);
  });

  it("reports progress, and the finished size twice", async () => {
    const seen: unknown[] = [];
    let finish!: () => void;
    const shell = installFakeBridge({ apply_self_update: () => new Promise<void>((r) => (finish = r)) });
    const applying = applySelfUpdate((done, total) => seen.push([done, total]));
    await expect.poll(() => shell.listeners.length).toBe(1);
    shell.emit("self-update-progress", { kind: "progress", downloaded: 10, content_length: 40 });
    shell.emit("self-update-progress", { kind: "progress", downloaded: 20, content_length: null });
    shell.emit("self-update-progress", { kind: "finished", downloaded: 40 });
    finish();
    await applying;
    expect(seen).toEqual([
      [10, 40],
      [20, null],
      [40, 40],
    ]);
  });
});

describe("selfUpdateStatusText", () => {
  const checkedAt = new Date(2026, 0, 5, 9, 7).getTime();
  const time = new Date(checkedAt).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  it.each([
    [
      "a check in flight, even with an update known",
      { available: true, latest_version: "0.7.0", ready: false },
      true,
      checkedAt,
      "Checking…",
    ],
    ["an update", { available: true, latest_version: "0.7.0", ready: false }, false, null, "0.7.0 available"],
    ["an update without a version", { available: true, ready: false }, false, null, "New version available"],
    ["a failed check", { available: false, ready: false, error: "offline" }, false, checkedAt, "Check failed"],
    [
      "a build without an update key",
      { available: false, ready: false, error: "This build takes no self-updates: it was built without an update key." },
      false,
      checkedAt,
      "This build takes no self-updates",
    ],
    ["up to date", { available: false, ready: false }, false, checkedAt, `Up to date (checked ${time})`],
    ["nothing known", null, false, null, "-"],
  ])("%s", (_, status, checking, at, text) => {
    expect(selfUpdateStatusText(status, checking, at)).toBe(text);
  });
});
