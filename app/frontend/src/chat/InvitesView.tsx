// The "invites" view: the user's codes, or the invite gate without access.
import { useEffect } from "react";
import { Spinner } from "../api/Spinner";
import { InviteGate } from "../game/InviteGate";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { InviteCodesPanel } from "./InviteCodesPanel";

export function InvitesView() {
  const { isAuthenticated, profile, refreshProfile, showSignIn } = useLauncher();
  const missing = isAuthenticated && !profile;
  useEffect(() => {
    if (missing) void refreshProfile();
  }, [missing, refreshProfile]);
  if (!isAuthenticated)
    return (
      <div className="flex h-full items-center justify-center p-6">
        <EmptyState
          title="Not signed in"
          action={
            <Button size="sm" onClick={showSignIn}>
              Sign in
            </Button>
          }
        />
      </div>
    );
  if (!profile)
    return (
      <div className="flex h-full items-center justify-center">
        <Spinner label="Loading your profile" />
      </div>
    );
  return profile.has_access === true ? <InviteCodesPanel /> : <InviteGate />;
}
