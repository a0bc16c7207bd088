import { ToastHost } from "./ui/toastHost";
import { ChatProvider, IncomingCallDialog } from "./chat";
import { KpmLinkWatcher } from "./create";
import { AppShell, PeerAccessDialog, SelfUpdateOverlay, SessionEndedDialog } from "./shell";
import { LauncherProvider } from "./state/LauncherProvider";
import { LibraryStatusProvider } from "./state/LibraryStatusProvider";
import { PartErrorBoundary } from "./ui/partErrorBoundary";
import { TooltipLayer } from "./ui/tooltip";

// The page's root. Each part over the page fails alone (the views do so in
// the shell); the outermost boundary keeps a window that says what failed
// should a store itself fail.
export function App() {
  return (
    <PartErrorBoundary name="launcher window">
      <LauncherProvider>
        <ChatProvider>
          <LibraryStatusProvider>
            <PartErrorBoundary name="main window">
              <AppShell />
            </PartErrorBoundary>
          </LibraryStatusProvider>
          <PartErrorBoundary name="incoming call dialog" floating>
            <IncomingCallDialog />
          </PartErrorBoundary>
        </ChatProvider>
        <PartErrorBoundary name="package manager link" floating>
          <KpmLinkWatcher />
        </PartErrorBoundary>
        <PartErrorBoundary name="sign-out notice" floating>
          <SessionEndedDialog />
        </PartErrorBoundary>
        <PartErrorBoundary name="access prompt" floating>
          <PeerAccessDialog />
        </PartErrorBoundary>
        <PartErrorBoundary name="notices" floating>
          <ToastHost />
        </PartErrorBoundary>
        <PartErrorBoundary name="launcher update overlay" floating>
          <SelfUpdateOverlay />
        </PartErrorBoundary>
        <PartErrorBoundary name="hover texts" floating>
          <TooltipLayer />
        </PartErrorBoundary>
      </LauncherProvider>
    </PartErrorBoundary>
  );
}
