// What the profile and invites views show while nobody is signed in, and the
// profile fetch both need once somebody is.
import { useEffect } from "react";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";

export function NotSignedIn({ onSignIn }: { onSignIn: () => void }) {
  return (
    <div className="flex h-full items-center justify-center p-6">
      <EmptyState
        title="Not signed in"
        action={
          <Button size="sm" onClick={onSignIn}>
            Sign in
          </Button>
        }
      />
    </div>
  );
}

// Fetches the profile when signed in without one.
export function useProfileWhenSignedIn() {
  const { isAuthenticated, profile, refreshProfile } = useLauncher((l) => ({
    isAuthenticated: l.isAuthenticated,
    profile: l.profile,
    refreshProfile: l.refreshProfile,
  }));
  const missing = isAuthenticated && !profile;
  useEffect(() => {
    if (missing) void refreshProfile();
  }, [missing, refreshProfile]);
}
