// The views at the sizes users reach, on the real back end: the Packages view
// draws only the rows in sight of a large listing and searches it on the
// page; a long conversation keeps its place after each Load earlier and
// keeps only the rows in sight; a library's start checks no game that is not
// installed. Times are the scale bench's (bench/scale); these hold behaviour.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";
import type { Harness, Json } from "./harness";
import { kpmPrefs, scriptCreateBoot } from "./kpmBoot";
import { cacheListing, library, listingDocument, packageName, scriptHistory } from "./scaleData";

const registry = "http://127.0.0.1:9";
const kpmHome = mkdtempSync(join(tmpdir(), "orvane-e2e-kpm-"));
const packages = 1500;
cacheListing(kpmHome, registry, listingDocument(packages, 3));

test.describe("a large listing", () => {
  test.use({ harnessOptions: { session: "ada", env: { KPM_HOME: kpmHome, TOLMEK__KPM__REGISTRY_URL: registry }, real: ["kpm_browse"] } });

  test("only the rows in sight exist, scrolling brings the last one, and the search runs on the page", async ({ page, open, harness }) => {
    scriptCreateBoot(harness);
    harness.script("kpm_projects", { ok: { projectsDir: kpmPrefs.projectsDir, projects: [] } });
    harness.script("kpm_repositories", { ok: [] });
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    await page.getByRole("button", { name: "Packages", exact: true }).click();
    const rows = page.getByTestId("package");
    await expect(rows.first()).toContainText("Scale Package 0", { timeout: 30_000 });
    const drawn = await rows.count();
    expect(drawn).toBeGreaterThan(3);
    expect(drawn).toBeLessThan(60);

    const list = page.getByTestId("package-list");
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    // Display names sort as text: "Scale Package 999" is the last.
    await expect(rows.filter({ hasText: "Scale Package 999" })).toHaveCount(1);
    expect(await rows.count()).toBeLessThan(60);
    await expect(rows.filter({ hasText: "Scale Package 0" })).toHaveCount(0);

    const browses = harness.calls().filter((c) => c.cmd === "kpm_browse").length;
    await page.getByRole("textbox", { name: "Search packages" }).fill(packageName(1234));
    await expect(rows).toHaveCount(1);
    await expect(rows.first()).toContainText("Scale Package 1234");
    await page.getByRole("textbox", { name: "Search packages" }).fill("");
    await expect(rows.first()).toContainText("Scale Package 0");
    expect(harness.calls().filter((c) => c.cmd === "kpm_browse")).toHaveLength(browses);
  });
});

test.describe("a long conversation", () => {
  test.use({ harnessOptions: {} });
  const count = 600;

  function scriptConversation(harness: Harness) {
    scriptBoot(harness);
    harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script("game_session_attached", { ok: false });
    const conversation: Json = {
      id: "c1",
      kind: "DIRECT",
      other_user: { user_id: "u7", username: "bo" },
      unread_count: 0,
      last_read_seq: String(count),
      viewer_can_send: true,
    };
    const page = (items: Json[]) => ({ items, page_info: { end_cursor: null, has_next_page: false } });
    harness.script(
      "chat_request",
      { ok: { chat: { conversations: page([conversation]), unreadTotal: 0 } } },
      { match: { op: "ChatConversations", variables: {} } },
    );
    scriptHistory(harness, "c1", count);
  }

  test("each Load earlier keeps the message in sight where it was, and only the rows near the view exist", async ({
    page: tab,
    open,
    harness,
  }) => {
    scriptConversation(harness);
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    const area = tab.getByTestId("message-area");
    await expect(tab.locator(`[data-seq="${count}"]`)).toBeAttached();
    const earlier = tab.getByRole("button", { name: "Load earlier messages" });
    for (let first = count - 49; first > 1; first -= 50) {
      await area.evaluate((el) => (el.scrollTop = 0));
      const anchor = tab.locator(`[data-seq="${first}"]`);
      await expect(anchor).toBeAttached();
      const offset = () => anchor.evaluate((el) => Math.round(el.getBoundingClientRect().top));
      const before = await offset();
      await earlier.click();
      await expect(tab.locator(`[data-seq="${first - 1}"]`)).toBeAttached();
      await expect.poll(offset).toBe(before);
      expect(await tab.locator("[data-seq]").count()).toBeLessThan(80);
    }
    await expect(earlier).toHaveCount(0);
    await area.evaluate((el) => (el.scrollTop = 0));
    await expect(tab.locator('[data-seq="1"]')).toBeAttached();
  });
});

test.describe("a large library", () => {
  test.use({ harnessOptions: { session: "ada" } });

  test("the start checks the installed games and the one shown, and no other", async ({ page, open, harness }) => {
    const games = library(60, 10);
    scriptBoot(harness, games);
    harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } });
    await open();
    const installed = games.filter((g) => (g as { installed_version?: string }).installed_version).map((g) => (g as { id: string }).id);
    await expect
      .poll(
        () =>
          new Set(
            harness
              .calls()
              .filter((c) => c.cmd === "check_for_updates")
              .map((c) => c.args.gameId),
          ).size,
      )
      .toBeGreaterThanOrEqual(installed.length);
    await page.getByRole("button", { name: /^Downloads/ }).click();
    await expect(page.getByTestId("row-game-59")).toContainText("Not installed");
    const checked = new Set(
      harness
        .calls()
        .filter((c) => c.cmd === "check_for_updates")
        .map((c) => c.args.gameId as string),
    );
    for (const id of installed) expect(checked).toContain(id);
    // At most the game shown besides the installed ones.
    expect([...checked].filter((id) => !installed.includes(id)).length).toBeLessThanOrEqual(1);
  });
});
