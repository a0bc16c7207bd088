import { describe, expect, it } from "vitest";
import { recordedJob } from "../test/recordedJob";
import {
  buildUpdateResult,
  initialProgress,
  isProgressIndeterminate,
  progressPercent,
  progressStageLabel,
  reduceUpdateProgress,
  type ProgressSummary,
} from "./progress";
import type { UpdateProgress } from "./updateProgress";
import type { StageName } from "../api/generated/contract";

const fold = (events: UpdateProgress[], from: ProgressSummary = initialProgress) => events.reduce(reduceUpdateProgress, from);
const stage = (name: StageName, files = 0, bytes = 0, chunks = 0): UpdateProgress => ({
  kind: "stage",
  stage: name,
  total_files: files,
  total_bytes: bytes,
  total_chunks: chunks,
});

describe("progress summary", () => {
  it("a Downloading stage after Verifying zeroes the download counters and takes the new totals", () => {
    const s = fold([
      stage("Downloading", 2, 100, 4),
      { kind: "chunk", path: "a", bytes: 40, bytes_done: 40, source: "downloaded" },
      { kind: "file_completed", path: "a" },
      stage("Verifying", 3),
      { kind: "file_verified", path: "a" },
      stage("Downloading", 5, 900, 9),
    ]);
    expect(s).toMatchObject({ bytesDone: 0, bytesWritten: 0, filesCompleted: 0, filesVerified: 0, totalFiles: 5, totalBytes: 900 });
  });

  it("Finalizing keeps every counter and only empties patching", () => {
    const before = fold([
      stage("Downloading", 2, 100, 4),
      { kind: "patch_started", path: "p", bytes: 10 },
      { kind: "chunk", path: "a", bytes: 30, bytes_done: 30, source: "downloaded" },
    ]);
    expect(before.patching).toEqual(["p"]);
    const after = reduceUpdateProgress(before, stage("Finalizing"));
    expect(after).toEqual({ ...before, stage: "Finalizing", patching: [] });
    expect(before.patching).toEqual(["p"]); // the old summary is left alone
  });

  it("a cached chunk raises bytesDone but not bytesWritten; a patched one counts a patched file", () => {
    const s = fold([
      stage("Downloading", 2, 100, 4),
      { kind: "chunk", path: "a", bytes: 40, bytes_done: 40, source: "cached" },
      { kind: "chunk", path: "a", bytes: 10, bytes_done: 20, source: "downloaded" },
      { kind: "patch_started", path: "p", bytes: 30 },
      { kind: "chunk", path: "p", bytes: 30, bytes_done: 80, source: "patched" },
    ]);
    expect(s).toMatchObject({ bytesDone: 80, bytesWritten: 40, filesPatched: 1, patching: [], currentFile: "p" });
  });

  it("copies only the top level and the list it changes", () => {
    const s = fold([stage("Downloading", 1, 10, 1), { kind: "file_quarantined", path: "q", error: "bad" }]);
    const t = reduceUpdateProgress(s, { kind: "network", bytes_received: 5, idle_ms: 0, requests: 0, retrying: 0 });
    expect(t.quarantined).toBe(s.quarantined);
    expect(reduceUpdateProgress(s, { kind: "plan", files: [], removed: [] })).toBe(s);
  });

  it("in mode verify the label goes Verifying files, Verifying & repairing, Repairing", () => {
    let s: ProgressSummary = { ...initialProgress, mode: "verify", stage: "Starting", running: true };
    expect(progressStageLabel(s, false)).toBe("Starting");
    s = fold([stage("Cleaning", 1)], s);
    expect(progressStageLabel(s, false)).toBe("Verifying files");
    s = fold([stage("Downloading", 2, 100, 4), { kind: "file_verified", path: "a" }], s);
    expect(progressStageLabel(s, false)).toBe("Verifying files");
    s = fold([{ kind: "chunk", path: "b", bytes: 10, bytes_done: 10, source: "downloaded" }], s);
    expect(progressStageLabel(s, false)).toBe("Verifying & repairing");
    s = fold([{ kind: "file_verified", path: "b" }], s);
    expect(progressStageLabel(s, false)).toBe("Repairing");
    expect(progressStageLabel(s, true)).toBe("Paused");
    expect(progressStageLabel({ ...s, mode: "update" }, false)).toBe("Downloading");
  });

  it("folds the recorded job into its result", () => {
    const s = fold(recordedJob, { ...initialProgress, mode: "update", stage: "Starting", running: true, startedAt: 1000 });
    expect(s).toMatchObject({
      stage: "Finalizing",
      filesUnchanged: 1,
      filesPatched: 1,
      filesDownloaded: 3,
      filesCompleted: 4,
      bytesDone: 44 * 1048576,
      bytesDownloaded: 28 * 1048576 + 3600,
    });
    expect(progressPercent({ ...s, stage: "Downloading", bytesDone: 11 * 1048576 })).toBe(25);
    expect(progressPercent(s)).toBe(0);
    expect(buildUpdateResult(s, "g1", "1.2.0", 6000)).toEqual({
      mode: "update",
      gameId: "g1",
      version: "1.2.0",
      files: 5,
      bytesChecked: 44 * 1048576,
      unchanged: 1,
      moved: 0,
      patched: 1,
      downloaded: 2,
      quarantined: 1,
      bytesDownloaded: 28 * 1048576 + 3600,
      seconds: 5,
    });
  });

  it("a resumed job holds the paused percent until its own passes it, and Finishing has none", () => {
    const resumed: ProgressSummary = { ...initialProgress, running: true, stage: "Starting", resumedPercent: 77 };
    expect([progressPercent(resumed), isProgressIndeterminate(resumed)]).toEqual([77, false]);
    const checking = fold([stage("Verifying", 4)], resumed);
    expect(progressPercent(checking)).toBe(77);
    const downloading = fold(
      [stage("Downloading", 4, 100), { kind: "chunk", path: "a", bytes: 90, bytes_done: 90, source: "cached" }],
      resumed,
    );
    expect(progressPercent(downloading)).toBe(90);
    expect(isProgressIndeterminate(fold([stage("Finalizing")], downloading))).toBe(true);
  });
});
