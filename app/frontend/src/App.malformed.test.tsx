// @vitest-environment jsdom
// The whole page on a fake back end that sends what it never should: events
// and relayed chat answers of the wrong shape. The window stays, nothing
// fails to render, and what did read is still shown.
import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emptyChatAnswers } from "./test/chatService";
import { takeShapeFaults } from "./test/contractShapes";
import { removeFakeBridge } from "./test/fakeBridge";
import { accessRequest, settle } from "./test/launcherFixture";
import { mountPage, windowIsWhole } from "./test/wholePage";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const signature = { state: "unsigned" as const, reason: "No signature" };
const { identity } = accessRequest(1);
const withoutIdentity = (({ identity: _, ...rest }) => rest)(accessRequest(2));

describe("events the back end never sends", () => {
  it.each([
    ["peer-access-request", "without identity", withoutIdentity],
    ["peer-access-request", "with signature null", accessRequest(3, { identity: { ...identity, signature: null as never } })],
    ["chat-connection", "null", null],
    ["session-changed", "without session", { reason: "expired" }],
    ["update-progress", "a plan without files or removed", { kind: "plan" }],
    ["login-finished", "a string", "done"],
    ["peer-access-withdrawn", "without a request id", { reason: "exited" }],
    ["game-exited", "a list", []],
  ])("%s %s is dropped and logged, and the window stays whole", async (event, _, payload) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = mountPage();
    await screen.findByRole("navigation", { name: "Sidebar" });
    await act(() => settle());
    act(() => shell.emit(event, payload));
    // A focus after the event reads what the event left.
    act(() => shell.emit("orvane://focus", null));
    await act(() => settle());
    takeShapeFaults();
    windowIsWhole();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(warn.mock.calls.some((c) => String(c[0]).startsWith(`dropped a malformed ${event} event`))).toBe(true);
  });

  it("a well-formed request after a malformed one is shown", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = mountPage();
    await screen.findByRole("navigation", { name: "Sidebar" });
    act(() => shell.emit("peer-access-request", withoutIdentity));
    act(() => shell.emit("peer-access-request", accessRequest(4, { identity: { ...identity, signature } })));
    expect((await screen.findByRole("alertdialog")).textContent).toContain("Tool wants to use your Orvane account");
    takeShapeFaults();
  });
});

describe("relayed chat answers the service never sends", () => {
  const conversation = { id: "c1", kind: "DIRECT", other_user: { user_id: "u2", display_name: "Bo" }, unread_count: 0 };
  const message = (id: string, seq: string, body: unknown) => ({
    id,
    conversation_id: "c1",
    seq,
    author_user_id: "u2",
    author: { user_id: "u2", display_name: "Bo" },
    body,
    created_at: "2026-01-01T00:00:00Z",
  });
  const page = (items: unknown[]) => ({ items, page_info: { end_cursor: null, has_next_page: false } });

  it("a history page with one message of body 0 drops that message and shows the rest", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = mountPage({
      ...emptyChatAnswers,
      ChatConversations: { chat: { conversations: page([conversation]), unreadTotal: 0 } },
      ChatConversation: { chat: { conversation } },
      ChatMessages: { chat: { messages: page([message("m2", "2", 0), message("m1", "1", "Up for a round?")]) } },
    });
    await screen.findByRole("navigation", { name: "Sidebar" });
    await act(() => settle());
    act(() => shell.emit("chat-open", { conversationId: "c1" }));
    expect(await screen.findByText("Up for a round?")).toBeTruthy();
    await act(() => settle());
    windowIsWhole();
    expect(warn.mock.calls.some((c) => String(c[0]).includes("dropped a message of a page"))).toBe(true);
  });

  it("a conversation list that does not read fails as a refused request does", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = mountPage({ ...emptyChatAnswers, ChatConversations: { chat: { conversations: { items: [{ id: 7 }] } } } });
    await screen.findByRole("navigation", { name: "Sidebar" });
    await act(() => settle());
    act(() => shell.emit("chat-open", {}));
    await act(() => settle());
    windowIsWhole();
    expect(warn.mock.calls.some((c) => String(c[0]).startsWith("chat: the ChatConversations reply does not read"))).toBe(true);
  });
});
