import { openExternalUrl } from "../../api/links";
import { Button } from "../../ui/button";
import { useHubInstallLink } from "../shared/useHubInstallLink";

// Shown once Unity Hub has a link that installs exactly this build.
export function EditorInstallButton({ version }: { version: string }) {
  const link = useHubInstallLink(version, null);
  if (!link) return null;
  return (
    <Button size="xs" variant="secondary" onClick={() => void openExternalUrl(link).catch((e) => console.error("open", e))}>
      Install
    </Button>
  );
}
