import { ToastHost } from "./api/ToastHost";
import { ChatProvider } from "./chat/ChatProvider";
import { KpmLinkWatcher } from "./create/KpmLinkWatcher";
import { AppShell } from "./shell/AppShell";
import { PeerAccessDialog } from "./shell/PeerAccessDialog";
import { SelfUpdateOverlay } from "./shell/SelfUpdateOverlay";
import { SessionEndedDialog } from "./shell/SessionEndedDialog";
import { LauncherProvider } from "./state/LauncherProvider";
import { LibraryStatusProvider } from "./state/LibraryStatusProvider";

// The page's root. The incoming-call dialog (beside the shell) takes its
// place here once it is built.
export function App() {
  return (
    <LauncherProvider>
      <ChatProvider>
        <LibraryStatusProvider>
          <AppShell />
        </LibraryStatusProvider>
      </ChatProvider>
      <KpmLinkWatcher />
      <SessionEndedDialog />
      <PeerAccessDialog />
      <ToastHost />
      <SelfUpdateOverlay />
    </LauncherProvider>
  );
}
