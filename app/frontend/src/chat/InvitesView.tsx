// The "invites" view: the user's codes, or the invite gate without access.
import { Spinner } from "../ui/spinner";
import { InviteGate } from "./InviteGate";
import { useLauncher } from "../state/LauncherProvider";
import { NotSignedIn, useProfileWhenSignedIn } from "./NotSignedIn";
import { InviteCodesPanel } from "./InviteCodesPanel";

export function InvitesView() {
  const { isAuthenticated, profile, showSignIn } = useLauncher((l) => ({
    isAuthenticated: l.isAuthenticated,
    profile: l.profile,
    showSignIn: l.showSignIn,
  }));
  useProfileWhenSignedIn();
  if (!isAuthenticated) return <NotSignedIn onSignIn={showSignIn} />;
  if (!profile)
    return (
      <div className="flex h-full items-center justify-center">
        <Spinner label="Loading your profile" />
      </div>
    );
  return profile.has_access === true ? <InviteCodesPanel /> : <InviteGate />;
}
