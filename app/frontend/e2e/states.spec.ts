// Loading and failure states of the built page on the real back end, at the
// smallest window: a failure shows as itself (with Retry where the command
// can be repeated), never as an empty list, and a slow answer shows that it
// is on its way. Long labels stay inside their boxes.
import { scriptBoot } from "./boot";
import { kpmPrefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test, type Page } from "./fixtures";
import type { Harness, Json } from "./harness";

// The service is reached (it answers 503), so friends' presence is shown.
test.use({ harnessOptions: { session: "ada", busyService: true } });
test.beforeEach(({ page }) => page.setViewportSize({ width: 1024, height: 640 }));

const emptyPage = (items: Json[] = []) => ({ items, page_info: { end_cursor: null, has_next_page: false } });
const longName = "Bartholomew-Maximilian Featherstonehaugh-Wolfeschlegel";

function scriptChatView(harness: Harness) {
  scriptBoot(harness);
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("game_session_attached", { ok: false });
}

// Whether the box of `inner` lies within the box of `outer`, left to right.
async function expectWithin(inner: { x: number; width: number } | null, outer: { x: number; width: number } | null, what: string) {
  expect(inner && outer, what).toBeTruthy();
  expect(inner!.x, `${what}: left`).toBeGreaterThanOrEqual(outer!.x - 0.5);
  expect(inner!.x + inner!.width, `${what}: right`).toBeLessThanOrEqual(outer!.x + outer!.width + 0.5);
}

const openChat = (page: Page) => page.getByRole("button", { name: /^Friends & Chat/ }).click();

test("with no chat address configured at all, chat says it is not set up rather than unreachable", async ({ page, open, harness }) => {
  // The real back end answers chat_request: this launcher has no chat service.
  scriptBoot(harness, [], { chat: false });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("game_session_attached", { ok: false });
  harness.real("chat_request");
  await open();
  await openChat(page);
  const list = page.getByRole("complementary", { name: "Messages" });
  await expect(list.getByRole("alert")).toContainText("Chat is not set up for this launcher.");
  await expect(page.getByText("unreachable", { exact: false })).toHaveCount(0);
});

test("with the chat link down and its reads failing, the list shows the failure and Retry reads it again", async ({
  page,
  open,
  harness,
  shot,
}) => {
  // Before the boot's own answer, which would queue behind it.
  harness.script("chat_connection_status", { ok: { status: "disconnected", detail: "connection refused" } });
  scriptChatView(harness);
  harness.script(
    "chat_request",
    { err: { code: "UNAVAILABLE", reason: null, message: "POST /graphql: connection refused" } },
    { match: { op: "ChatConversations", variables: { filter: "ALL" } } },
  );
  await open();
  await openChat(page);
  await expect(page.getByText("Chat is offline. Reconnecting…", { exact: false })).toBeVisible();
  const list = page.getByRole("complementary", { name: "Messages" });
  await expect(list.getByRole("alert")).toContainText("Tolmek is unreachable. Check your connection.");
  await expect(list.getByText("No conversations yet", { exact: false })).toHaveCount(0);
  await shot("chat-failed-1024x640");

  harness.script(
    "chat_request",
    { ok: { chat: { conversations: emptyPage(), unreadTotal: 0 } } },
    { match: { op: "ChatConversations", variables: { filter: "ALL", first: 50 } } },
  );
  await list.getByRole("button", { name: "Retry" }).click();
  await expect(list.getByText("No conversations yet. Pick a friend to start one.")).toBeVisible();
});

test("a failed library read says so and Retry reads it again", async ({ page, open, harness, shot }) => {
  // Queued before the boot's own answer: the first read fails, the next one answers.
  harness.script("get_library", { err: "GET /v1/client/library: 503 Service Unavailable: " });
  scriptBoot(harness, [{ id: "night-harbor", display_name: "Night Harbor", installed_version: null }]);
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  await open();
  await expect(page.getByText("Couldn't load your library.")).toBeVisible();
  await expect(page.getByText("GET /v1/client/library: 503 Service Unavailable:")).toBeVisible();
  await expect(page.getByText("No games in your library yet.")).toHaveCount(0);
  await shot("library-failed-1024x640");
  await page.getByRole("button", { name: "Retry" }).click();
  await expect(page.getByRole("heading", { name: "Night Harbor", level: 2 })).toBeVisible();
});

test("a slow project list shows that it is being read", async ({ page, open, harness, shot }) => {
  scriptCreateBoot(harness);
  harness.script("kpm_unity", { err: "later" });
  harness.script("accelerator_status", { err: "later" });
  harness.script("kpm_projects", { ok: { projectsDir: kpmPrefs.projectsDir, projects: [] } }, { hold: true });
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  await expect(page.getByRole("status").filter({ hasText: "Reading your projects…" })).toBeVisible();
  await shot("projects-loading-1024x640");
  harness.release("kpm_projects");
  await expect(page.getByText("No projects yet")).toBeVisible();
  await expect(page.getByText("Reading your projects…")).toHaveCount(0);
});

test("a held session check shows what the start-up waits for", async ({ page, open, harness, shot }) => {
  scriptBoot(harness);
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } }, { hold: true });
  await open();
  const status = page.getByRole("status").filter({ hasText: "Loading…" });
  await expect(status).toContainText("Checking your sign-in…");
  await shot("boot-session-held-1024x640");
  harness.release("current_session");
  await expect(page.getByTestId("view-title")).toHaveText("Library");
});

test("a friend's long Join label and a pictureless emote's code stay in their boxes", async ({ page, open, harness, shot }) => {
  scriptChatView(harness);
  const op = (name: string, data: Json, variables: Record<string, Json> = {}) =>
    harness.script("chat_request", { ok: data }, { match: { op: name, variables } });
  const friend = { user_id: "u7", display_name: longName, username: "bart" };
  op("SocialFriendsPresence", {
    social: {
      friendsPresence: [{ user: friend, presence: { state: "IN_INSTANCE", place_name: "Harbour", joinable: true, instance_id: "i1" } }],
    },
  });
  op("ChatConversations", {
    chat: {
      conversations: emptyPage([
        { id: "c1", kind: "DIRECT", other_user: friend, unread_count: 0, last_read_seq: "0", viewer_can_send: true },
      ]),
      unreadTotal: 0,
    },
  });
  op("ChatMessages", { chat: { messages: { items: [], page_info: { end_cursor: null, has_next_page: false } } } });
  op("ChatEmotes", {
    chat: {
      emotes: {
        personal: [
          { id: "41", shortcode: "extraordinarily_long_emote_code", download_url: null },
          { id: "42", shortcode: "wave", download_url: null },
        ],
        published: [],
        groups: [],
      },
    },
  });
  await open();
  await openChat(page);
  const list = page.getByRole("complementary", { name: "Messages" });
  await list.getByRole("radio", { name: /^Friends/ }).click();
  const join = list.getByRole("button", { name: `Join ${longName} in Tolmek` });
  await expect(join).toBeVisible();
  await expectWithin(await join.boundingBox(), await list.boundingBox(), "Join button");
  expect(await list.evaluate((el) => el.scrollWidth <= el.clientWidth), "the column does not grow sideways").toBe(true);
  await shot("friends-join-1024x640");

  await list.getByRole("radio", { name: /^Chats/ }).click();
  await list
    .getByRole("button", { name: new RegExp(longName.slice(0, 12)) })
    .first()
    .click();
  await page.getByRole("button", { name: "Insert an emote" }).click();
  const picker = page.getByRole("dialog", { name: "Emotes" });
  const long = picker.getByRole("button", { name: ":extraordinarily_long_emote_code:" });
  const code = long.getByText(":extraordinarily_long_emote_code:");
  await expectWithin(await code.boundingBox(), await long.boundingBox(), "emote code");
  await shot("emote-picker-1024x640");
});
