// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createToastStore } from "../api/toasts";
import { ToastHost } from "./toastHost";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("a toast with a way on", () => {
  it("stays until chosen or dismissed; choosing runs it once and takes the toast away", () => {
    const store = createToastStore();
    const run = vi.fn();
    render(<ToastHost store={store} />);
    act(() => void store.showToast({ kind: "error", message: "Install failed: no answer.", action: { label: "Retry", run } }));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(screen.getByRole("alert").textContent).toContain("Install failed: no answer.");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a toast without one keeps its timer and has only Dismiss", () => {
    const store = createToastStore();
    render(<ToastHost store={store} />);
    act(() => void store.showToast({ kind: "error", message: "disk full" }));
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual(["Dismiss"]);
    act(() => void vi.advanceTimersByTime(8000));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
