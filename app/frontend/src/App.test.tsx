// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { installFakeBridge, removeFakeBridge } from "./test/fakeBridge";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe("first page", () => {
  it("shows what the shell answers, the back end's refusal and the window focus", async () => {
    const shell = installFakeBridge({
      "plugin:app|name": () => "Orvane Launcher",
      "plugin:app|version": () => "0.6.37",
      "plugin:window|is_focused": () => false,
    });
    render(<App />);
    expect(await screen.findByText("Orvane Launcher 0.6.37")).toBeTruthy();
    expect(await screen.findByText("Command get_config not found")).toBeTruthy();
    await act(async () => {
      await Promise.resolve();
    });
    const focusListener = shell.calls.find((c) => c.cmd === "plugin:event|listen" && c.args.event === "orvane://focus");
    expect(focusListener?.args.target).toEqual({ kind: "Window", label: "main" });
    expect(screen.getByTestId("Window").textContent).toBe("in the background");
    act(() => shell.emit("orvane://focus", null));
    expect(screen.getByTestId("Window").textContent).toBe("focused");
    act(() => shell.emit("orvane://blur", null));
    expect(screen.getByTestId("Window").textContent).toBe("in the background");
  });
});
