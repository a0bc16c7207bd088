// The chunk map fed by `update-progress` events from the back end's bridge,
// and a large plan the test can feed straight into the model.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { subscribeWhileMounted } from "../../src/api/bridge";
import { onUpdateProgress } from "../../src/state/libraryApi";
import { ChunkMap } from "../../src/game/chunkMap/ChunkMap";
import { chunkMapModel } from "../../src/state/chunkMapModel";
import type { FrameReport } from "../../src/game/chunkMap/renderer";

interface Probe {
  frames: number;
  // Shows or hides the panel as a change of view would.
  toggle(): void;
  // The last frame of the panel shown now: null until it has painted.
  last: FrameReport | null;
  // A plan of one file of `chunks` chunks, then `events` chunk events at once.
  feedLarge(chunks: number, events: number): void;
}

const probe: Probe = {
  frames: 0,
  toggle: () => {},
  last: null,
  feedLarge(chunks, events) {
    const size = chunks * 65536;
    chunkMapModel.begin();
    chunkMapModel.accept({
      kind: "plan",
      files: [{ path: "data/large.pak", size, chunks, chunk_size: 65536, expected_changed: true }],
      removed: [],
    });
    chunkMapModel.accept({ kind: "stage", stage: "Downloading", total_files: 1, total_bytes: size, total_chunks: chunks });
    for (let i = 0; i < events; i++)
      chunkMapModel.accept({ kind: "chunk", path: "data/large.pak", bytes: 65536, bytes_done: (i + 1) * 65536, source: "downloaded" });
  },
};
(window as unknown as { chunkMapProbe: Probe }).chunkMapProbe = probe;

function Fixture() {
  const [shown, setShown] = useState(true);
  probe.toggle = () => {
    probe.last = null;
    setShown((v) => !v);
  };
  const [listening, setListening] = useState(false);
  useEffect(
    () =>
      subscribeWhileMounted(async () => {
        const off = await onUpdateProgress((p) => chunkMapModel.accept(p));
        setListening(true);
        return off;
      }),
    [],
  );
  return (
    <main className="w-[720px] p-page">
      <p data-testid="listening">{listening ? "yes" : "no"}</p>
      <button className="mb-2 text-info" onClick={() => setShown((s) => !s)}>
        {shown ? "Hide map" : "Show map"}
      </button>
      {shown && (
        <ChunkMap
          onFrame={(r) => {
            probe.frames++;
            probe.last = r;
          }}
        />
      )}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Fixture />);
