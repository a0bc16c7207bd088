// What the rest of the page uses of the game pages; their other files are their own.
export { BandwidthCapInput } from "./BandwidthCapInput";
export { CustomGameDialog } from "./CustomGameDialog";
export { DownloadsView } from "./DownloadsView";
export { customProfileId, gameApi } from "./gameApi";
export { GameView } from "./GameView";
export { gameKeys, gameQueries } from "./gameQueries";
