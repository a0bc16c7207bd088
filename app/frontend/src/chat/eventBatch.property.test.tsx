// @vitest-environment jsdom
// Whatever presence changes and messages arrive, in whatever batches and
// with answers held back however long, the settled store shows what a read
// per event would have left: every friend and conversation an event named
// as the service has it last, the others as first loaded, and the unread
// total the service's; the subscribers saw every event once, in order.
import { act, cleanup } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, settle } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";
import { renderInLauncher } from "../test/renderInLauncher";
import { ChatProvider, useChat, type ChatValue } from "./ChatProvider";
import type { ChatEvent, Conversation, Friend } from "./chatTypes";
import { EVENT_BATCH_MS } from "./eventBatch";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const FRIENDS = 5;
const states = ["ONLINE", "OFFLINE", "IN_LAUNCHER", "IN_INSTANCE"];
const conversationIds = ["c1", "c2", "c3"];

type Step =
  | { kind: "presence"; friend: number; state: string }
  | { kind: "message"; conversation: string }
  | { kind: "wait"; ms: number }
  | { kind: "hold" }
  | { kind: "release" };

const step: fc.Arbitrary<Step> = fc.oneof(
  {
    weight: 4,
    arbitrary: fc.record({ kind: fc.constant("presence" as const), friend: fc.nat(FRIENDS - 1), state: fc.constantFrom(...states) }),
  },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant("message" as const), conversation: fc.constantFrom(...conversationIds) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("wait" as const), ms: fc.integer({ min: 1, max: 3 * EVENT_BATCH_MS }) }) },
  { weight: 1, arbitrary: fc.constant({ kind: "hold" as const }) },
  { weight: 1, arbitrary: fc.constant({ kind: "release" as const }) },
);

// The chat service: its state now, and answers read when asked (a held
// answer was read then and arrives later, as a slow service's does).
function service() {
  const presence = Array.from({ length: FRIENDS }, () => "OFFLINE");
  // c1 is listed from the start; the others come with their first message.
  const messages: Record<string, number> = { c1: 1, c2: 0, c3: 0 };
  let gate: { promise: Promise<void>; open: () => void } | null = null;
  const friend = (i: number): Friend => ({ user: { user_id: `f${i}`, username: `f${i}` }, presence: { state: presence[i] } });
  const conversation = (id: string): Conversation => ({
    id,
    kind: "DIRECT",
    other_user: { user_id: `u-${id}`, username: id },
    unread_count: messages[id],
    last_read_seq: "0",
  });
  const unread = () => Object.values(messages).reduce((a, b) => a + b, 0);
  const answers: Record<string, (v: Record<string, unknown>) => unknown> = {
    ChatViewer: () => ({ identity: { account: { id: "u1", username: "ada" } } }),
    ChatConversations: () => ({
      chat: {
        conversations: { items: [conversation("c1")], page_info: { end_cursor: null, has_next_page: false } },
        unreadTotal: unread(),
      },
    }),
    ChatConversation: ({ id }) => ({ chat: { conversation: conversation(String(id)) } }),
    ChatUnreadTotal: () => ({ chat: { unreadTotal: unread() } }),
    ChatEmotes: () => ({ chat: { emotes: { personal: [] } } }),
    SocialFriendsPresence: () => ({ social: { friendsPresence: Array.from({ length: FRIENDS }, (_, i) => friend(i)) } }),
    SocialFriendPresence: ({ user_id }) => ({ social: { friendPresence: { state: presence[Number(String(user_id).slice(1))] } } }),
    SocialFriendRequests: () => ({ social: { requests: { items: [], page_info: { end_cursor: null, has_next_page: false } } } }),
  };
  return {
    presence,
    messages,
    unread,
    friend,
    conversation,
    hold() {
      if (gate) return;
      let open!: () => void;
      gate = { promise: new Promise<void>((ok) => (open = ok)), open };
    },
    release() {
      gate?.open();
      gate = null;
    },
    async answer(op: string, variables: Record<string, unknown>) {
      const reply = answers[op](variables);
      if (gate) await gate.promise;
      return reply;
    },
  };
}

async function run(steps: Step[]): Promise<void> {
  const svc = service();
  const clock = manualClock();
  const shell = backEnd({
    chat_request: ({ op, variables }) => svc.answer(String(op), (variables ?? {}) as Record<string, unknown>),
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    game_session_attached: () => false,
  });
  const seen: { chat?: ChatValue } = {};
  const Probe = () => {
    seen.chat = useChat();
    return null;
  };
  renderInLauncher(
    <ChatProvider>
      <Probe />
    </ChatProvider>,
    clock,
  );
  await act(() => settle());
  const chat = () => seen.chat!;
  expect(chat().friends).toHaveLength(FRIENDS);
  const emitted: ChatEvent[] = [];
  const delivered: ChatEvent[] = [];
  chat().subscribe((e) => delivered.push(e));
  const named = { friends: new Set<number>(), conversations: new Set<string>() };
  const emit = (event: ChatEvent) => {
    emitted.push(event);
    act(() => shell.emit("chat-event", event));
  };
  let seq = 0;
  for (const s of steps) {
    if (s.kind === "presence") {
      svc.presence[s.friend] = s.state;
      named.friends.add(s.friend);
      emit({ kind: "FRIEND_PRESENCE_CHANGED", user_id: `f${s.friend}`, state: s.state });
    } else if (s.kind === "message") {
      svc.messages[s.conversation]++;
      named.conversations.add(s.conversation);
      emit({ kind: "CHAT_MESSAGE_CREATED", conversation_id: s.conversation, seq: String(++seq), message_id: `m${seq}`, complete: true });
    } else if (s.kind === "wait") {
      await act(async () => {
        clock.advance(s.ms);
        await settle(2);
      });
    } else if (s.kind === "hold") svc.hold();
    else svc.release();
  }
  // Settled: the last batch taken, every answer in.
  svc.release();
  await act(async () => {
    clock.advance(EVENT_BATCH_MS);
    await settle();
  });

  expect(delivered).toEqual(emitted);
  const expectedFriends = Array.from({ length: FRIENDS }, (_, i) =>
    named.friends.has(i) ? svc.friend(i) : { ...svc.friend(i), presence: { state: "OFFLINE" } },
  );
  expect(chat().friends).toEqual(expectedFriends);
  // Each conversation an event named comes to the front when it was not
  // listed, in the order of the events that named it first.
  const order = ["c1"];
  for (const s of steps) if (s.kind === "message" && !order.includes(s.conversation)) order.unshift(s.conversation);
  expect(chat().conversations).toEqual(
    order.map((id) => (named.conversations.has(id) ? svc.conversation(id) : { ...svc.conversation(id), unread_count: 1 })),
  );
  expect(chat().unreadTotal).toBe(svc.unread());
}

describe("batches of presence changes and messages", () => {
  it("settle where a read per event would have, the latest state winning", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { maxLength: 40 }), async (steps) => {
        try {
          await run(steps);
        } finally {
          cleanup();
          removeFakeBridge();
        }
      }),
      { seed: 151, numRuns: 60 },
    );
  });
});
