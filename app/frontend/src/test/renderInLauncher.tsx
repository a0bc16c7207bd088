import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { ChunkMapModel } from "../state/chunkMapModel";
import { ClockContext } from "../state/clock";
import { LauncherProvider, useLauncher, type LauncherValue } from "../state/LauncherProvider";
import { SpeedSampler } from "../state/speedSampler";
import { manualClock, type ManualClock } from "./manualClock";

// Renders `children` inside the launcher's provider on a manual clock, with
// its own chunk map and sampler, and keeps the launcher's value for the test.
export function renderInLauncher(children: ReactNode, clock: ManualClock = manualClock()) {
  const seen: { launcher?: LauncherValue } = {};
  const Probe = () => {
    seen.launcher = useLauncher();
    return null;
  };
  render(
    <ClockContext.Provider value={clock}>
      <LauncherProvider chunkMap={new ChunkMapModel()} sampler={new SpeedSampler()}>
        <Probe />
        {children}
      </LauncherProvider>
    </ClockContext.Provider>,
  );
  return { launcher: () => seen.launcher!, clock };
}
