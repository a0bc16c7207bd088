// The whole page on a fake back end with a scripted chat service, opened on
// one view of the sidebar (the chat view unless told otherwise): what the
// tests of the chat, invites and profile views share.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { App } from "../../App";
import { ClockContext } from "../../state/clock";
import { emptyChatAnswers } from "../../test/chatService";
import type { FakeBridge } from "../../test/fakeBridge";
import { backEnd, settle } from "../../test/launcherFixture";
import { manualClock, type ManualClock } from "../../test/manualClock";
import type { Conversation, Message } from "../chatTypes";
import { EVENT_BATCH_MS } from "../eventBatch";

type Answer = (variables: Record<string, unknown>) => unknown;

export const page = <T,>(items: T[], more = false) => ({ items, page_info: { end_cursor: more ? "next" : null, has_next_page: more } });

export const direct = (id: string, o: Partial<Conversation> = {}): Conversation => ({
  id,
  kind: "DIRECT",
  other_user: { user_id: `user-${id}`, username: `name-${id}`, display_name: `Name ${id}` },
  unread_count: 0,
  viewer_can_send: true,
  ...o,
});

export const message = (seq: number, o: Partial<Message> = {}): Message => ({
  id: `m${seq}`,
  conversation_id: "c1",
  seq: String(seq),
  author_user_id: "u2",
  author: { user_id: "u2", display_name: "Bo" },
  body: `message ${seq}`,
  created_at: new Date(1_700_000_000_000 + seq * 60_000).toISOString(),
  ...o,
});

export interface ChatPage {
  shell: FakeBridge;
  clock: ManualClock;
  // The variables of every request of `op`, in order.
  sent(op: string): Record<string, unknown>[];
  event(payload: Record<string, unknown>): void;
}

// `answers` replace the empty service's per operation; a function answers
// from the variables (a thrown value or a rejection fails the request).
export async function openChat(
  answers: Record<string, unknown> = {},
  overrides: Record<string, (a: Record<string, unknown>) => unknown> = {},
  entry: RegExp | null = /^Friends & Chat/,
): Promise<ChatPage> {
  const table: Record<string, unknown> = { ...emptyChatAnswers, ...answers };
  const clock = manualClock();
  const shell = backEnd({
    chat_request: ({ op, variables }) => {
      const a = table[op as string];
      if (a === undefined) return Promise.reject({ code: "OTHER", reason: null, message: "the request was refused" });
      return typeof a === "function" ? (a as Answer)((variables ?? {}) as Record<string, unknown>) : a;
    },
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    chat_watch: () => null,
    game_session_attached: () => false,
    running_games: () => [],
    get_selected_branch: () => "main",
    list_branches: () => [],
    launch_profiles: () => [],
    ...overrides,
  });
  render(
    <ClockContext.Provider value={clock}>
      <App />
    </ClockContext.Provider>,
  );
  const sidebar = await screen.findByRole("navigation", { name: "Sidebar" });
  if (entry) fireEvent.click(await within(sidebar).findByRole("button", { name: entry }));
  await settle();
  return {
    shell,
    clock,
    sent: (op) =>
      shell
        .callsOf("chat_request")
        .filter((c) => c.op === op)
        .map((c) => c.variables as Record<string, unknown>),
    // An event alone: its batch is taken at once.
    event: (payload) =>
      act(() => {
        shell.emit("chat-event", payload);
        clock.advance(EVENT_BATCH_MS);
      }),
  };
}

export async function advance(clock: ManualClock, ms: number) {
  act(() => clock.advance(ms));
  await settle();
}
