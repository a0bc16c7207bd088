// The scale bench: the page and the real back end at the sizes users reach
// (5,000 packages of 20 versions, 10,000 messages, 300 games, 1,000 friends
// coming online at once, a burst of 500 messages), printing per
// view the time to first rows, the longest task, the keystroke latency p95,
// the heap and the back end's command times. Figures only: nothing here
// passes or fails on a time. Run through bench/scale/run.
import { appendFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { emptyChat, scriptBoot } from "../e2e/boot";
import { test, type Page } from "../e2e/fixtures";
import type { Harness, Json } from "../e2e/harness";
import { kpmPrefs, scriptCreateBoot } from "../e2e/kpmBoot";
import { cacheListing, library, listingDocument, message, scriptHistory } from "../e2e/scaleData";

const num = (name: string, fallback: number) => Number(process.env[name] ?? fallback);
const sizes = {
  packages: num("SCALE_PACKAGES", 5000),
  versions: num("SCALE_VERSIONS", 20),
  messages: num("SCALE_MESSAGES", 10000),
  games: num("SCALE_GAMES", 300),
  friends: num("SCALE_FRIENDS", 1000),
  burst: num("SCALE_BURST", 500),
  installedEvery: num("SCALE_INSTALLED_EVERY", 10),
  // How long the conversation may spend on Load earlier before it stops.
  earlierBudgetMs: num("SCALE_EARLIER_BUDGET_S", 300) * 1000,
};
const out = process.env.SCALE_OUT;

function report(line: string) {
  console.log(line);
  if (out) appendFileSync(out, line + "\n");
}
const ms = (v: number) => `${Math.round(v)} ms`;
const mb = (v: number) => `${(v / 1048576).toFixed(1)} MB`;
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? NaN;
const p95 = (v: number[]) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.ceil(v.length * 0.95) - 1)] ?? NaN;

// Long tasks and keystroke latency, measured in the page.
const probe = () => {
  const w = window as unknown as { __scale: { tasks: number[]; keys: number[] } };
  w.__scale = { tasks: [], keys: [] };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.__scale.tasks.push(e.duration);
  }).observe({ type: "longtask", buffered: true });
  // From the key's event to the frame after it was handled.
  addEventListener(
    "keydown",
    (e) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => w.__scale.keys.push(performance.now() - start)));
    },
    true,
  );
};
async function take(page: Page): Promise<{ tasks: number[]; keys: number[] }> {
  return page.evaluate(() => {
    const w = window as unknown as { __scale: { tasks: number[]; keys: number[] } };
    const got = w.__scale;
    w.__scale = { tasks: [], keys: [] };
    return got;
  });
}
const longest = (tasks: number[]) => (tasks.length ? Math.max(...tasks) : 0);
async function heap(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  await cdp.detach();
  return usedSize;
}
const nodes = (page: Page) => page.evaluate(() => document.getElementsByTagName("*").length);
const quantile = (v: number[], q: number) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.ceil(v.length * q) - 1)] ?? NaN;
const frame = (page: Page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok))));

async function timed(harness: Harness, cmd: string, args: Record<string, Json> = {}): Promise<number> {
  const t = performance.now();
  await harness.command(cmd, args);
  return performance.now() - t;
}

const registry = "http://127.0.0.1:9";
const kpmHome = mkdtempSync(join(tmpdir(), "orvane-scale-kpm-"));
const listingBytes = cacheListing(kpmHome, registry, listingDocument(sizes.packages, sizes.versions));

test.describe("packages", () => {
  test.use({
    harnessOptions: {
      session: "ada",
      env: { KPM_HOME: kpmHome, TOLMEK__KPM__REGISTRY_URL: registry },
      real: ["kpm_browse", "kpm_repositories", "kpm_templates", "kpm_required_editor", "kpm_projects"],
    },
  });

  test(`Packages view, ${sizes.packages} packages x ${sizes.versions} versions`, async ({ page, open, harness }) => {
    scriptCreateBoot(harness);
    await page.addInitScript(probe);
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    await page.getByRole("button", { name: "Projects", exact: true }).waitFor();
    await take(page);
    const rows = page.getByTestId("package");
    const t0 = performance.now();
    await page.getByRole("button", { name: "Packages", exact: true }).click();
    await rows.first().waitFor({ timeout: 120_000 });
    const firstRows = performance.now() - t0;
    await frame(page);
    const open_ = await take(page);

    const field = page.getByRole("textbox", { name: "Search packages" });
    await field.click();
    for (const ch of "package 4321") {
      await page.keyboard.type(ch);
      await page.waitForTimeout(120);
    }
    await page.waitForTimeout(600);
    const typing = await take(page);
    await field.fill("");
    // The whole list again, however it gets there.
    await rows.nth(5).waitFor({ timeout: 120_000 });
    await frame(page);
    await take(page);

    // Down the list in steps, a frame each.
    await page.evaluate(async () => {
      let el: HTMLElement | null = document.querySelector('[data-testid="package"]');
      while (el && !(el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY))) el = el.parentElement;
      const scroller = el ?? document.scrollingElement!;
      for (let i = 0; i < 40; i++) {
        scroller.scrollTop += 1500;
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      }
    });
    const scrolling = await take(page);
    // Opened again: the listing is read already.
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    await rows.first().waitFor({ state: "detached", timeout: 120_000 });
    const t1 = performance.now();
    await page.getByRole("button", { name: "Packages", exact: true }).click();
    await rows.first().waitFor({ timeout: 120_000 });
    const againRows = performance.now() - t1;
    report(`== Packages view (${sizes.packages} x ${sizes.versions}, cache file ${mb(listingBytes)})`);
    report(`first rows          ${ms(firstRows)} (opened again: ${ms(againRows)})`);
    report(
      `longest task        open ${ms(longest(open_.tasks))}, search ${ms(longest(typing.tasks))}, scroll ${ms(longest(scrolling.tasks))}`,
    );
    report(`keystroke p95       ${ms(p95(typing.keys))} (max ${ms(Math.max(...typing.keys))}, ${typing.keys.length} keys)`);
    report(`DOM nodes           ${await nodes(page)}`);
    report(`JS heap             ${mb(await heap(page))}`);

    // The back end alone: the listing commands from the cache, and Projects
    // alone and beside a burst of them.
    const browse = [];
    for (let i = 0; i < 3; i++) browse.push(await timed(harness, "kpm_browse", { repository: null, search: "", refresh: false }));
    const others: Record<string, number> = {};
    for (const [cmd, args] of [
      ["kpm_repositories", { refresh: false }],
      ["kpm_templates", { refresh: false }],
      ["kpm_required_editor", { template: "com.scale.package00001" }],
    ] as [string, Record<string, Json>][])
      others[cmd] = await timed(harness, cmd, args);
    const alone = [];
    for (let i = 0; i < 3; i++) alone.push(await timed(harness, "kpm_projects"));
    const beside = [];
    for (let i = 0; i < 3; i++) {
      const burst = [
        harness.command("kpm_browse", { repository: null, search: "", refresh: false }),
        harness.command("kpm_repositories", { refresh: false }),
        harness.command("kpm_templates", { refresh: false }),
        harness.command("kpm_required_editor", { template: "com.scale.package00001" }),
      ];
      beside.push(await timed(harness, "kpm_projects"));
      await Promise.all(burst);
    }
    report(`== Back end (the package manager's commands, listing from the cache)`);
    report(`kpm_browse          ${browse.map(ms).join(", ")} (median ${ms(median(browse))})`);
    report(
      `others              ${Object.entries(others)
        .map(([c, t]) => `${c} ${ms(t)}`)
        .join(", ")}`,
    );
    report(
      `kpm_projects        alone ${ms(median(alone))}, beside four listing commands ${ms(median(beside))} (${beside.map(ms).join(", ")})`,
    );
  });
});

test.describe("conversation", () => {
  test.use({ harnessOptions: {} });

  test(`conversation, ${sizes.messages} messages`, async ({ page, open, harness }) => {
    test.setTimeout(0);
    scriptBoot(harness);
    harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script("game_session_attached", { ok: false });
    const conversation: Json = {
      id: "c1",
      kind: "DIRECT",
      other_user: { user_id: "u7", username: "bo" },
      unread_count: 0,
      last_read_seq: String(sizes.messages),
      viewer_can_send: true,
    };
    const listPage = { items: [conversation], page_info: { end_cursor: null, has_next_page: false } };
    harness.script(
      "chat_request",
      { ok: { chat: { conversations: listPage, unreadTotal: 0 } } },
      { match: { op: "ChatConversations", variables: {} } },
    );
    scriptHistory(harness, "c1", sizes.messages);
    await page.addInitScript(probe);
    await open();
    await page.getByRole("button", { name: /^Friends & Chat/ }).click();
    await take(page);
    const t0 = performance.now();
    await page.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    await page.locator(`[data-seq="${sizes.messages}"]`).waitFor({ state: "attached", timeout: 120_000 });
    const firstRows = performance.now() - t0;
    await take(page);

    const area = page.getByTestId("message-area");
    const earlier = page.getByRole("button", { name: "Load earlier messages" });
    const clicks: { held: number; ms: number }[] = [];
    let longestTask = 0;
    const started = performance.now();
    for (let first = sizes.messages - 49; first > 1 && performance.now() - started < sizes.earlierBudgetMs; first -= 50) {
      await area.evaluate((el) => (el.scrollTop = 0));
      await frame(page);
      // Timed inside the page, from the click to the frame that shows the
      // new page's oldest row: Playwright's own round trips are not the page's.
      const took = await earlier.evaluate(
        (button, seq) =>
          new Promise<number>((done) => {
            const t = performance.now();
            const shown = () => {
              if (!document.querySelector(`[data-seq="${seq}"]`)) return false;
              requestAnimationFrame(() => done(performance.now() - t));
              return true;
            };
            const watch = new MutationObserver(() => shown() && watch.disconnect());
            watch.observe(document.body, { childList: true, subtree: true });
            (button as HTMLButtonElement).click();
          }),
        first - 1,
      );
      clicks.push({ held: sizes.messages - first + 51, ms: took });
      longestTask = Math.max(longestTask, longest((await take(page)).tasks));
    }
    const at = (held: number) => {
      const near = clicks.filter((c) => c.held >= held * 0.9 && c.held <= held * 1.1);
      return near.length ? `${ms(median(near.map((c) => c.ms)))} at ${held}` : null;
    };
    const reached = clicks.at(-1)?.held ?? 50;
    report(`== Conversation (${sizes.messages} messages, pages of 50)`);
    report(`first rows          ${ms(firstRows)}`);
    report(
      `Load earlier        ${[100, 1000, 4000, 10000].map(at).filter(Boolean).join(", ")}; reached ${reached} messages in ${clicks.length} clicks, ${ms(performance.now() - started)}`,
    );
    report(`longest task        ${ms(longestTask)} (over all the clicks)`);
    report(`DOM nodes           ${await nodes(page)}`);
    report(`JS heap             ${mb(await heap(page))}`);
  });
});

test.describe("library", () => {
  test.use({ harnessOptions: { session: "ada" } });

  test(`library, ${sizes.games} games`, async ({ page, open, harness }) => {
    const games = library(sizes.games, sizes.installedEvery);
    scriptBoot(harness, games);
    harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } });
    await page.addInitScript(probe);
    const t0 = performance.now();
    await open();
    await page.getByRole("button", { name: /^Downloads/ }).click();
    await page.getByTestId(`row-game-${sizes.games - 1}`).waitFor({ timeout: 120_000 });
    const firstRows = performance.now() - t0;
    // The start's checks: counted once none came for two seconds.
    const checks = () => harness.calls().filter((c) => c.cmd === "check_for_updates").length;
    let seen = -1;
    while (seen !== checks()) {
      seen = checks();
      await page.waitForTimeout(2000);
    }
    const installed = games.filter((g) => (g as { installed_version?: string }).installed_version).length;
    report(`== Library (${sizes.games} games, ${installed} installed)`);
    report(`Downloads rows      ${ms(firstRows)} from the start`);
    report(`longest task        ${ms(longest((await take(page)).tasks))}`);
    report(`start's checks      ${seen} check_for_updates (each one manifest request)`);
    report(`JS heap             ${mb(await heap(page))}`);
  });
});

// When (Date.now(), in the page) `css` first matches an element whose text
// is `text` (any text when null): watched from the call on, a mutation at a time.
function whenShown(page: Page, css: string, text: string | null): Promise<number> {
  return page.evaluate(
    ([css, text]) =>
      new Promise<number>((done) => {
        const found = () => [...document.querySelectorAll(css!)].some((el) => text === null || el.textContent === text);
        if (found()) return done(Date.now());
        const watch = new MutationObserver(() => {
          if (!found()) return;
          watch.disconnect();
          done(Date.now());
        });
        watch.observe(document.body, { childList: true, subtree: true, characterData: true });
      }),
    [css, text] as const,
  );
}

// Events of a realtime burst as the back end emits them: all sent at once,
// while a keystroke goes into `field` every 120 ms until `shown` (the
// burst's last state on screen) has come, for two seconds at least.
// Returns when (Date.now()) the last event had reached the page's listeners.
async function burst(
  page: Page,
  harness: Harness,
  payloads: Json[],
  field: ReturnType<Page["getByRole"]>,
  shown: Promise<number>,
): Promise<number> {
  await field.click();
  let typing = true;
  void shown.finally(() => (typing = false));
  const keys = (async () => {
    // At least two seconds of keys, to have a few during the burst.
    for (let i = 0; typing || i < 16; i++) {
      await page.keyboard.type("abcdefgh"[i % 8]);
      await page.waitForTimeout(120);
    }
  })();
  const sent = await Promise.all(payloads.map((p) => harness.emit("chat-event", p).then(() => Date.now())));
  await shown;
  await keys;
  return Math.max(...sent);
}
const chatOps = (harness: Harness, from: number) => {
  const counts: Record<string, number> = {};
  for (const c of harness.calls().slice(from))
    if (c.cmd === "chat_request") counts[String(c.args.op)] = (counts[String(c.args.op)] ?? 0) + 1;
  return Object.entries(counts)
    .map(([op, n]) => `${op} ${n}`)
    .join(", ");
};
// Signed in with an empty chat service but for the operations in `chat`:
// the harness answers a repeated script's answers in turn, so each is
// scripted once, and a later change goes in as a newer, wider match.
function scriptSignedIn(harness: Harness, chat: Record<string, Json>): void {
  scriptBoot(harness, [], { chat: false });
  for (const [op, data] of Object.entries({ ...emptyChat, ...chat })) harness.script("chat_request", { ok: data }, { match: { op } });
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("game_session_attached", { ok: false });
}

// The social scene: `friends` friends, all offline, and one conversation of
// 50 messages with Bo; then every friend comes online and/or `burst`
// messages arrive, all at once, while keys go into the Add friend field (or
// the composer when a conversation is open).
async function socialBurst(page: Page, open: () => Promise<void>, harness: Harness, what: { online: boolean; messages: boolean }) {
  const friend = (i: number, state: string): Json => ({
    user: { user_id: `f${i}`, username: `friend${String(i).padStart(4, "0")}`, display_name: `Friend ${i}` },
    presence: { state },
  });
  const everyone = (state: string) => ({ social: { friendsPresence: Array.from({ length: sizes.friends }, (_, i) => friend(i, state)) } });
  const conversation: Json = {
    id: "c1",
    kind: "DIRECT",
    other_user: { user_id: "u7", username: "bo" },
    unread_count: 0,
    last_read_seq: "50",
    viewer_can_send: true,
  };
  const listPage = { items: [conversation], page_info: { end_cursor: null, has_next_page: false } };
  scriptSignedIn(harness, {
    SocialFriendsPresence: everyone("OFFLINE"),
    ChatConversations: { chat: { conversations: listPage, unreadTotal: 0 } },
    ChatConversation: { chat: { conversation } },
    ChatUnreadTotal: { chat: { unreadTotal: 0 } },
    ChatMarkRead: { chat: { markRead: { last_read_seq: "50", unread_count: 0 } } },
    ChatSetTyping: { chat: { setTyping: true } },
  });
  scriptHistory(harness, "c1", 50);
  await page.addInitScript(probe);
  await open();
  await page.getByRole("button", { name: /^Friends & Chat/ }).click();
  if (what.messages) {
    await page.getByRole("complementary", { name: "Messages" }).getByRole("button", { name: /bo/ }).click();
    await page.locator('[data-seq="50"]').waitFor({ state: "attached", timeout: 120_000 });
  }
  await page.getByRole("radio", { name: /^Friends/ }).click();
  await page.getByRole("button", { name: `Offline (${sizes.friends})` }).waitFor({ timeout: 120_000 });
  if (!what.messages) await page.getByRole("button", { name: "Add", exact: true }).click();
  const field = what.messages ? page.getByRole("combobox", { name: /^Message / }) : page.getByRole("textbox", { name: "Tolmek username" });
  await frame(page);
  await take(page);
  const heapBefore = await heap(page);

  // From now on the service says everyone is online.
  harness.script("chat_request", { ok: everyone("ONLINE") }, { match: { op: "SocialFriendsPresence", variables: {} } });
  harness.script("chat_request", { ok: { social: { friendPresence: { state: "ONLINE" } } } }, { match: { op: "SocialFriendPresence" } });
  const presence = what.online
    ? Array.from({ length: sizes.friends }, (_, i): Json => ({ kind: "FRIEND_PRESENCE_CHANGED", user_id: `f${i}`, state: "ONLINE" }))
    : [];
  const messages = what.messages
    ? Array.from({ length: sizes.burst }, (_, i): Json => {
        const m = message("c1", 51 + i) as Record<string, Json>;
        const { id, seq, author, body, created_at } = m;
        return {
          kind: "CHAT_MESSAGE_CREATED",
          conversation_id: "c1",
          seq,
          message_id: id,
          author,
          body,
          complete: true,
          mention_user_ids: [],
          created_at,
          emotes: [],
        };
      })
    : [];
  // Two presence changes to a message, in the order they come.
  const events: Json[] = [];
  for (let p = 0, m = 0; p < presence.length || m < messages.length;) {
    if (p < presence.length) events.push(presence[p++]);
    if (p < presence.length) events.push(presence[p++]);
    if (m < messages.length) events.push(messages[m++]);
  }
  const onlineShown = what.online ? whenShown(page, "section button", `Online (${sizes.friends})`) : Promise.resolve(0);
  const newestShown = what.messages ? whenShown(page, `[data-seq="${50 + sizes.burst}"]`, null) : Promise.resolve(0);
  const calls = harness.calls().length;
  const t0 = Date.now();
  const last = await burst(
    page,
    harness,
    events,
    field,
    Promise.all([onlineShown, newestShown]).then(() => 0),
  );
  await frame(page);
  const got = await take(page);
  report(`events delivered    ${events.length} in ${ms(last - t0)}`);
  if (what.online) report(`all shown online    ${ms((await onlineShown) - last)} after the last event was delivered`);
  if (what.messages) report(`newest shown        ${ms((await newestShown) - last)} after its event was delivered`);
  report(`longest task        ${ms(longest(got.tasks))} (${got.tasks.length} tasks over 50 ms)`);
  report(
    `keystroke           p50 ${ms(quantile(got.keys, 0.5))}, p95 ${ms(quantile(got.keys, 0.95))} (max ${ms(Math.max(...got.keys))}, ${got.keys.length} keys)`,
  );
  report(`requests            ${chatOps(harness, calls)}`);
  report(`DOM nodes           ${await nodes(page)}`);
  report(`JS heap             ${mb(heapBefore)} before, ${mb(await heap(page))} after`);
}

test.describe("social", () => {
  test.use({ harnessOptions: {} });

  test(`${sizes.friends} friends coming online at once`, async ({ page, open, harness }) => {
    test.setTimeout(0);
    report(`== Friends (${sizes.friends} friends coming online at once, the friends tab in sight)`);
    await socialBurst(page, open, harness, { online: true, messages: false });
  });

  test(`a burst of ${sizes.burst} messages in the open conversation`, async ({ page, open, harness }) => {
    test.setTimeout(0);
    report(`== Message burst (${sizes.burst} messages into an open conversation of 50, ${sizes.friends} friends in the tab beside it)`);
    await socialBurst(page, open, harness, { online: false, messages: true });
  });

  test(`both at once`, async ({ page, open, harness }) => {
    test.setTimeout(0);
    report(`== Both (${sizes.friends} friends coming online and ${sizes.burst} messages, interleaved)`);
    await socialBurst(page, open, harness, { online: true, messages: true });
  });
});
