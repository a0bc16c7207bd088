import { useLauncher } from "../../state/LauncherProvider";
import { Button } from "../../ui/button";
import { StepCard } from "./StepCard";

export function SignInStep({ next, onSkip }: { next: () => void; onSkip: () => void }) {
  const { isAuthenticated, profile, setView } = useLauncher((l) => ({
    isAuthenticated: l.isAuthenticated,
    profile: l.profile,
    setView: l.setView,
  }));
  return (
    <StepCard
      done={isAuthenticated}
      title={isAuthenticated ? `Signed in${profile?.username ? ` as ${profile.username}` : ""}` : "Sign in"}
      text="Packages come from the Orvane registry, which knows you by your launcher sign-in. Your account needs creator access (studio, member or tk:creator) to see the SDK."
      onSkip={onSkip}
      buttons={
        isAuthenticated ? (
          <Button variant="action" onClick={next}>
            Continue
          </Button>
        ) : (
          <Button variant="action" onClick={() => setView("profile")}>
            Sign in
          </Button>
        )
      }
    />
  );
}
