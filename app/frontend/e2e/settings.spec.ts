// The settings view of the built page on the real back end: the settings,
// peer-access, session-channel and Steam status commands real; the library,
// the chat service and the Creator cards' package manager scripted. The
// licences chunk loads on demand under the launcher's security policy, the
// autostart switch writes the real XDG entry, and the build's dist/ holds
// the page's eleven files.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { expect, invokeFromPage, test, type Page } from "./fixtures";
import { repoRoot } from "./harness";
import { scriptAroundSettings } from "./kpmBoot";

test.use({
  harnessOptions: {
    session: "ada",
    real: [
      "get_settings",
      "set_notification_settings",
      "set_log_level",
      "list_custom_games",
      "list_peer_access",
      "get_session_channel",
      "steam_shortcut_status",
    ],
  },
});

const distDir = process.env.ORVANE_FRONTEND_DIST ?? resolve(repoRoot, "build/app/frontend/dist");
const licensesChunk = /\/assets\/licenses-[\w-]{8}\.js$/;

async function openSettings(page: Page, open: (path?: string) => Promise<void>) {
  await open();
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Settings" }).click();
  await expect(page.getByRole("main").getByRole("heading", { name: "Settings", level: 1 })).toBeVisible();
}

const section = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name, exact: true });

test("every section draws from the real settings and answers a change with the real command", async ({ page, open, harness, shot }) => {
  scriptAroundSettings(harness);
  await openSettings(page, open);

  await expect(page.getByRole("switch", { name: "Desktop shortcuts" })).toBeEnabled();
  await page.getByRole("switch", { name: "Download/patch complete" }).click();
  await expect(page.getByRole("switch", { name: "Download/patch complete" })).toHaveAttribute("aria-checked", "false");
  const notify = await harness.waitForCall("set_notification_settings", {}, { answered: true });
  expect(notify.args).toEqual({ updateAvailable: true, downloadComplete: false });
  await page.getByLabel("Log level").selectOption("debug");
  const level = await harness.waitForCall("set_log_level", {}, { answered: true });
  expect(level.answer).toMatchObject({ ok: { log_level: "debug" } });
  await shot("settings-general");

  await section(page, "Library").click();
  await expect(page.getByText("No apps are tracked here yet.")).toBeVisible();
  await expect(page.getByRole("radiogroup", { name: "Byte units" })).toBeVisible();
  await shot("settings-library");

  await section(page, "Creator").click();
  await expect(page.getByRole("region", { name: "API keys" })).toBeVisible();
  await shot("settings-creator");

  await section(page, "Connected apps").click();
  await expect(page.getByText("No programs are allowed right now.")).toBeVisible();
  await shot("settings-connected");

  await section(page, "About").click();
  await expect(page.getByTestId("about-version")).toHaveText(/^v\d+\.\d+\.\d+$/);
  await shot("settings-about");
});

test("the licences chunk is fetched only when View first opens the dialog, and lists both ecosystems", async ({
  page,
  open,
  harness,
  shot,
}) => {
  // 2.8 MB through the harness's server of a sanitizer build.
  test.slow();
  scriptAroundSettings(harness);
  const chunkRequests: string[] = [];
  page.on("request", (r) => {
    if (licensesChunk.test(new URL(r.url()).pathname)) chunkRequests.push(r.url());
  });
  // The harness's page server compresses answers on the fly with brotli when
  // the browser accepts it, which takes seconds for the chunk in a sanitizer
  // build; the chunk is fetched with gzip instead (the window decodes its
  // stored brotli itself). Chromium would put br back into a continued
  // request, so the test fetches and hands over the answer.
  await page.route(licensesChunk, async (route) => {
    const response = await route.fetch({ headers: { ...route.request().headers(), "accept-encoding": "gzip" } });
    await route.fulfill({ response });
  });
  await openSettings(page, open);
  await section(page, "About").click();
  const view = page.getByRole("region", { name: "Acknowledgements" }).getByRole("button", { name: "View" });
  await expect(view).toBeVisible();
  expect(chunkRequests).toEqual([]);

  await view.click();
  const dialog = page.getByRole("dialog", { name: "Acknowledgements" });
  await expect(dialog.getByText(/^\d+ bundled dependencies$/)).toBeVisible();
  expect(chunkRequests).toHaveLength(1);
  const list = dialog.getByRole("list", { name: "Dependencies" });
  await dialog.getByRole("button", { name: "Debian", exact: true }).click();
  await list.getByRole("button", { name: "librust-blake3-dev" }).click();
  await expect(dialog.getByTestId("license-detail")).toContainText("=== copyright ===");
  await dialog.getByRole("button", { name: "npm", exact: true }).click();
  await dialog.getByPlaceholder("Filter by name or license…").fill("mit");
  await list.getByRole("button", { name: "react", exact: true }).click();
  await expect(dialog.getByTestId("license-detail")).toContainText("=== LICENSE ===");
  await shot("settings-licenses");

  await dialog.getByRole("button", { name: "Close" }).click();
  await expect(dialog).toHaveCount(0);
  await view.click();
  await expect(dialog.getByText(/^\d+ bundled dependencies$/)).toBeVisible();
  expect(chunkRequests).toHaveLength(1);
});

test("Start on Boot enables the real autostart entry", async ({ page, open, harness }) => {
  scriptAroundSettings(harness);
  const entry = join(harness.envVars.XDG_CONFIG_HOME, "autostart", "com.orvane.launcher.desktop");
  await openSettings(page, open);
  const toggle = page.getByRole("switch", { name: "Start on Boot" });
  await expect(toggle).toBeEnabled();
  await expect(toggle).toHaveAttribute("aria-checked", "false");
  expect(existsSync(entry)).toBe(false);

  await toggle.click();
  const enabled = await harness.waitForCall("plugin:autostart|enable", {}, { answered: true });
  expect(enabled.answer).toEqual({ ok: null });
  await expect(toggle).toHaveAttribute("aria-checked", "true");
  expect(await invokeFromPage(page, "plugin:autostart|is_enabled")).toEqual({ ok: true });
  expect(readFileSync(entry, "utf8")).toContain("[Desktop Entry]");

  // Shown again, the view reads the entry back.
  await section(page, "About").click();
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Downloads" }).click();
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Settings" }).click();
  await expect(page.getByRole("switch", { name: "Start on Boot" })).toHaveAttribute("aria-checked", "true");
  await page.getByRole("switch", { name: "Start on Boot" }).click();
  await harness.waitForCall("plugin:autostart|disable", {}, { answered: true });
  await expect(page.getByRole("switch", { name: "Start on Boot" })).toHaveAttribute("aria-checked", "false");
  expect(existsSync(entry)).toBe(false);
});

test("the built dist/ holds the page's eleven files", async () => {
  const files = [
    ...readdirSync(distDir).filter((f) => f !== "assets"),
    ...readdirSync(join(distDir, "assets")).map((f) => `assets/${f}`),
  ].sort();
  const hash = "[\\w-]{8}";
  const table = [
    "index\\.html",
    `assets/figtree-[\\w-]+-${hash}\\.woff2`,
    `assets/hero-${hash}\\.webp`,
    `assets/index-${hash}\\.css`,
    `assets/index-${hash}\\.js`,
    `assets/jetbrains-mono-[\\w-]+-${hash}\\.woff2`,
    `assets/licenses-${hash}\\.js`,
    `assets/mark-purple-${hash}\\.svg`,
    `assets/mark-white-${hash}\\.svg`,
    `assets/wordmark-purple-${hash}\\.svg`,
    `assets/wordmark-white-${hash}\\.svg`,
  ];
  expect(files).toHaveLength(11);
  for (const pattern of table)
    expect(
      files.filter((f) => new RegExp(`^${pattern}$`).test(f)),
      pattern,
    ).toHaveLength(1);
  // The document loads the page script only; the chunk comes by import().
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  expect(html).not.toContain("licenses-");
});
