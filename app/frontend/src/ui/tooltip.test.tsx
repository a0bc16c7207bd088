// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { placeTooltip, TooltipLayer } from "./tooltip";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const view = { width: 1024, height: 640 };
const tip = { width: 120, height: 24 };

describe("placeTooltip", () => {
  it.each([
    ["below, centred, in the open", { left: 400, top: 100, width: 40, height: 30 }, { left: 360, top: 136 }],
    ["moved left at the right edge", { left: 990, top: 100, width: 34, height: 34 }, { left: 896, top: 140 }],
    ["moved right at the left edge", { left: 0, top: 100, width: 34, height: 34 }, { left: 8, top: 140 }],
    ["above at the bottom edge", { left: 400, top: 600, width: 40, height: 40 }, { left: 360, top: 570 }],
    ["in the corner", { left: 990, top: 606, width: 34, height: 34 }, { left: 896, top: 576 }],
    // No room above or below: kept inside the window over the control.
    ["over a control as tall as the window", { left: 400, top: 0, width: 40, height: 640 }, { left: 360, top: 608 }],
  ])("%s", (_, anchor, placed) => {
    expect(placeTooltip(anchor, tip, view)).toEqual(placed);
  });

  it("in a dialog's part it stays inside that part, above the control when there is no room below", () => {
    const body = { left: 300, top: 200, width: 400, height: 250 };
    expect(placeTooltip({ left: 320, top: 400, width: 300, height: 30 }, { width: 320, height: 120 }, body)).toEqual({
      left: 310,
      top: 274,
    });
    // Taller than the part: held at its top, never over what lies above it.
    expect(placeTooltip({ left: 320, top: 210, width: 40, height: 20 }, { width: 100, height: 400 }, body).top).toBe(208);
  });

  it("a tooltip wider than the window starts at its left margin", () => {
    expect(placeTooltip({ left: 500, top: 100, width: 10, height: 10 }, { width: 2000, height: 24 }, view).left).toBe(8);
  });
});

describe("TooltipLayer", () => {
  it("shows a hover text after a delay, and leaving, a press or Escape hides it", () => {
    vi.useFakeTimers();
    render(
      <>
        <button type="button" aria-label="Refresh" data-tooltip="Refresh">
          ↻
        </button>
        <span data-testid="elsewhere">x</span>
        <TooltipLayer />
      </>,
    );
    const button = screen.getByRole("button", { name: "Refresh" });
    const hover = () => {
      fireEvent.pointerOver(button);
      act(() => vi.advanceTimersByTime(499));
      expect(screen.queryByRole("tooltip")).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByRole("tooltip")).toHaveTextContent("Refresh");
    };
    hover();
    fireEvent.pointerOver(screen.getByTestId("elsewhere"));
    expect(screen.queryByRole("tooltip")).toBeNull();
    hover();
    fireEvent.pointerDown(button);
    expect(screen.queryByRole("tooltip")).toBeNull();
    hover();
    fireEvent.keyDown(button, { key: "Escape" });
    expect(screen.queryByRole("tooltip")).toBeNull();
    // Leaving before the delay shows nothing.
    fireEvent.pointerOver(button);
    fireEvent.pointerOut(button, { relatedTarget: null });
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("shows on keyboard focus at once, describes only what the name does not say, and hides on blur", async () => {
    render(
      <>
        <button type="button" data-tooltip="Open the folder where log files are written">
          Open logs
        </button>
        <button type="button" aria-label="Pin" data-tooltip="Pin" />
        <TooltipLayer />
      </>,
    );
    const logs = screen.getByRole("button", { name: "Open logs" });
    await userEvent.tab();
    expect(logs).toHaveFocus();
    const tooltip = screen.getByRole("tooltip");
    expect(tooltip).toHaveTextContent("Open the folder where log files are written");
    expect(logs).toHaveAccessibleDescription("Open the folder where log files are written");
    await userEvent.tab();
    expect(logs).not.toHaveAttribute("aria-describedby");
    expect(screen.getByRole("tooltip")).toHaveTextContent("Pin");
    expect(screen.getByRole("button", { name: "Pin" })).not.toHaveAttribute("aria-describedby");
    await userEvent.tab();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("follows a change of the text and goes with its control", async () => {
    vi.useFakeTimers();
    const page = (text: string | null) => (
      <>
        {text && (
          <button type="button" data-tooltip={text}>
            M
          </button>
        )}
        <TooltipLayer />
      </>
    );
    const { rerender } = render(page("Mute"));
    fireEvent.pointerOver(screen.getByRole("button"));
    act(() => vi.advanceTimersByTime(500));
    // The observer's notes arrive as microtasks.
    await act(async () => rerender(page("Unmute")));
    expect(screen.getByRole("tooltip")).toHaveTextContent("Unmute");
    await act(async () => rerender(page(null)));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
