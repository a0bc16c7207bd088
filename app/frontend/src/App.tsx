import { ToastHost } from "./api/ToastHost";
import { ChatProvider } from "./chat/ChatProvider";
import { IncomingCallDialog } from "./chat/IncomingCallDialog";
import { KpmLinkWatcher } from "./create/KpmLinkWatcher";
import { AppShell } from "./shell/AppShell";
import { PeerAccessDialog } from "./shell/PeerAccessDialog";
import { SelfUpdateOverlay } from "./shell/SelfUpdateOverlay";
import { SessionEndedDialog } from "./shell/SessionEndedDialog";
import { LauncherProvider } from "./state/LauncherProvider";
import { LibraryStatusProvider } from "./state/LibraryStatusProvider";

// The page's root.
export function App() {
  return (
    <LauncherProvider>
      <ChatProvider>
        <LibraryStatusProvider>
          <AppShell />
        </LibraryStatusProvider>
        <IncomingCallDialog />
      </ChatProvider>
      <KpmLinkWatcher />
      <SessionEndedDialog />
      <PeerAccessDialog />
      <ToastHost />
      <SelfUpdateOverlay />
    </LauncherProvider>
  );
}
