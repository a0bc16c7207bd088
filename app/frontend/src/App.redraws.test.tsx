// @vitest-environment jsdom
// What an install's progress redraws: the page's frame and the sidebar
// follow only what they show (the sidebar its percent), not every event.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { App } from "./App";
import { ClockContext } from "./state/clock";
import { PROGRESS_FRAME_MS } from "./state/launcherCore";
import { chatRequestAnswer, emptyChatAnswers } from "./test/chatService";
import { removeFakeBridge } from "./test/fakeBridge";
import { backEnd, settle, tolmek } from "./test/launcherFixture";
import { manualClock } from "./test/manualClock";

const redraws = vi.hoisted(() => ({ AppShell: 0, Sidebar: 0 }));

// Each counts the renders of the real component (its hooks run in the wrapper).
vi.mock("./shell/AppShell", async (importOriginal) => {
  const real = await importOriginal<typeof import("./shell/AppShell")>();
  return {
    ...real,
    AppShell: () => {
      redraws.AppShell++;
      return real.AppShell();
    },
  };
});
vi.mock("./shell/Sidebar", async (importOriginal) => {
  const real = await importOriginal<typeof import("./shell/Sidebar")>();
  return {
    ...real,
    Sidebar: () => {
      redraws.Sidebar++;
      return real.Sidebar();
    },
  };
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const MiB = 1 << 20;

it("a second of an install's progress redraws the frame never and the sidebar about once per new percent", async () => {
  const shell = backEnd({
    get_library: () => [{ ...tolmek, installed_version: null }],
    check_for_updates: () => ({ kind: "available", available_version: "2.0.0", installed_version: null, older: false }),
    get_settings: () => ({ notifications: { update_available: false, download_complete: false } }),
    chat_request: chatRequestAnswer(emptyChatAnswers),
    chat_connection_status: () => ({ status: "connected" }),
    chat_set_unread: () => null,
    chat_watch: () => null,
  });
  const release = shell.hold("install_updates");
  const clock = manualClock();
  render(
    <ClockContext.Provider value={clock}>
      <App />
    </ClockContext.Provider>,
  );
  const install = await screen.findByRole("button", { name: "Install" });
  await act(async () => {
    install.click();
    await settle();
  });
  const total = 4000 * MiB;
  await act(async () => {
    shell.emit("update-progress", { kind: "stage", stage: "Downloading", total_files: 1, total_bytes: total, total_chunks: 4000 });
    shell.emit("update-progress", { kind: "file_started", path: "bin/tolmek", file_size: total, chunk_count: 4000 });
    clock.advance(PROGRESS_FRAME_MS);
    await settle();
  });

  // One second of chunks, one every 5 ms, 200 MiB in all: 0 % to 5 %.
  redraws.AppShell = 0;
  redraws.Sidebar = 0;
  const eventsPerSecond = 200;
  for (let i = 1; i <= eventsPerSecond; i++) {
    act(() => {
      shell.emit("update-progress", { kind: "chunk", path: "bin/tolmek", bytes: MiB, bytes_done: i * MiB, source: "downloaded" });
      clock.advance(1000 / eventsPerSecond);
    });
  }
  await act(() => settle());

  expect(screen.getByRole("button", { name: /^Downloads - .* 5%$/ })).toBeTruthy();
  expect(redraws.AppShell).toBe(0);
  // Five new percents and the stall watch's tick, against 20 frames of progress.
  expect(redraws.Sidebar).toBeLessThan(10);
  release();
});
