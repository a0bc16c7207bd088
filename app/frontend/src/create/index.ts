// What the rest of the page uses of the creator tools; their other files are their own.
export { AcceleratorCachePanel } from "./accelerator/AcceleratorCachePanel";
export { acceleratorApi } from "./accelerator/acceleratorApi";
export { AcceleratorSetupDialog } from "./accelerator/AcceleratorSetupDialog";
export { describeAccelerator } from "./accelerator/describeAccelerator";
export { useAcceleratorStatus } from "./accelerator/useAcceleratorStatus";
export { CreateView } from "./CreateView";
export { KpmLinkWatcher } from "./KpmLinkWatcher";
export { kpmApi } from "./kpmApi";
export { kpmKeys, kpmQueries } from "./kpmQueries";
export type { KpmPrefsView } from "./kpmTypes";
export { setPendingKpmLink, type RouteLink } from "./pendingLink";
export { KpmErrorBox } from "./shared/KpmErrorBox";
