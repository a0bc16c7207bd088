import { ToastHost } from "./ui/toastHost";
import { ChatProvider, IncomingCallDialog } from "./chat";
import { KpmLinkWatcher } from "./create";
import { AppShell, PeerAccessDialog, SelfUpdateOverlay, SessionEndedDialog } from "./shell";
import { LauncherProvider } from "./state/LauncherProvider";
import { LibraryStatusProvider } from "./state/LibraryStatusProvider";
import { TooltipLayer } from "./ui/tooltip";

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
      <TooltipLayer />
    </LauncherProvider>
  );
}
