// The change summary, the progress percent, a package-manager job's words
// and the per-version cache of Unity Hub install links.
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { settle } from "../../test/launcherFixture";
import { describeChange } from "./describeChange";
import { progressPercent } from "./KpmProgressLine";
import { cancelledJobText, isCancelled, jobFailureText, jobWait, nextWait, waitText } from "./kpmJobText";
import { forgetHubInstallLinks, hubInstallLinkFor } from "./useHubInstallLink";

afterEach(() => {
  removeFakeBridge();
  forgetHubInstallLinks();
});

describe("describeChange", () => {
  it.each([
    [
      {
        installed: [
          ["a", "1.0.0"],
          ["b", "2.1.0"],
        ],
        removed: ["c"],
        unchanged: 3,
      },
      "Installed a 1.0.0, b 2.1.0; removed c",
    ],
    [{ installed: [], removed: [], unchanged: 5 }, "Up to date (5 packages)"],
    [{ installed: [], removed: ["c", "d"], unchanged: 0 }, "Removed c, d"],
    [{ installed: [["a", "1.0.0"]], removed: [], unchanged: 0 }, "Installed a 1.0.0"],
  ] as const)("%j reads %s", (outcome, text) => {
    expect(describeChange(outcome as never)).toBe(text);
  });
});

describe("progressPercent", () => {
  it.each([
    [{ done: 50, total: 200 }, 25],
    [{ done: 300, total: 200 }, 100],
    [{ done: 1, total: 3 }, 33],
    [{ done: 10, total: 0 }, null],
    [{ done: 10, total: null }, null],
  ])("%j gives %s", (p, percent) => {
    expect(progressPercent({ name: "x", ...p })).toBe(percent);
  });
});

describe("hub install links", () => {
  it("asks once per version, and a failed answer stays null until the page reloads", async () => {
    let fail = true;
    const shell = installFakeBridge({
      kpm_hub_install_link: ({ version }) => {
        if (fail) throw "offline";
        return `unityhub://${version}/abc`;
      },
    });
    expect(await Promise.all([hubInstallLinkFor("6000.5.9f1"), hubInstallLinkFor("6000.5.9f1")])).toEqual([null, null]);
    fail = false;
    expect(await hubInstallLinkFor("6000.5.9f1")).toBeNull();
    expect(await hubInstallLinkFor("2022.3.22f1")).toBe("unityhub://2022.3.22f1/abc");
    await settle();
    expect(shell.callsOf("kpm_hub_install_link")).toEqual([{ version: "6000.5.9f1" }, { version: "2022.3.22f1" }]);
    forgetHubInstallLinks();
    expect(await hubInstallLinkFor("6000.5.9f1")).toBe("unityhub://6000.5.9f1/abc");
  });
});

describe("a package-manager job's words", () => {
  it.each([
    ["Adding com.x", "cancelled", "Cancelled. com.x was not added."],
    ["Removing com.x", "the project could not be changed: cancelled", "Cancelled. com.x was not removed."],
    ["Creating the project", "cancelled", "Cancelled."],
  ])("%s ended by Cancel (%s) reads %s", (label, error, shown) => {
    expect(isCancelled(error)).toBe(true);
    expect(cancelledJobText(label)).toBe(shown);
  });

  it.each([
    ["operation cancelled by the server", false],
    ["no repository offers com.x", false],
  ])("%s is a failure, not a cancel", (error, cancelled) => {
    expect(isCancelled(error)).toBe(cancelled);
  });

  it.each([
    ["Adding com.x", "no repository offers com.x", "Could not add com.x: no repository offers com.x."],
    [
      "Checking for updates",
      "http://r/kpm.json: Network error: no data received for 30000 ms.",
      "Could not check for updates: http://r/kpm.json: Network error: no data received for 30000 ms. Check your connection and try again.",
    ],
  ])("a failed %s reads as its job", (label, error, shown) => {
    expect(jobFailureText(label, error)).toBe(shown);
  });

  it("a wait's words: a report, a silence after a retry, an answer", () => {
    const retry = jobWait({ name: "http://r.example/kpm.json: no data received for 30000 ms; retrying in 1 s.", done: 0, total: null })!;
    const quiet = jobWait({ name: "http://r.example/kpm.json: no answer yet; still waiting", done: 0, total: null })!;
    const answered = jobWait({ name: "http://r.example/kpm.json: answered", done: 0, total: null })!;
    expect(jobWait({ name: "com.x", done: 0, total: 100 })).toBeNull();
    expect(waitText(nextWait(null, quiet)!, 5)).toBe("Waiting 5 s for the repository at r.example: no answer yet.");
    expect(waitText(nextWait(nextWait(quiet, retry), quiet)!, 41)).toBe(
      "Waiting 41 s for the repository at r.example: no answer yet, after trying again (no data received for 30000 ms).",
    );
    expect(nextWait(quiet, answered)).toBeNull();
    // A repository the page has read is named by its listing's name, never its address.
    const known = [
      { url: "http://127.0.0.1:36325/", name: "Studio Packages" },
      { url: "http://r.example", name: null },
    ];
    const local = jobWait({ name: "http://127.0.0.1:36325/kpm.json: no answer yet; still waiting", done: 0, total: null })!;
    expect(waitText(local, 67, known)).toBe("Waiting 67 s for the repository Studio Packages: no answer yet.");
    expect(waitText(quiet, 5, known)).toBe("Waiting 5 s for the repository at r.example: no answer yet.");
  });
});
