import { RefreshCw, X } from "lucide-react";
import { Spinner } from "../ui/spinner";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { mergeClasses } from "../ui/mergeClasses";
import { steamStatusStore, useSteamStatus, type SteamStatusStore } from "./steamStatusStore";

export interface SteamShortcutBannerProps {
  variant: "banner" | "inline";
  store?: SteamStatusStore;
}

// "Steam needs to restart": inline under the settings switch, or as a
// dismissable band above the VR game's page.
export function SteamShortcutBanner({ variant, store = steamStatusStore }: SteamShortcutBannerProps) {
  const { status, restarting, dismissed } = useSteamStatus(store);
  if (!status || status.pending == null || (variant === "banner" && dismissed)) return null;
  const blocked = status.restart_blocked ?? null;
  return (
    <Alert variant="info" role="status" className={mergeClasses(variant === "banner" && "rounded-none border-x-0 border-t-0")}>
      <div className="flex items-center gap-3">
        <div className="flex min-w-0 flex-1 flex-col">
          <span>
            {status.pending
              ? "To add TOLMEK to your Steam and SteamVR libraries, Steam needs to restart."
              : "To take TOLMEK out of your Steam and SteamVR libraries, Steam needs to restart."}
          </span>
          {blocked && <span className="text-[13px] font-medium text-text-muted">{blocked}</span>}
        </div>
        <Button
          variant="secondary"
          size="xs"
          disabled={!!blocked || restarting}
          data-tooltip={blocked ?? undefined}
          onClick={() => void store.restart()}
        >
          {restarting ? <Spinner size={14} /> : <RefreshCw aria-hidden="true" />}
          Restart Steam
        </Button>
        {variant === "banner" && (
          <Button variant="ghost" size="icon-xs" aria-label="Dismiss" onClick={store.dismiss}>
            <X aria-hidden="true" />
          </Button>
        )}
      </div>
    </Alert>
  );
}
