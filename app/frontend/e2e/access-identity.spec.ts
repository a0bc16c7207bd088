// What the user reads about a local program is what the launcher verified:
// real programs on the real session channel, under file names of the test's
// choosing, asking with names of their own. The access dialog, its desktop
// notice and Connected apps name each by its file, with characters that
// reorder or hide text shown as escapes, and mark the name it gives as its
// own claim.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { chmodSync, copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { expect, test, type Page } from "./fixtures";
import { repoRoot, type Harness } from "./harness";
import { scriptAroundSettings } from "./kpmBoot";

test.use({
  harnessOptions: {
    session: "ada",
    sessionChannel: true,
    real: [
      "get_settings",
      "set_dev_mode",
      "set_session_channel",
      "get_session_channel",
      "list_peer_access",
      "respond_peer_access",
      "list_custom_games",
      "steam_shortcut_status",
    ],
  },
});

const peerBinary = process.env.ORVANE_IPC_PEER ?? resolve(repoRoot, "build/bin/orvane-ipc-peer");

// A real program on the session channel, run from a file of the given name.
class Peer {
  private readonly dir = mkdtempSync(join(tmpdir(), "orvane-peer-"));
  private readonly child: ChildProcessWithoutNullStreams;
  readonly lines: string[] = [];

  constructor(fileName: string, port: number) {
    const file = join(this.dir, fileName);
    copyFileSync(peerBinary, file);
    chmodSync(file, 0o755);
    this.child = spawn(file, ["--tcp", String(port), "--control"], { stdio: ["pipe", "pipe", "pipe"] });
    createInterface({ input: this.child.stdout }).on("line", (l) => this.lines.push(l));
  }
  ask(client: { name: string; version?: string }) {
    const frame = { jsonrpc: "2.0", id: 7, method: "session/requestAccess", params: { client, purpose: "Upload a world" } };
    this.child.stdin.write(JSON.stringify(frame) + "\n");
  }
  end() {
    this.child.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }
}

const override = "\u202ErotidE ytinU\u202C";
const overrideShown = "[U+202E]rotidE ytinU[U+202C]";

const notices = (harness: Harness) =>
  harness
    .shellRecords()
    .filter((r) => r.kind === "notify")
    .map((r) => r.detail as { title: string; body: string });

async function openSettings(page: Page) {
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Settings" }).click();
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Connected apps", exact: true }).click();
}

test("a program whose file name reads as another is shown by its file, the override as an escape", async ({ page, open, harness }) => {
  scriptAroundSettings(harness);
  expect(await harness.command("set_dev_mode", { enabled: true })).toHaveProperty("ok"); // the programs are not signed
  expect(await harness.command("set_session_channel", { enabled: true })).toHaveProperty("ok");
  await open();
  await expect(page.getByTestId("view-title")).toHaveText("Library");

  const peer = new Peer(override, harness.sessionChannelPort!);
  try {
    peer.ask({ name: "Unity Editor", version: "6000.0.1f1" });
    const dialog = page.getByRole("alertdialog");
    await expect(dialog.getByRole("heading")).toHaveText(`${overrideShown} wants to use your Orvane account`);
    await expect(dialog.getByText(`${overrideShown} is not signed`, { exact: true })).toBeVisible();
    await dialog.getByRole("button", { name: "Details" }).click();
    await expect(dialog.getByText(`/${overrideShown}`, { exact: false })).toBeVisible();
    await expect(dialog.getByText("Says it is").locator("..")).toHaveText("Says it isUnity Editor 6000.0.1f1");
    const text = await dialog.evaluate((d) => d.textContent ?? "");
    expect(text, "no control reaches the page").not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);

    // The desktop notice names the same file, not the name it gives.
    expect(notices(harness)).toEqual([
      {
        title: "A program wants to use your Orvane session",
        body: `${overrideShown} is asking for access. Open the launcher to allow or refuse it.`,
      },
    ]);

    await dialog.getByRole("button", { name: "Allow once" }).click();
    await expect.poll(() => peer.lines).toContainEqual('{"jsonrpc":"2.0","id":7,"result":{"granted":true}}');
    await openSettings(page);
    const row = page.locator('[data-testid^="grant-"]');
    await expect(row).toContainText(`${overrideShown}Connected`);
  } finally {
    peer.end();
  }
});

test("a program that says it is another is named by its file, its claim marked as its own", async ({ page, open, harness }) => {
  scriptAroundSettings(harness);
  expect(await harness.command("set_dev_mode", { enabled: true })).toHaveProperty("ok");
  expect(await harness.command("set_session_channel", { enabled: true })).toHaveProperty("ok");
  await open();
  await expect(page.getByTestId("view-title")).toHaveText("Library");

  const peer = new Peer("helper-tool", harness.sessionChannelPort!);
  try {
    peer.ask({ name: "tolmek-sdk" });
    const dialog = page.getByRole("alertdialog");
    await expect(dialog.getByRole("heading")).toHaveText("helper-tool (says it is Tolmek SDK) wants to use your Orvane account");
    expect(notices(harness).map((n) => n.body)).toEqual(["helper-tool is asking for access. Open the launcher to allow or refuse it."]);
    await dialog.getByRole("button", { name: "Refuse" }).click();
    await expect.poll(() => peer.lines.join("\n")).toContain("access was declined in the launcher");
  } finally {
    peer.end();
  }
});
