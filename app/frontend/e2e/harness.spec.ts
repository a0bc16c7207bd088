// The harness itself, on the launcher's built page: the real back end behind
// the shell's own bridge, scripted answers, the strict mode and the shell's
// permissions.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { scriptBoot } from "./boot";
import { expect, invokeFromPage, test } from "./fixtures";

test.use({ harnessOptions: { env: { TOLMEK__REQUIRE_LOGIN: "false" } } });

test("the built page runs in Debian's Chromium on the real back end", async ({ page, open, harness, browser, shot }) => {
  // The suite drives the system's browser; a Chromium update shows here first.
  const installed = execFileSync("/usr/bin/chromium", ["--version"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  expect(installed).toContain(browser.version());
  expect(Number(browser.version().split(".")[0])).toBeGreaterThanOrEqual(156);

  scriptBoot(harness);
  await open();
  // Past the boot screen: the real configuration and session answered.
  await expect(page.getByRole("navigation", { name: "Sidebar" })).toBeVisible();
  const config = await harness.waitForCall("get_config", {}, { answered: true });
  expect(config.answer).toMatchObject({ ok: { require_login: false } });
  await expect(page.locator("body")).toHaveClass(/dark/);
  await shot("first-page");
});

test("scripted answers follow their match, a held one waits for its release", async ({ page, open, harness }) => {
  await open();
  harness.script("check_for_updates", { ok: { game: "a" } }, { match: { gameId: "a" } });
  harness.script("check_for_updates", { err: { code: "B", message: "held" } }, { match: { gameId: "b" }, hold: true });
  const held = invokeFromPage(page, "check_for_updates", { gameId: "b", fresh: false });
  await harness.waitForCall("check_for_updates", { gameId: "b" });
  expect(await invokeFromPage(page, "check_for_updates", { gameId: "a", fresh: true })).toEqual({ ok: { game: "a" } });
  // The last answer repeats.
  expect(await invokeFromPage(page, "check_for_updates", { gameId: "a" })).toEqual({ ok: { game: "a" } });
  harness.release("check_for_updates", { gameId: "b" });
  expect(await held).toEqual({ err: { code: "B", message: "held" } });

  // A mistyped call fails as it would for real.
  expect(await invokeFromPage(page, "check_for_updates", { gameid: "a" })).toEqual({
    err: "invalid args `gameId` for command `check_for_updates`: command check_for_updates missing required key gameId",
  });
  const scripted = harness.calls().filter((c) => c.cmd === "check_for_updates");
  expect(scripted.map((c) => [c.args, c.answer])).toEqual([
    [{ gameId: "b", fresh: false }, { err: { code: "B", message: "held" } }],
    [{ gameId: "a", fresh: true }, { ok: { game: "a" } }],
    [{ gameId: "a" }, { ok: { game: "a" } }],
    [{ gameid: "a" }, { err: expect.stringContaining("missing required key gameId") }],
  ]);
});

test("under --strict a command neither real nor scripted answers the harness error", async ({ page, open, harness }) => {
  await open();
  expect(await invokeFromPage(page, "get_library")).toEqual({ err: "harness: get_library is neither real nor scripted" });
  harness.real("get_library");
  expect(await invokeFromPage(page, "get_library")).not.toEqual({
    err: "harness: get_library is neither real nor scripted",
  });
  expect(await invokeFromPage(page, "no_such_command")).toEqual({ err: "Command no_such_command not found" });
});

test("the shell's permissions hold, and the opener only records", async ({ page, open, harness }) => {
  await open();
  expect(await invokeFromPage(page, "plugin:window|maximize")).toEqual({
    err: "Command plugin:window|maximize not allowed by ACL",
  });
  expect(await invokeFromPage(page, "plugin:opener|open_url", { url: "https://orvane.net/news" })).toEqual({ ok: null });
  expect(harness.shellRecords()).toContainEqual({ kind: "open", detail: "https://orvane.net/news" });
});

test("nothing of the back end listens beyond 127.0.0.1", async ({ open, harness }) => {
  await open();
  const inodes = new Set(
    readdirSync(`/proc/${harness.pid}/fd`)
      .map((fd) => {
        try {
          return readlinkSync(`/proc/${harness.pid}/fd/${fd}`);
        } catch {
          return "";
        }
      })
      .map((target) => /^socket:\[(\d+)\]$/.exec(target)?.[1])
      .filter((inode): inode is string => !!inode),
  );
  const listening: string[] = [];
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const row of readFileSync(table, "utf8").trim().split("\n").slice(1)) {
      const f = row.trim().split(/\s+/);
      if (f[3] === "0A" && inodes.has(f[9])) listening.push(f[1]);
    }
  }
  expect(listening.length).toBeGreaterThan(0); // the page server at least
  for (const local of listening) {
    const address = local.split(":")[0];
    // 127.x.x.x (little-endian in the table) or ::1.
    expect(address.endsWith("7F") || address === "00000000000000000000000001000000", local).toBe(true);
  }
});

test.describe("answers after events", () => {
  test.use({ harnessOptions: { env: { TOLMEK__REQUIRE_LOGIN: "false" }, answersAfterEvents: true } });

  test("a command's answer reaches the page after the events the back end emitted before it", async ({ page, open, harness }) => {
    scriptBoot(harness);
    await open();
    const heard = await page.evaluate(async () => {
      const b = (
        window as unknown as {
          __ORVANE__: { invoke(c: string, a: unknown): Promise<unknown>; transformCallback(f: (d: unknown) => void): number };
        }
      ).__ORVANE__;
      const payloads: unknown[] = [];
      const handler = b.transformCallback((d) => payloads.push((d as { payload: unknown }).payload));
      await b.invoke("plugin:event|listen", { event: "harness-order", target: { kind: "Any" }, handler });
      const heardAtAnswer: number[] = [];
      for (let i = 0; i < 12; i++) {
        await b.invoke("plugin:event|emit", { event: "harness-order", payload: i });
        heardAtAnswer.push(payloads.length);
      }
      return heardAtAnswer;
    });
    expect(heard).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });
});
