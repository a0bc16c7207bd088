import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { listen } from "./api/bridge";

// A stand-in for the shell's injected bridge: answers commands from a table
// and delivers events to the handlers the page registered.
function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const callbacks = new Map<number, (v: unknown) => void>();
  const listeners: { event: string; id: number; handler: number }[] = [];
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let next = 1;
  let nextListener = 1;
  window.__ORVANE__ = {
    label: "main",
    transformCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen") {
        const id = nextListener++;
        listeners.push({ event: args.event as string, id, handler: args.handler as number });
        return id;
      }
      if (cmd === "plugin:event|unlisten") {
        const i = listeners.findIndex((l) => l.id === args.eventId);
        if (i >= 0) listeners.splice(i, 1);
        return null;
      }
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
  };
  return {
    calls,
    listeners,
    emit(event: string, payload: unknown) {
      for (const l of listeners.filter((l) => l.event === event)) {
        callbacks.get(l.handler)?.({ event, id: l.id, payload });
      }
    },
  };
}

beforeEach(() => {
  delete window.__ORVANE__;
});
afterEach(() => cleanup());

describe("first page", () => {
  it("shows what the shell answers, the back end's refusal and the window focus", async () => {
    const shell = fakeShell({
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
    act(() => shell.emit("orvane://focus", null));
    expect(screen.getByTestId("Window").textContent).toBe("focused");
  });
});

describe("listen", () => {
  it("sends the Any target by default and unlistens with the returned id after dropping the handler", async () => {
    const shell = fakeShell({});
    const got: unknown[] = [];
    const off = await listen<number>("update-progress", (d) => got.push(d));
    expect(shell.calls[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "update-progress", target: { kind: "Any" }, handler: 1 },
    });
    shell.emit("update-progress", 7);
    expect(got).toEqual([{ event: "update-progress", id: 1, payload: 7 }]);
    await off();
    expect(shell.calls[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "update-progress", eventId: 1 } });
    expect(shell.listeners).toEqual([]);
  });

  it("rejects with the shell's text when listen is refused and leaves no handler behind", async () => {
    window.__ORVANE__ = {
      label: "main",
      transformCallback: () => 5,
      unregisterCallback(id) {
        expect(id).toBe(5);
      },
      invoke: async (cmd) => {
        throw `Command ${cmd} not allowed by ACL`;
      },
    };
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
  });
});
