import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createToastStore } from "./toasts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const shown = (store: ReturnType<typeof createToastStore>) => store.getSnapshot().map((t) => `${t.id}:${t.message}`);

describe("toasts", () => {
  it("keeps four: a fifth drops the oldest", () => {
    const store = createToastStore();
    for (let i = 1; i <= 5; i++) store.showToast({ kind: "progress", message: `m${i}` });
    expect(shown(store)).toEqual(["toast-2:m2", "toast-3:m3", "toast-4:m4", "toast-5:m5"]);
  });

  it("replaces a toast of the same id in place and restarts its timer", () => {
    const store = createToastStore();
    const id = store.showToast({ kind: "info", message: "first" });
    store.showToast({ kind: "info", message: "second" });
    vi.advanceTimersByTime(3000);
    store.showToast({ kind: "ok", message: "first again", id });
    expect(shown(store)).toEqual(["toast-1:first again", "toast-2:second"]);
    vi.advanceTimersByTime(1000); // the second's 4 s are up, the replaced one's are not
    expect(shown(store)).toEqual(["toast-1:first again"]);
    vi.advanceTimersByTime(3000);
    expect(shown(store)).toEqual([]);
  });

  it("keeps an error 8 s, other kinds 4 s, progress until replaced", () => {
    const store = createToastStore();
    store.showToast({ kind: "error", message: "e" });
    store.showToast({ kind: "ok", message: "o" });
    store.showToast({ kind: "whatever", message: "w" });
    const progress = store.showToast({ kind: "progress", message: "p" });
    vi.advanceTimersByTime(3999);
    expect(store.getSnapshot()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(shown(store)).toEqual(["toast-1:e", "toast-4:p"]);
    vi.advanceTimersByTime(4000);
    expect(shown(store)).toEqual(["toast-4:p"]);
    vi.advanceTimersByTime(60_000);
    expect(shown(store)).toEqual(["toast-4:p"]);
    store.showToast({ kind: "ok", message: "done", id: progress });
    vi.advanceTimersByTime(4000);
    expect(shown(store)).toEqual([]);
  });

  it("tells subscribers only when something changed", () => {
    const store = createToastStore();
    const heard = vi.fn();
    store.subscribe(heard);
    const id = store.showToast({ kind: "ok", message: "x", duration: 0 });
    store.dismissToast(id);
    store.dismissToast(id);
    expect(heard).toHaveBeenCalledTimes(2);
  });
});
