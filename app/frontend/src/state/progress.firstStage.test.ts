import { describe, expect, it } from "vitest";
import type { StageName } from "../api/generated/contract";
import { testCore } from "../test/launcherFixture";
import { initialProgress } from "./progress";

const stage = (name: StageName, files: number) =>
  ({ type: "update_event", event: { kind: "stage", stage: name, total_files: files, total_bytes: 900, total_chunks: 3 } }) as const;

// A job starts from the initial summary; whatever its first stage, no file
// counts as done before the back end says one is.
describe("a job's first stage", () => {
  it.each(["Verifying", "Cleaning", "Downloading"] as StageName[])("%s starts at 0 files completed", (name) => {
    const core = testCore();
    core.dispatch({ type: "set_update_progress", progress: { ...initialProgress, running: true, stage: "Starting" } });
    core.dispatch(stage(name, 4));
    expect(core.get().updateProgress).toMatchObject({ stage: name, filesCompleted: 0, totalFiles: 4 });
    core.dispatch({
      type: "update_event",
      event: { kind: "file_skipped", path: "a.pak", reason: "up_to_date", bytes: 300, bytes_done: 300 },
    });
    expect(core.get().updateProgress.filesCompleted).toBe(1);
  });
});
