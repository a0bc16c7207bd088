import { ToastHost } from "./api/ToastHost";
import { ChatProvider } from "./chat/ChatProvider";
import { AppShell } from "./shell/AppShell";
import { PeerAccessDialog } from "./shell/PeerAccessDialog";
import { SelfUpdateOverlay } from "./shell/SelfUpdateOverlay";
import { SessionEndedDialog } from "./shell/SessionEndedDialog";
import { LauncherProvider } from "./state/LauncherProvider";
import { LibraryStatusProvider } from "./state/LibraryStatusProvider";

// The page's root. The incoming-call dialog (beside the shell) and the
// package-manager link watcher (before the dialogs) take their places here
// once they are built.
export function App() {
  return (
    <LauncherProvider>
      <ChatProvider>
        <LibraryStatusProvider>
          <AppShell />
        </LibraryStatusProvider>
      </ChatProvider>
      <SessionEndedDialog />
      <PeerAccessDialog />
      <ToastHost />
      <SelfUpdateOverlay />
    </LauncherProvider>
  );
}
