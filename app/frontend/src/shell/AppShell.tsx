import type { ComponentType } from "react";
import { ChatView, InvitesView, ProfileView } from "../chat";
import { CreateView } from "../create";
import { DownloadsView, GameView } from "../game";
import { SettingsScreen, SteamShortcutBanner } from "../settings";
import type { View } from "../state/launcherState";
import { useLauncher } from "../state/LauncherProvider";
import { isVrGame } from "../state/vrGame";
import { PartErrorBoundary } from "../ui/partErrorBoundary";
import { ViewErrorBoundary } from "../ui/viewErrorBoundary";
import { SignInScreen } from "./SignInScreen";
import { Sidebar } from "./Sidebar";
import { useTabCycle } from "./tabCycle";
import { TitleBar } from "./TitleBar";

// One component per view; a view without one shows an empty area until it is built.
const views: Partial<Record<View, ComponentType>> = {
  game: GameView,
  chat: ChatView,
  create: CreateView,
  invites: InvitesView,
  downloads: DownloadsView,
  profile: ProfileView,
  settings: SettingsScreen,
};

// How a view is named when it fails.
const viewNames: Record<View, string> = {
  game: "game",
  chat: "chat",
  create: "Create",
  invites: "invites",
  downloads: "downloads",
  profile: "profile",
  settings: "settings",
};

// The banner above the current view: the Steam shortcut notice on the VR game's page.
function ViewBanner() {
  const { view, selectedGameId, config } = useLauncher((l) => ({ view: l.view, selectedGameId: l.selectedGameId, config: l.config }));
  if (view !== "game" || !isVrGame(selectedGameId, config)) return null;
  return <SteamShortcutBanner variant="banner" />;
}

// Sign-in is required unless the configuration says false.
export const signInRequired = (requireLogin: boolean | null | undefined) => requireLogin !== false;

export function AppShell() {
  const { bootstrapped, config, isAuthenticated, signInSkipped, view } = useLauncher((l) => ({
    bootstrapped: l.bootstrapped,
    config: l.config,
    isAuthenticated: l.isAuthenticated,
    signInSkipped: l.signInSkipped,
    view: l.view,
  }));
  useTabCycle();
  if (!bootstrapped) return <SignInScreen booting />;
  if (signInRequired(config?.require_login) && !isAuthenticated && !signInSkipped) return <SignInScreen />;
  const CurrentView = views[view];
  return (
    <div className="flex h-full flex-col bg-canvas text-white">
      <PartErrorBoundary name="title bar">
        <TitleBar />
      </PartErrorBoundary>
      <div className="flex min-h-0 flex-1">
        <PartErrorBoundary name="sidebar">
          <Sidebar />
        </PartErrorBoundary>
        <main className="flex min-w-0 flex-1 flex-col" data-view={view}>
          <PartErrorBoundary name="banner">
            <ViewBanner />
          </PartErrorBoundary>
          <div className="min-h-0 flex-1 overflow-auto">
            {CurrentView && (
              <ViewErrorBoundary key={view} name={viewNames[view]}>
                <CurrentView />
              </ViewErrorBoundary>
            )}
          </div>
        </main>
      </div>
    </div>
  );
}
