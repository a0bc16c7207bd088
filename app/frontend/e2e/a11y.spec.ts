// The main states of the built page, checked by axe-core at the two window
// sizes the launcher is used at: no critical, serious or moderate violation,
// the headings in order, every control's name holding its visible text, and no
// native tooltip.
import { AxeBuilder } from "@axe-core/playwright";
import { defaultSettings, scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";
import type { Harness, Json } from "./harness";
import { kpmPrefs } from "./kpmBoot";

const sizes = [
  { width: 1280, height: 720 },
  { width: 1024, height: 640 },
];

const vrId = "TolmekVr0Catalogue0Id";
const otherId = "night-harbor";
const emptyPage = (items: Json[]) => ({ items, page_info: { end_cursor: null, has_next_page: false } });

// A conversation long enough that its message list scrolls.
function scriptConversation(harness: Harness) {
  const op = (name: string, data: Json, variables: Record<string, Json> = {}) =>
    harness.script("chat_request", { ok: data }, { match: { op: name, variables } });
  const other = { user_id: "u7", username: "bo", display_name: "Bo" };
  const conversation = { id: "c1", kind: "DIRECT", other_user: other, unread_count: 0, last_read_seq: "40", viewer_can_send: true };
  op("ChatConversations", { chat: { conversations: emptyPage([conversation]), unreadTotal: 0 } });
  const messages = Array.from({ length: 40 }, (_, i) => ({
    id: `m${40 - i}`,
    conversation_id: "c1",
    seq: String(40 - i),
    author_user_id: i % 3 === 0 ? "u1" : "u7",
    author: i % 3 === 0 ? { user_id: "u1", display_name: "Ada" } : other,
    body: `message number ${40 - i}`,
    created_at: new Date(Date.UTC(2026, 11, 17, 9, 0, 40 - i)).toISOString(),
    emotes: [],
  }));
  op("ChatMessages", { chat: { messages: emptyPage(messages) } });
  op("ChatMarkRead", { chat: { markRead: { id: "c1", last_read_seq: "40", unread_count: 0 } } });
}

// Every critical, serious or moderate violation on the page as it is now,
// one line each.
async function violations(page: Page): Promise<string[]> {
  // The name check is one of axe's experimental rules: switched on here.
  const results = await new AxeBuilder({ page }).options({ rules: { "label-content-name-mismatch": { enabled: true } } }).analyze();
  const found = results.violations
    .filter((v) => v.impact === "critical" || v.impact === "serious" || v.impact === "moderate" || v.id === "heading-order")
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id}: ${n.target.join(" ")} - ${n.failureSummary?.split("\n")[1]?.trim() ?? ""}`));
  // A title would be drawn by the engine as a native tooltip, outside the page's control.
  const titled = await page
    .locator("[title]")
    .evaluateAll((els) => els.map((e) => `${e.tagName.toLowerCase()} "${e.getAttribute("title")}"`));
  return [...found, ...titled.map((t) => `native tooltip: ${t}`)];
}

function scriptSignedIn(harness: Harness) {
  scriptBoot(harness, [
    { id: vrId, display_name: "Tolmek", installed_version: "1.4.0" },
    { id: otherId, display_name: "Night Harbor", installed_version: null },
  ]);
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.4.0" } }, { match: { gameId: vrId } });
  harness.script(
    "check_for_updates",
    { ok: { kind: "available", installed_version: null, available_version: "2.0.0", download_size_bytes: 1048576 } },
    { match: { gameId: otherId } },
  );
  // The job runs for as long as the test.
  harness.script("install_updates", { ok: null }, { hold: true });
  scriptConversation(harness);
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [{ branch: "main", build_version: "1.4.0", description: "Stable", access: "" }] });
  harness.script("launch_profiles", { ok: [{ id: "desktop", name: "Desktop" }] });
  harness.script("get_selected_profile", { ok: "desktop" });
  harness.script("game_session_attached", { ok: false });
  harness.script("kpm_prefs", { ok: { ...kpmPrefs, setupComplete: false } });
  harness.script("kpm_unity", { ok: { hub: { installed: false, location: null, downloadUrl: "https://unity.example/hub" }, editors: [] } });
  harness.script("kpm_templates", { ok: { packages: [], definitions: [], warnings: [] } });
  harness.script("kpm_required_editor", { ok: null });
  harness.script("kpm_required_modules", { ok: [] });
  harness.script("accelerator_status", { err: "the Accelerator is not set up on this machine" });
  harness.script("get_session_channel", { ok: { enabled: false, address: null, error: null } });
  harness.script("steam_shortcut_status", { ok: {} });
}

const sidebar = (page: Page) => page.getByRole("navigation", { name: "Sidebar" });

const templatePackage = {
  name: "com.tolmek.template.avatar",
  displayName: "Tolmek avatar",
  description: "An avatar project with the Tolmek SDK",
  version: "1.0.0",
  versions: ["1.0.0"],
  origin: "official",
  repository: "http://127.0.0.1:9/index.json",
  repositoryName: "Orvane registry",
  publisher: "Orvane",
  unity: "6000.5.9f1",
  isTemplate: true,
  kpmType: "template",
  approved: true,
};
const filledTemplates = {
  packages: [templatePackage],
  definitions: [
    {
      id: "com.example.setup",
      path: "/tmp/orvane-e2e/kpm/templates/setup",
      definition: { kpmTemplate: 1, id: "com.example.setup", displayName: "My setup", base: templatePackage.name, kpmDependencies: {} },
      error: null,
    },
    { id: "com.example.broken", path: "/tmp/orvane-e2e/kpm/templates/broken", definition: null, error: "template.json: expected a value" },
  ],
  warnings: ["http://127.0.0.1:9/other.json: not reachable"],
};

test.describe("signed out", () => {
  for (const size of sizes)
    test(`the sign-in screen and its pending sign-in at ${size.width}x${size.height}`, async ({ page, open, harness }) => {
      await page.setViewportSize(size);
      // The menu holds the endpoint choices in developer mode.
      harness.script("get_settings", { ok: { ...defaultSettings, dev_mode: true } });
      scriptBoot(harness);
      harness.script("begin_login", { ok: { url: "http://127.0.0.1:9/v1/auth/login?state=s", opened: false } });
      harness.script("cancel_login", { ok: null });
      await open();
      await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
      // Every part of the screen in a landmark, too.
      const found: string[] = (await violations(page)).map((v) => `sign-in: ${v}`);
      await page.getByRole("button", { name: "Log in" }).click();
      await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
      found.push(...(await violations(page)).map((v) => `pending: ${v}`));
      await page.getByRole("button", { name: "Sign-in settings" }).click();
      found.push(...(await violations(page)).map((v) => `settings menu: ${v}`));
      expect(found).toEqual([]);
    });
});

test.describe("signed in", () => {
  test.use({ harnessOptions: { session: "ada" } });
  for (const size of sizes)
    test(`the main views at ${size.width}x${size.height}`, async ({ page, open, harness }) => {
      test.setTimeout(90_000);
      await page.setViewportSize(size);
      scriptSignedIn(harness);
      await open();
      await expect(page.getByTestId("main-button")).toHaveText("Launch");
      const found: string[] = [];
      const check = async (state: string) => found.push(...(await violations(page)).map((v) => `${state}: ${v}`));
      await check("game");
      await sidebar(page)
        .getByRole("button", { name: /^Night Harbor/ })
        .click();
      await page.getByTestId("main-button").click();
      await harness.emit("update-progress", { kind: "stage", stage: "Downloading", total_files: 2, total_bytes: 1000, total_chunks: 2 });
      await harness.emit("update-progress", { kind: "chunk", path: "a.pak", bytes: 250, bytes_done: 250, source: "downloaded" });
      await expect(page.getByTestId("main-button")).toHaveText(/^Installing…/);
      await check("game, installing");
      const views: [string, RegExp, () => Promise<void>][] = [
        ["downloads", /^Downloads/, () => expect(page.getByTestId("view-title")).toHaveText("Downloads")],
        ["chat", /^Friends & Chat/, () => expect(page.getByRole("complementary", { name: "Messages" })).toBeVisible()],
        ["invites", /^Invite friends/, () => expect(page.locator("main")).toHaveAttribute("data-view", "invites")],
        ["create", /^Create/, () => expect(page.getByRole("heading", { name: "Set up for creating" })).toBeVisible()],
        ["settings", /^Settings/, () => expect(page.getByTestId("view-title")).toHaveText("Settings")],
        ["profile", /^Profile/, () => expect(page.locator("main")).toHaveAttribute("data-view", "profile")],
      ];
      for (const [state, entry, shown] of views) {
        await sidebar(page).getByRole("button", { name: entry }).click();
        await shown();
        await check(state);
        if (state === "chat") {
          await page.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /Bo/ }).click();
          await expect(page.locator('[data-seq="40"]')).toBeAttached();
          await check("conversation");
        }
      }
      await sidebar(page)
        .getByRole("button", { name: /^Settings/ })
        .click();
      const tabs = page.getByRole("navigation", { name: "Settings sections" }).getByRole("button");
      for (const name of await tabs.allTextContents()) {
        await tabs.filter({ hasText: name }).click();
        await check(`settings ${name}`);
      }
      expect(found).toEqual([]);
    });
});

test.describe("signed in, more states", () => {
  test.use({ harnessOptions: { session: "ada" } });
  for (const size of sizes)
    test(`a failed install's toast in words, with Retry, at ${size.width}x${size.height}`, async ({ page, open, harness }) => {
      await page.setViewportSize(size);
      scriptSignedIn(harness);
      harness.script(
        "install_updates",
        { err: "fetch version manifest: Could not reach the launcher API: GET /v1/client/manifest: no data received for 30000 ms" },
        { match: { gameId: otherId } },
      );
      await open();
      await sidebar(page)
        .getByRole("button", { name: /^Night Harbor/ })
        .click();
      await page.getByTestId("main-button").click();
      const toast = page.getByRole("alert").filter({ hasText: "Install failed" });
      await expect(toast).toContainText(
        "Install failed: The Orvane service stopped answering. Check your internet connection, then try again.",
      );
      await expect(toast.getByRole("button", { name: "Retry" })).toBeVisible();
      expect(await violations(page)).toEqual([]);
    });
  for (const size of sizes)
    test(`Create's templates and Unity and the emote picker at ${size.width}x${size.height}`, async ({ page, open, harness }) => {
      test.setTimeout(90_000);
      await page.setViewportSize(size);
      scriptSignedIn(harness);
      harness.script("kpm_set_prefs", { ok: { ...kpmPrefs, setupComplete: true } });
      // Rows in every section, and emotes in every group of the picker; a
      // match of their own puts these before the empty answers above.
      harness.script("kpm_templates", { ok: filledTemplates }, { match: { refresh: false } });
      harness.script(
        "chat_request",
        {
          ok: {
            chat: {
              emotes: {
                personal: [{ id: "41", shortcode: "wave", download_url: null }],
                published: [{ id: "42", shortcode: "cheer", download_url: null }],
                groups: [
                  {
                    group_id: "g1",
                    group_name: "Night Harbor crew",
                    emotes: [{ shortcode: "boat", emote: { id: "43", shortcode: "boat", download_url: null } }],
                  },
                ],
              },
            },
          },
        },
        { match: { op: "ChatEmotes", variables: {} } },
      );
      await open();
      const found: string[] = [];
      const check = async (state: string) => found.push(...(await violations(page)).map((v) => `${state}: ${v}`));
      await sidebar(page)
        .getByRole("button", { name: /^Create/ })
        .click();
      await page.getByRole("button", { name: "Skip setup" }).click();
      const sections = page.getByRole("navigation", { name: "Create sections" });
      for (const name of ["Templates", "Unity"]) {
        await sections.getByRole("button", { name, exact: true }).click();
        await expect(sections.getByRole("button", { name, exact: true })).toHaveAttribute("aria-current", "page");
        if (name === "Templates") await expect(page.getByTestId("template-card")).toHaveCount(2);
        await check(`create ${name}`);
      }
      await sidebar(page)
        .getByRole("button", { name: /^Friends & Chat/ })
        .click();
      await page.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /Bo/ }).click();
      await page.getByRole("button", { name: /emote/i }).first().click();
      await expect(page.getByRole("dialog").first()).toBeVisible();
      await expect(page.getByRole("dialog", { name: "Emotes" }).getByRole("button", { name: ":boat:" })).toBeVisible();
      await check("emote picker");
      expect(found).toEqual([]);
    });
});
