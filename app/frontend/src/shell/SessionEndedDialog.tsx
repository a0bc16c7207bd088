import { Ban, Clock, LogOut, type LucideIcon } from "lucide-react";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { Dialog, DialogDescription, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../ui/dialog";
import { mergeClasses } from "../ui/mergeClasses";

type Tone = "brand" | "info" | "attention";

interface Entry {
  icon: LucideIcon;
  title: string;
  body: string;
  button: string;
  tone: Tone;
  danger: boolean;
}

const entries: Record<string, Entry> = {
  expired: {
    icon: Clock,
    title: "Signed out elsewhere",
    body: "You were signed out from another device, from your account settings, or after a long time idle. Sign in again to continue.",
    button: "Sign in",
    tone: "brand",
    danger: false,
  },
  banned: {
    icon: Ban,
    title: "This account cannot sign in",
    body: "This account is not allowed to sign in. Contact support if you think this is a mistake.",
    button: "Close",
    tone: "attention",
    danger: true,
  },
  "signed-out": {
    icon: LogOut,
    title: "Signed out",
    body: "Your session was ended elsewhere. Sign in again to continue.",
    button: "Sign in",
    tone: "info",
    danger: false,
  },
};

export const sessionEndedEntry = (reason: string): Entry => entries[reason] ?? entries.expired;

const tiles: Record<Tone, string> = {
  brand: "bg-brand/15 text-brand",
  info: "bg-info/15 text-info",
  attention: "bg-attention/15 text-attention-text",
};

export function SessionEndedDialog() {
  const { sessionEnded, dismissSessionEnded, login } = useLauncher((l) => ({
    sessionEnded: l.sessionEnded,
    dismissSessionEnded: l.dismissSessionEnded,
    login: l.login,
  }));
  if (sessionEnded === null) return null;
  const entry = sessionEndedEntry(sessionEnded);
  const Icon = entry.icon;
  const act = () => {
    dismissSessionEnded();
    if (!entry.danger) void login();
  };
  return (
    <Dialog open onOpenChange={(open) => !open && dismissSessionEnded()}>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface
            role="alertdialog"
            strip={entry.tone}
            className="w-[360px] max-w-[360px] items-center gap-3 px-6 pb-6 pt-7 text-center"
            onOpenAutoFocus={(e) => {
              e.preventDefault();
              (e.currentTarget as HTMLElement).querySelector<HTMLButtonElement>("button[data-primary]")?.focus();
            }}
          >
            <span className={mergeClasses("flex size-10 items-center justify-center rounded-md", tiles[entry.tone])}>
              <Icon aria-hidden="true" className="size-5" />
            </span>
            <DialogTitle size="alert">{entry.title}</DialogTitle>
            <DialogDescription className="text-[14px]">{entry.body}</DialogDescription>
            <Button data-primary size="lg" variant={entry.danger ? "destructive" : "action"} className="mt-2 w-full" onClick={act}>
              {entry.button}
            </Button>
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}
