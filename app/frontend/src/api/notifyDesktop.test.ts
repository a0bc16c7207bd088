// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { notifyDesktop, resetNotificationPermission } from "./notifyDesktop";

// A web notification interface whose permission is undecided.
function webNotifications(answer: NotificationPermission) {
  const shown: { title: string; options?: NotificationOptions }[] = [];
  const requestPermission = vi.fn(async () => answer);
  const N = Object.assign(
    function (this: unknown, title: string, options?: NotificationOptions) {
      shown.push({ title, options });
    },
    { permission: "default", requestPermission },
  );
  vi.stubGlobal("Notification", N);
  return { shown, requestPermission };
}

beforeEach(() => resetNotificationPermission());
afterEach(() => {
  vi.unstubAllGlobals();
  removeFakeBridge();
});

describe("notifyDesktop", () => {
  it("asks the shell once: a second notice after a grant goes straight out", async () => {
    const shell = installFakeBridge({ "plugin:notification|is_permission_granted": () => true });
    const web = webNotifications("denied");
    await notifyDesktop("Update available", "Tolmek 1.2");
    await notifyDesktop("Download complete");
    expect(shell.callsOf("plugin:notification|is_permission_granted")).toHaveLength(1);
    expect(web.requestPermission).not.toHaveBeenCalled();
    expect(web.shown).toEqual([
      { title: "Update available", options: { body: "Tolmek 1.2" } },
      { title: "Download complete", options: undefined },
    ]);
  });

  it("asks again after a refusal, and shows nothing while refused", async () => {
    const shell = installFakeBridge({ "plugin:notification|is_permission_granted": () => false });
    const web = webNotifications("denied");
    await notifyDesktop("one");
    await notifyDesktop("two");
    expect(shell.callsOf("plugin:notification|is_permission_granted")).toHaveLength(2);
    expect(web.requestPermission).toHaveBeenCalledTimes(2);
    expect(web.shown).toEqual([]);
  });

  it("never fails: an error is a console warning", async () => {
    installFakeBridge({
      "plugin:notification|is_permission_granted": () => {
        throw "no shell";
      },
    });
    webNotifications("granted");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(notifyDesktop("x")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("notification failed", "no shell");
  });
});
