// What the rest of the page uses of the game pages; their other files are their own.
export { BandwidthCapInput } from "./BandwidthCapInput";
export { CustomGameDialog } from "./CustomGameDialog";
export { DownloadsView } from "./DownloadsView";
export { GameView } from "./GameView";
export { gameKeys } from "./gameQueries";
export { loadProfileChoices } from "./useLaunchProfiles";
