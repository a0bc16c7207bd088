import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { listen, subscribeWhileMounted } from "./bridge";

afterEach(() => removeFakeBridge());

describe("listen", () => {
  it("sends the Any target by default and unlistens with the returned id after dropping the handler", async () => {
    const shell = installFakeBridge();
    const got: unknown[] = [];
    const off = await listen<string>("call-link", (d) => got.push(d));
    expect(shell.calls[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "call-link", target: { kind: "Any" }, handler: 1 },
    });
    shell.emit("call-link", "https://tolmek.example/call/7");
    expect(got).toEqual([{ event: "call-link", id: 1, payload: "https://tolmek.example/call/7" }]);
    await off();
    expect(shell.calls[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "call-link", eventId: 1 } });
    expect(shell.listeners).toEqual([]);
  });

  it("rejects with the shell's text when listen is refused and leaves no handler behind", async () => {
    let dropped: number | undefined;
    window.__ORVANE__ = {
      label: "main",
      transformCallback: () => 5,
      unregisterCallback(id) {
        dropped = id;
      },
      invoke: async (cmd) => {
        throw `Command ${cmd} not allowed by ACL`;
      },
    };
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(dropped).toBe(5);
  });

  it("removes a subscription whose listen completes after the clean-up", async () => {
    const shell = installFakeBridge();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const stop = subscribeWhileMounted(async () => {
      await gate;
      return listen("late", () => {});
    });
    stop();
    release();
    await expect.poll(() => shell.callsOf("plugin:event|unlisten")).toEqual([{ event: "late", eventId: 1 }]);
    expect(shell.listeners).toEqual([]);
  });
});
