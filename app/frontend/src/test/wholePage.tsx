// The whole page on a fake back end that answers what the main window asks
// at start-up, and the check that the window is still whole.
import { render, screen } from "@testing-library/react";
import { expect } from "vitest";
import { App } from "../App";
import { ClockContext } from "../state/clock";
import { chatRequestAnswer, emptyChatAnswers } from "./chatService";
import type { FakeBridge } from "./fakeBridge";
import { backEnd } from "./launcherFixture";
import { manualClock } from "./manualClock";

export function mountPage(chat: Record<string, unknown> = emptyChatAnswers): FakeBridge {
  const shell = backEnd({
    get_settings: () => ({ notifications: { update_available: false, download_complete: false }, dev_mode: false, installed_apps: [] }),
    chat_request: chatRequestAnswer(chat),
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    chat_watch: () => null,
    game_session_attached: () => false,
    respond_peer_access: () => ({ pending: [], granted: [], allowedProjects: [] }),
  });
  render(
    <ClockContext.Provider value={manualClock()}>
      <App />
    </ClockContext.Provider>,
  );
  return shell;
}

// The window is whole: the frame is there and no part or view says it failed.
export function windowIsWhole(): void {
  // Under a modal dialog the frame is hidden from the accessibility tree, still there.
  expect(screen.queryByRole("navigation", { name: "Sidebar", hidden: true }), "the sidebar").not.toBeNull();
  expect(document.body.textContent, "a part that failed").not.toContain("ran into a problem");
}
