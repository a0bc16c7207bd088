// The views at the sizes users reach, on the real back end: the Packages view
// draws only the rows in sight of a large listing and searches it on the
// page; a long conversation keeps its place after each Load earlier and
// keeps only the rows in sight; a library's start checks no game that is not
// installed. Times are the scale bench's (bench/scale); these hold behaviour.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { emptyChat, scriptBoot } from "./boot";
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

test.describe("a long friends list", () => {
  test.use({ harnessOptions: {} });
  const count = 1000;

  test("only the friends in sight exist, the end of the column brings the last one, and the sections follow a move", async ({
    page: tab,
    open,
    harness,
  }) => {
    const name = (i: number) => `Friend ${String(i).padStart(4, "0")}`;
    const friend = (i: number, state: string): Json => ({
      user: { user_id: `f${i}`, username: `friend${i}`, display_name: name(i) },
      presence: { state },
    });
    scriptBoot(harness, [], { chat: false });
    for (const [op, data] of Object.entries(emptyChat))
      if (op !== "SocialFriendsPresence") harness.script("chat_request", { ok: data }, { match: { op } });
    harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    const everyone = Array.from({ length: count }, (_, i) => friend(i, "OFFLINE"));
    harness.script("chat_request", { ok: { social: { friendsPresence: everyone } } }, { match: { op: "SocialFriendsPresence" } });
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    await tab.getByRole("radio", { name: /^Friends/ }).click();
    const offline = tab.getByRole("region", { name: `Offline (${count})` });
    await expect(offline.getByText(name(0), { exact: true })).toBeVisible();
    const rows = () => tab.getByText(/^Friend \d{4}$/).count();
    expect(await rows()).toBeLessThan(100);

    const column = tab.getByRole("complementary", { name: "Messages" });
    await column.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect(offline.getByText(name(count - 1), { exact: true })).toBeInViewport();
    expect(await rows()).toBeLessThan(100);

    // Half of them come online while the end of the list is in sight: the
    // Offline section moves down by hundreds of rows, and the rows now in
    // sight are drawn without a scroll.
    harness.script(
      "chat_request",
      { ok: { social: { friendsPresence: everyone.map((f, i) => (i % 2 ? f : friend(i, "ONLINE"))) } } },
      { match: { op: "SocialFriendsPresence", variables: {} } },
    );
    await Promise.all(
      Array.from({ length: count / 2 }, (_, k) =>
        harness.emit("chat-event", { kind: "FRIEND_PRESENCE_CHANGED", user_id: `f${2 * k}`, state: "ONLINE" }),
      ),
    );
    await expect(tab.getByRole("region", { name: `Online (${count / 2})` })).toBeAttached();
    const friendInSight = () =>
      column.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return !!hit?.closest('button[data-tooltip^="Message "]');
      });
    await expect.poll(friendInSight).toBe(true);
    expect(await rows()).toBeLessThan(150);
  });
});

test.describe("a long list of conversations", () => {
  test.use({ harnessOptions: {} });
  const count = 2000;

  test("only the conversations in sight exist, and the end of the column brings the last one", async ({ page: tab, open, harness }) => {
    const name = (i: number) => `Pal ${String(i).padStart(4, "0")}`;
    const conversations = Array.from({ length: count }, (_, i) => ({
      id: `c${i}`,
      kind: "DIRECT",
      other_user: { user_id: `p${i}`, username: `pal${i}`, display_name: name(i) },
      unread_count: 0,
    }));
    scriptBoot(harness, [], { chat: false });
    for (const [op, data] of Object.entries(emptyChat))
      if (op !== "ChatConversations") harness.script("chat_request", { ok: data }, { match: { op } });
    harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script(
      "chat_request",
      { ok: { chat: { conversations: { items: conversations, page_info: { end_cursor: null, has_next_page: false } }, unreadTotal: 0 } } },
      { match: { op: "ChatConversations" } },
    );
    await open();
    await tab.getByRole("button", { name: /^Friends & Chat/ }).click();
    const list = tab.getByRole("list", { name: "Conversations" });
    await expect(list.getByText(name(0), { exact: true })).toBeVisible();
    const rows = () => list.getByRole("listitem").count();
    expect(await rows()).toBeLessThan(100);

    const column = tab.getByRole("complementary", { name: "Messages" });
    await column.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect(list.getByText(name(count - 1), { exact: true })).toBeInViewport();
    expect(await rows()).toBeLessThan(100);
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
