// The service's library could not be read: the page says so with a way to
// try again, whether it lists this computer's games meanwhile or nothing.
import { Loader2, RefreshCw } from "lucide-react";
import { useMutation } from "../api/mutation";
import { useLauncher } from "../state/LauncherProvider";
import { Alert, AlertDescription, AlertTitle } from "../ui/alert";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";

export const unreadTitle = "Couldn't load your library.";
export const localTitle = "Your library on the Orvane service isn't loaded.";
export const localWords = "Games installed or added on this computer are listed, and can be launched, managed or uninstalled.";

function RetryButton() {
  const { refreshLibrary } = useLauncher((l) => ({ refreshLibrary: l.refreshLibrary }));
  const retry = useMutation(refreshLibrary);
  return (
    <Button size="sm" variant="secondary" disabled={retry.busy} onClick={() => void retry.run()}>
      {retry.busy ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
      Retry
    </Button>
  );
}

// Nothing to list: an empty library would be untrue.
export function LibraryFailed({ error }: { error: string }) {
  return <EmptyState mark="white" title={unreadTitle} description={error} action={<RetryButton />} />;
}

// This computer's games are listed in place of the service's library.
export function LocalLibraryNotice({ error, className }: { error: string; className?: string }) {
  return (
    <Alert variant="attention" role="status" className={className}>
      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-0 flex-1">
          <AlertTitle>{localTitle}</AlertTitle>
          <AlertDescription>
            {error} {localWords}
          </AlertDescription>
        </div>
        <RetryButton />
      </div>
    </Alert>
  );
}
