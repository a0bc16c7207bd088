// The open conversation's layout on the real back end, the chat service's
// answers scripted: a message and names of 10,000 characters wrap or are
// cut and never scroll the list sideways, and the newest message stays in
// sight as the window shrinks and grows while the reader is at the bottom.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";
import type { Harness, Json } from "./harness";
import { drawnText, overlaps, sidewaysScrollers } from "./layoutProbes";

const LENGTH = 10_000;
const unbroken = (stem: string) => stem.repeat(Math.ceil(LENGTH / stem.length)).slice(0, LENGTH);
const peerName = unbroken("Bo");
const longBody = unbroken("word");

const at = (seq: number) => new Date(Date.UTC(2026, 11, 17, 9, 0, seq)).toISOString();
const msg = (seq: number, o: { author?: string; body?: string } = {}) => {
  const author = o.author ?? (seq % 3 === 0 ? "u1" : "u7");
  return {
    id: `m${seq}`,
    conversation_id: "c1",
    seq: String(seq),
    author_user_id: author,
    author: { user_id: author, display_name: author === "u1" ? "Ada" : peerName },
    body: o.body ?? `message number ${seq}`,
    // Minutes apart, so every message shows its author.
    created_at: at(seq * 600),
    emotes: [],
  };
};

function scriptConversation(harness: Harness, messages: Json[]) {
  scriptBoot(harness);
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("game_session_attached", { ok: false });
  const op = (name: string, data: Json, variables: Record<string, Json> = {}) =>
    harness.script("chat_request", { ok: data }, { match: { op: name, variables } });
  const conversation = {
    id: "c1",
    kind: "DIRECT",
    other_user: { user_id: "u7", username: "bo", display_name: peerName },
    unread_count: 0,
    last_read_seq: "100",
    viewer_can_send: true,
  };
  op("ChatConversations", {
    chat: { conversations: { items: [conversation], page_info: { end_cursor: null, has_next_page: false } }, unreadTotal: 0 },
  });
  op("ChatMessages", { chat: { messages: { items: messages, page_info: { end_cursor: null, has_next_page: false } } } });
  op("ChatMarkRead", { chat: { markRead: { id: "c1", last_read_seq: "100", unread_count: 0 } } });
}

async function openConversation(page: Page) {
  await page.getByRole("button", { name: /^Friends & Chat/ }).click();
  await page.getByRole("complementary", { name: "Messages" }).getByRole("button").filter({ hasText: "BoBo" }).first().click();
  await expect(page.getByTestId("message-area")).toBeVisible();
}

test.use({ harnessOptions: {} });

test("a message, an author and a peer of 10,000 characters wrap or are cut, and nothing scrolls sideways", async ({
  page,
  open,
  harness,
  shot,
}) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  // Newest first, as the service sends them.
  scriptConversation(harness, [msg(3, { author: "u7" }), msg(2, { author: "u1" }), msg(1, { author: "u7", body: longBody })]);
  await open();
  await openConversation(page);
  const area = page.getByTestId("message-area");
  const areaBox = (await area.boundingBox())!;

  // The author's name ends before the message's time, whole in its tooltip.
  const row = page.locator('[data-seq="3"]');
  await expect(row).toBeVisible();
  const name = await drawnText(row, peerName);
  expect(name.whole).toBe(true);
  expect(name.right, "the name ends inside the list").toBeLessThanOrEqual(areaBox.x + areaBox.width);
  expect(name.bottom - name.top, "the name is one line").toBeLessThanOrEqual(30);
  expect(overlaps(name, (await row.locator("time").boundingBox())!), "the name runs under the time").toBe(false);
  expect(name.tooltip).toBe(peerName);

  expect(await sidewaysScrollers(page)).toEqual([]);

  // The long body, once drawn at the top, wraps inside the list.
  await expect
    .poll(async () => {
      await area.evaluate((el) => (el.scrollTop = 0));
      return page.locator('[data-seq="1"]').count();
    })
    .toBe(1);
  await expect(page.locator('[data-seq="1"]')).toContainText("wordword");
  const body = (await page
    .locator('[data-seq="1"]')
    .getByText(/^(word)+$/)
    .boundingBox())!;
  expect(body.x + body.width).toBeLessThanOrEqual(areaBox.x + areaBox.width);
  expect(await sidewaysScrollers(page)).toEqual([]);

  // The header's title is cut before its buttons.
  const header = page.locator("header").filter({ has: page.getByRole("button", { name: "Pin conversation" }) });
  const title = await drawnText(header, peerName);
  expect(title.whole).toBe(true);
  expect(overlaps(title, (await header.getByRole("button", { name: "Pin conversation" }).boundingBox())!)).toBe(false);
  // So is the conversation's row in the list.
  const listed = page.getByRole("complementary", { name: "Messages" });
  const rowName = await drawnText(listed, peerName);
  expect(rowName.right).toBeLessThanOrEqual((await listed.boundingBox())!.x + (await listed.boundingBox())!.width);
  expect(rowName.tooltip).toBe(peerName);
  await shot("chat-long-names-1280x720");
});

test.describe("the newest message", () => {
  const history = Array.from({ length: 50 }, (_, i) => msg(100 - i));

  // Whether the newest message lies wholly inside the list's view.
  const newestInSight = (page: Page) =>
    page.evaluate(() => {
      const area = document.querySelector('[data-testid="message-area"]')!.getBoundingClientRect();
      const row = document.querySelector('[data-seq="100"]')?.getBoundingClientRect();
      return !!row && row.top >= area.top - 1 && row.bottom <= area.bottom + 1;
    });

  test("stays in sight as the window shrinks, grows and shrinks again while the reader is at the bottom", async ({
    page,
    open,
    harness,
  }) => {
    await page.setViewportSize({ width: 1280, height: 900 });
    scriptConversation(harness, history);
    await open();
    await openConversation(page);
    await expect.poll(() => newestInSight(page)).toBe(true);
    for (const height of [720, 560, 900, 600, 720]) {
      await page.setViewportSize({ width: 1280, height });
      await expect.poll(() => newestInSight(page), `at a height of ${height}`).toBe(true);
    }
  });

  test("a reader who scrolled up keeps the message they read as the window shrinks", async ({ page, open, harness }) => {
    await page.setViewportSize({ width: 1280, height: 900 });
    scriptConversation(harness, history);
    await open();
    await openConversation(page);
    const area = page.getByTestId("message-area");
    await expect.poll(() => newestInSight(page)).toBe(true);
    await area.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    // The message at the view's top edge, once the list has drawn the rows there.
    const atTop = () =>
      page.evaluate(() => {
        const top = document.querySelector('[data-testid="message-area"]')!.getBoundingClientRect().top;
        const row = [...document.querySelectorAll("[data-seq]")].find((r) => {
          // The row's holder, whose box takes in the row's margin.
          const box = r.parentElement!.getBoundingClientRect();
          return box.top <= top + 1 && box.bottom > top + 1;
        });
        return row?.getAttribute("data-seq") ?? null;
      });
    await expect.poll(atTop).not.toBeNull();
    const reading = (await atTop())!;
    await page.setViewportSize({ width: 1280, height: 600 });
    await expect(page.locator(`[data-seq="${reading}"]`)).toBeInViewport();
    expect(await newestInSight(page)).toBe(false);
  });
});
