// The shell's derived texts: the sidebar's update titles and counts and the
// access request's description.
import { describe, expect, it } from "vitest";
import type { PeerAccessRequest } from "../api/types";
import { initialProgress, type ProgressSummary } from "../state/progress";
import { describeRequest, moreWaitingText } from "./peerRequest";
import { sessionEndedEntry } from "./SessionEndedDialog";
import { countBadge, downloadsTitle, updateBadge } from "./updateBadge";

describe("the downloads entry's title", () => {
  const downloading: ProgressSummary = {
    ...initialProgress,
    running: true,
    stage: "Downloading",
    totalBytes: 1000,
    bytesDone: 400,
    bytesDownloaded: 400,
  };
  it.each([
    ["one update", null, 1, "Downloads (1 update available)"],
    ["two updates", null, 2, "Downloads (2 updates available)"],
    ["nothing to do", null, 0, "Downloads"],
    ["a running download", updateBadge(downloading, false), 2, "Downloads - Downloading 40%"],
    ["an indeterminate start", updateBadge({ ...initialProgress, running: true, stage: "Starting" }, false), 0, "Downloads - Starting"],
    ["a pause", updateBadge(downloading, true), 1, "Downloads - Paused"],
  ])("%s", (_, badge, available, title) => expect(downloadsTitle(badge, available)).toBe(title));

  it("a game entry keeps the percent while paused", () => {
    expect(updateBadge(downloading, true).gameTitleSuffix).toBe("Paused 40%");
    expect(updateBadge(downloading, false).gameTitleSuffix).toBe("Downloading 40%");
  });

  it.each([
    [0, null],
    [7, "7"],
    [99, "99"],
    [150, "99+"],
  ])("a count of %i shows %j", (n, shown) => expect(countBadge(n)).toBe(shown));
});

describe("access requests", () => {
  const request = (fields: Record<string, unknown>, identity: Record<string, unknown> = {}): PeerAccessRequest =>
    ({
      requestId: 1,
      identity: { pid: 42, imageName: "Tool.EXE", signature: { state: "unsigned", reason: "No signature" }, ...identity },
      canAlwaysAllow: false,
      ...fields,
    }) as unknown as PeerAccessRequest;

  it("names the program, and a known client before it", () => {
    expect(describeRequest(request({})).who).toBe("Tool");
    expect(describeRequest(request({ clientName: "tolmek-sdk" })).who).toBe("Tool (says it is Tolmek SDK)");
    expect(describeRequest(request({ clientName: "other-tool" })).who).toBe("Tool");
    expect(describeRequest(request({}, { imageName: null })).program).toBe("process 42");
  });

  it("takes the project from the command line first, and its name from the last segment", () => {
    const claimed = describeRequest(request({ projectPathClaimed: "D:\\Projects\\My World\\" }));
    expect([claimed.projectName, claimed.projectVerified]).toEqual(["My World", false]);
    const verified = describeRequest(
      request({ projectPathClaimed: "D:\\Other", projectNameClaimed: null }, { projectPathFromCommandLine: "/home/u/Worlds/Harbor/" }),
    );
    expect([verified.projectPath, verified.projectName, verified.projectVerified]).toEqual(["/home/u/Worlds/Harbor/", "Harbor", true]);
    expect(describeRequest(request({ projectPathClaimed: "D:\\X", projectNameClaimed: "Named" })).projectName).toBe("Named");
  });

  it("is signed only when verified", () => {
    expect(describeRequest(request({})).signed).toBe(false);
    const signed = describeRequest(request({}, { signature: { state: "verified", signer: "Orvane Ltd" } }));
    expect([signed.signed, signed.signer]).toEqual([true, "Orvane Ltd"]);
  });

  it.each([
    [0, null],
    [1, "1 more request waiting."],
    [2, "2 more requests waiting."],
  ])("%i further request(s) read %j", (n, text) => expect(moreWaitingText(n)).toBe(text));
});

describe("session-ended entries", () => {
  it("an unknown reason uses the expired entry", () => {
    expect(sessionEndedEntry("something-new").title).toBe("Signed out elsewhere");
    expect(sessionEndedEntry("signed-out").title).toBe("Signed out");
    expect(sessionEndedEntry("banned").danger).toBe(true);
  });
});
