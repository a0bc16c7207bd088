import { describe, expect, it } from "vitest";
import { testCore } from "../test/launcherFixture";
import { PROGRESS_FRAME_MS } from "./launcherCore";

const chunk = (bytes_done: number) =>
  ({ type: "update_event", event: { kind: "chunk", path: "a.pak", bytes: 10, bytes_done, source: "downloaded" } }) as const;

describe("the launcher core's drawing", () => {
  it("draws a burst of progress once per frame, the latest state, and any other change at once", () => {
    const core = testCore();
    let draws = 0;
    core.subscribe(() => draws++);
    core.dispatch(chunk(10));
    expect(draws).toBe(1);
    for (let i = 2; i <= 50; i++) core.dispatch(chunk(i * 10));
    expect(draws).toBe(1);
    // The state is current even before it is drawn.
    expect(core.get().updateProgress.bytesDone).toBe(500);
    core.clock.advance(PROGRESS_FRAME_MS);
    expect(draws).toBe(2);

    // A new stage: the progress before it is drawn first, then, a turn of
    // the event loop later, the stage.
    const seen: string[] = [];
    core.subscribe(() => seen.push(`${core.get().updateProgress.stage} ${core.get().updateProgress.bytesDone}`));
    core.dispatch(chunk(1000));
    expect(draws).toBe(2);
    core.dispatch({
      type: "update_event",
      event: { kind: "stage", stage: "Finalizing", total_files: 1, total_bytes: 1000, total_chunks: 1 },
    });
    expect(seen).toEqual(["idle 1000"]);
    core.clock.advance(0);
    expect(seen).toEqual(["idle 1000", "Finalizing 1000"]);
    expect(draws).toBe(4);

    core.dispatch({ type: "patch_update_progress", patch: { running: false } });
    expect(draws).toBe(5);
    core.clock.advance(PROGRESS_FRAME_MS);
    expect(draws).toBe(5);
  });
});
