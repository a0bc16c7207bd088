// The page while the service is away, on the real back end: the library's
// read fails for real (the service's port is closed), and the page lists what
// this computer holds, says in words why the rest is missing, and never calls
// a list it could not read empty. One game's job leaves the other games'
// pages their own buttons.
import { defaultSettings } from "./boot";
import { expect, test } from "./fixtures";
import type { Harness } from "./harness";

test.use({ harnessOptions: { session: "ada" } });

const installed = {
  app_id: "quits-fast",
  display_name: "Quits Fast",
  install_dir: "/tmp/orvane-e2e/Library/quits-fast",
  installed_version: "2.0.0",
  installed_at: "2026-12-01T10:00:00Z",
  last_updated_at: "2026-12-01T10:00:00Z",
  exists: true,
  size_bytes: 1024,
};
const added = { id: "custom-1", name: "Space Game", executable: "/usr/bin/true", args: [], env: {} };

// What the page reads of this computer, scripted; the service's reads stay real.
function scriptThisComputer(harness: Harness) {
  harness.script("list_apps", { ok: [installed] });
  harness.script("list_custom_games", { ok: [added] });
  harness.script("get_settings", { ok: { ...defaultSettings, installed_apps: [installed] } });
  harness.script("list_peer_access", {
    ok: { channel: { enabled: false, address: null, error: null }, pending: [], granted: [], allowedProjects: [] },
  });
  harness.script("steam_shortcut_status", { ok: {} });
  harness.script("chat_connection_status", { ok: { status: "disconnected", detail: "connection refused" } });
  harness.script("chat_set_unread", { ok: null });
  harness.script("chat_watch", { ok: null });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("launch_profiles", { ok: [] });
  harness.script("get_selected_profile", { ok: null });
  harness.script("game_session_attached", { ok: false });
  // The chat service is as far away as the rest.
  harness.script("chat_request", { err: { code: "UNAVAILABLE", reason: null, message: "POST /graphql: connection refused" } });
  harness.real("get_library", "fetch_profile");
}

test("with the service unreachable, a reload lists this computer's games with words and Retry, and Friends says it could not read them", async ({
  page,
  open,
  harness,
  shot,
}) => {
  test.setTimeout(120_000);
  scriptThisComputer(harness);
  await open();
  await harness.waitForCall("get_library", {}, { answered: true, timeout: 40_000 });
  await page.reload();

  const library = page.getByRole("list", { name: "Library" });
  // The back end tries the service again for a while before it gives up.
  await expect(library.getByRole("listitem")).toHaveText([/Space Game/, /Quits Fast/], { timeout: 40_000 });
  const notice = page.getByRole("status").filter({ hasText: "Your library on the Orvane service isn't loaded." });
  await expect(notice).toContainText("Couldn't reach the Orvane service: it refused the connection.");
  await shot("away-library");
  // No address, port, request or transport text reaches the person.
  const text = await page.locator("body").innerText();
  expect(text).not.toMatch(/127\.0\.0\.1|port \d|GET \/v1|Could not reach the launcher API|Couldn't connect to server/);

  // The added game and the installed one are started without the service.
  await expect(page.getByTestId("main-button")).toHaveText("Launch");
  await expect(page.getByTestId("main-button")).toBeEnabled();
  await library.getByRole("button", { name: "Quits Fast" }).click();
  await expect(page.getByTestId("main-button")).toHaveText("Launch");
  await expect(page.getByTestId("main-button")).toBeEnabled();
  await expect(page.getByTestId("status-strip")).toContainText("Installed on this computer.");

  await page.getByRole("button", { name: "Downloads" }).click();
  await expect(page.getByText("No games in your library yet.")).toHaveCount(0);
  await expect(page.getByText("Installed 2.0.0", { exact: false })).toBeVisible();

  await page.getByRole("button", { name: /^Friends & Chat/ }).click();
  await expect(page.getByText("Couldn't read your conversations. Tolmek is unreachable. Check your connection.")).toBeVisible();
  await expect(page.getByText("No conversations yet", { exact: false })).toHaveCount(0);
  await page.getByRole("radio", { name: "Friends" }).click();
  await expect(page.getByText("Couldn't read your friends. Tolmek is unreachable. Check your connection.")).toBeVisible();
  await expect(page.getByText("No friends yet", { exact: false })).toHaveCount(0);
});

test("one game's job holds back the other games' jobs but not their Launch, and says whose it is", async ({ page, open, harness }) => {
  harness.script("get_library", {
    ok: [
      { id: "night-harbor", display_name: "Night Harbor", depots: [], custom: false },
      { id: "quits-fast", display_name: "Quits Fast", depots: [], custom: false },
      { id: "far-field", display_name: "Far Field", depots: [], custom: false },
    ],
  });
  scriptThisComputer(harness);
  const notInstalled = {
    kind: "available",
    installed_version: null,
    available_version: "1.0.0",
    install_size_bytes: 10,
    download_size_bytes: 10,
  };
  harness.script("check_for_updates", { ok: notInstalled }, { match: { gameId: "night-harbor" } });
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "2.0.0" } }, { match: { gameId: "quits-fast" } });
  harness.script("check_for_updates", { ok: notInstalled }, { match: { gameId: "far-field" } });
  harness.script("list_branches", { ok: [] });
  harness.script("install_updates", { err: "cancelled" }, { hold: true });
  await open();
  const library = page.getByRole("list", { name: "Library" });
  const button = page.getByTestId("main-button");
  await library.getByRole("button", { name: "Night Harbor" }).click();
  await button.click();
  await harness.waitForCall("install_updates");
  await expect(button).toHaveText(/^Installing…/);

  await library.getByRole("button", { name: "Quits Fast" }).click();
  await expect(button).toHaveText("Launch");
  await expect(button).toBeEnabled();
  await expect(page.getByTestId("status-strip")).toContainText("Another download is running: Installing Night Harbor");

  await library.getByRole("button", { name: "Far Field" }).click();
  await expect(button).toHaveText("Install");
  await expect(button).toBeDisabled();
  await expect(button).toHaveAttribute("data-tooltip", "Another download is running: Night Harbor");
  harness.release("install_updates");
});

test.describe("signed out", () => {
  test.use({ harnessOptions: {} });

  test("after Skip sign in, the game view's Sign in brings the sign-in screen back", async ({ page, open, harness }) => {
    harness.script("get_settings", { ok: { ...defaultSettings, dev_mode: true } });
    harness.script("list_peer_access", {
      ok: { channel: { enabled: false, address: null, error: null }, pending: [], granted: [], allowedProjects: [] },
    });
    harness.script("get_library", { ok: [] });
    harness.script("list_apps", { ok: [] });
    harness.script("steam_shortcut_status", { ok: {} });
    await open();
    await page.getByRole("button", { name: "Sign-in settings" }).click();
    await page.getByRole("button", { name: "Skip sign in" }).click();
    await expect(page.getByRole("button", { name: "Log in" })).toHaveCount(0);
    await page.getByRole("main").getByRole("button", { name: "Sign in", exact: true }).click();
    await expect(page.getByRole("button", { name: "Log in" })).toBeVisible();
  });
});

test("after the CDN gave up, the button reads Repair as the failure advises, and one click runs the job again", async ({
  page,
  open,
  harness,
}) => {
  harness.script("get_library", { ok: [{ id: "night-harbor", display_name: "Night Harbor", depots: [], custom: false }] });
  scriptThisComputer(harness);
  harness.script("list_branches", { ok: [] });
  const notInstalled = {
    kind: "available",
    installed_version: null,
    available_version: "1.0.0",
    install_size_bytes: 10,
    download_size_bytes: 10,
  };
  harness.script("check_for_updates", { ok: notInstalled });
  // The service stays away after the failure: every later check fails.
  harness.script("check_for_updates", { err: "Could not reach the launcher API: GET /v1/client/manifest: no data received for 30000 ms" });
  const gaveUp = "the CDN kept failing, so the download gave up. Check your connection, then choose Repair.";
  harness.script("install_updates", { err: gaveUp });
  await open();
  const button = page.getByTestId("main-button");
  await expect(button).toHaveText("Install");
  await button.click();
  await expect(page.getByTestId("status-strip")).toContainText("Install failed: the CDN kept failing");
  await expect(button).toHaveText("Repair");
  await expect(button).toBeEnabled();
  const before = harness.calls().filter((c) => c.cmd === "install_updates").length;
  await button.click();
  await expect.poll(() => harness.calls().filter((c) => c.cmd === "install_updates").length).toBe(before + 1);
});
