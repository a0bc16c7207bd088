// @vitest-environment jsdom
// The back end's word on reaching its servers, on the whole page: the
// sidebar's presence line and the friends' presence follow each change.
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openChat } from "./test/chatFixture";
import { removeFakeBridge } from "../test/fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const reason = "Can't reach the service: it did not answer. Check your connection";

describe("the launcher's connectivity", () => {
  it("turns the presence line to Offline — retrying and back, and hides what friends were doing meanwhile", async () => {
    const chat = await openChat({
      SocialFriendsPresence: {
        social: { friendsPresence: [{ user: { user_id: "b", display_name: "Bo", status_text: "" }, presence: { state: "ONLINE" } }] },
      },
    });
    fireEvent.click(
      within(screen.getByRole("radiogroup", { name: "Show chats, friends or groups" })).getByRole("radio", { name: /^Friends/ }),
    );
    await screen.findByText("Bo");
    const reach = screen.getByTestId("sidebar-reach");
    const bo = () => screen.getByText("Bo").closest("button")!;
    expect(reach.textContent).toBe("Online");
    expect(within(bo()).getByText("Online")).toBeTruthy();

    act(() => chat.shell.emit("connectivity", { online: false, reason, throttle: null }));
    expect(reach.textContent).toBe("Offline — retrying");
    expect(reach.dataset.tooltip).toBe(reason);
    expect(screen.getByRole("button", { name: /^Profile: / }).getAttribute("aria-label")).toMatch(/Offline — retrying$/);
    expect(within(bo()).getByText("Not known while you're offline")).toBeTruthy();
    expect(within(bo()).queryByText("Online")).toBeNull();
    // Bo is not filed under Online while nobody's presence is known.
    expect(screen.queryByText(/^Online \(/)).toBeNull();
    expect(screen.getByText("Not known while you're offline (1)")).toBeTruthy();

    act(() => chat.shell.emit("connectivity", { online: true, reason: null, throttle: null }));
    expect(reach.textContent).toBe("Online");
    expect(reach.dataset.tooltip).toBeUndefined();
    expect(within(bo()).getByText("Online")).toBeTruthy();
    expect(screen.getByText("Online (1)")).toBeTruthy();
  });
});
