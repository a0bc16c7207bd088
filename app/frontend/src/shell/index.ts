// What the page's root mounts of the shell; its other files are its own.
export { AppShell } from "./AppShell";
export { PeerAccessDialog } from "./PeerAccessDialog";
export { SelfUpdateOverlay } from "./SelfUpdateOverlay";
export { SessionEndedDialog } from "./SessionEndedDialog";
