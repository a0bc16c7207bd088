import { ChunkMap } from "./chunkMap/ChunkMap";
import { useLauncher } from "../state/LauncherProvider";
import { SpeedChart } from "./SpeedChart";

// After a job its last chunk picture and last 20 s of throughput stay.
export function FinishedDownloadDetails() {
  const { chunkMap } = useLauncher((l) => ({ chunkMap: l.chunkMap }));
  return (
    <div className="flex flex-wrap gap-5 px-5 pb-4">
      <div className="min-w-[340px] flex-1">
        <ChunkMap model={chunkMap} />
      </div>
      <figure className="h-[150px] w-[360px] max-w-full">
        <SpeedChart active={false} />
      </figure>
    </div>
  );
}
