import { ExternalLink } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { copyText } from "../api/clipboard";
import { settingsApi } from "../settings";
import { useMutation } from "../api/mutation";
import { useSettingsRecord } from "../state/sharedQueries";
import { Spinner } from "../ui/spinner";
import wordmarkPurple from "../assets/wordmark-purple.svg";
import { useClock } from "../state/clock";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { dragRegion } from "./dragRegion";
import { HideToTrayButton } from "./HideToTrayButton";
import { LauncherUpdateChip } from "./LauncherUpdateChip";
import { SignInSettingsMenu } from "./SignInSettingsMenu";

export const COPIED_MS = 2_000;
// How long a sign-in may wait on the browser before the screen says what may be wrong.
export const WAIT_HINT_MS = 30_000;

const backdrop = [
  "linear-gradient(90deg, rgba(5,4,8,.97) 0%, rgba(5,4,8,.9) 30%, rgba(5,4,8,.25) 62%, rgba(5,4,8,.1) 100%)",
  "radial-gradient(circle at 82% 38%, hsl(var(--brand) / 0.55), transparent 45%)",
  "radial-gradient(circle at 64% 88%, hsl(var(--brand-blue) / 0.45), transparent 40%)",
  "radial-gradient(circle at 92% 85%, hsl(var(--lilac) / 0.18), transparent 35%)",
].join(", ");

function Brand() {
  return (
    <div className="flex items-end gap-3">
      <img src={wordmarkPurple} alt="Orvane" className="h-10" draggable={false} />
      <span className="pb-1 text-[13px] font-extrabold uppercase tracking-[0.3em] text-white">Launcher</span>
    </div>
  );
}

function SignInLink({ url, opened }: { url: string; opened: boolean }) {
  const clock = useClock();
  const [copied, setCopied] = useState(false);
  useEffect(() => setCopied(false), [url]);
  useEffect(() => (copied ? clock.after(COPIED_MS, () => setCopied(false)) : undefined), [copied, clock]);
  const copy = () =>
    copyText(url).then(
      () => setCopied(true),
      (e) => console.warn("clipboard write failed", e),
    );
  return (
    <div className="flex flex-col gap-1.5">
      <span className="type-field-label">{opened ? "Browser didn't open? Use this link" : "Sign-in link"}</span>
      <div className="flex gap-2">
        <input
          readOnly
          aria-label="Sign-in link"
          value={url}
          onFocus={(e) => e.currentTarget.select()}
          className="h-10 min-w-0 flex-1 rounded-sm border border-line-control bg-control px-3 font-mono text-[12px] text-white focus:outline-none focus:ring-2 focus:ring-ring"
        />
        <Button variant="secondary" onClick={() => void copy()}>
          {copied ? "Copied" : "Copy"}
        </Button>
      </div>
    </div>
  );
}

export function SignInScreen({ booting = false }: { booting?: boolean }) {
  const l = useLauncher((s) => ({
    bootError: s.bootError,
    cancelLogin: s.cancelLogin,
    config: s.config,
    login: s.login,
    loginError: s.loginError,
    loginLink: s.loginLink,
    loginPending: s.loginPending,
  }));
  const settingsQuery = useSettingsRecord();
  const settingsFailure = settingsQuery.error;
  useEffect(() => {
    if (settingsFailure) console.warn("get_settings failed", settingsFailure);
  }, [settingsFailure]);
  const settings = settingsQuery.data ?? null;
  const reset = useMutation(async () => await settingsApi.setDevEndpoint(null), {
    onSuccess: settingsQuery.setData,
    onError: (e) => console.warn("reset dev endpoint failed", e),
  });
  const resetting = reset.busy;
  const resetEndpoint = reset.run;

  const pending = !booting && l.loginPending;
  const link = l.loginLink;
  const devAddress = settings?.dev_mode ? settings.dev_api_base_url : null;
  const clock = useClock();
  const [waitedLong, setWaitedLong] = useState(false);
  const logIn = useRef<HTMLButtonElement>(null);
  const focusLogIn = useRef(false);

  useEffect(() => {
    setWaitedLong(false);
    return pending ? clock.after(WAIT_HINT_MS, () => setWaitedLong(true)) : undefined;
  }, [pending, clock]);

  // Cancelling gives the focus back to the button that started the sign-in.
  const { cancelLogin } = l;
  const cancel = () => {
    focusLogIn.current = true;
    void cancelLogin();
  };
  useEffect(() => {
    if (pending || !focusLogIn.current) return;
    focusLogIn.current = false;
    logIn.current?.focus();
  }, [pending]);
  useEffect(() => {
    if (!pending) return;
    const onKey = (e: KeyboardEvent) => {
      // An open popover takes its own Escape first.
      if (e.key !== "Escape" || e.defaultPrevented || document.querySelector("[data-popover-open]")) return;
      focusLogIn.current = true;
      void cancelLogin();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [pending, cancelLogin]);

  return (
    <div
      {...dragRegion}
      className="relative flex h-full flex-col overflow-hidden bg-canvas text-white"
      style={{ backgroundImage: backdrop }}
    >
      <header className="flex h-12 shrink-0 items-center justify-end gap-1">
        {!booting && (
          <>
            <LauncherUpdateChip className="rounded-full bg-black/50 px-2 py-1" />
            <SignInSettingsMenu settings={settings} onSettings={settingsQuery.setData} />
          </>
        )}
        <HideToTrayButton />
      </header>
      <main className="flex flex-1 items-center px-16">
        {/* One box for every state: the brand and the heading stay put when a sign-in starts or ends. */}
        <div data-testid="sign-in-block" className="flex min-h-[400px] w-[400px] flex-col gap-5">
          <Brand />
          {booting ? (
            l.bootError ? (
              <div className="flex flex-col gap-4">
                <p role="alert" className="text-[14px] text-attention-text [overflow-wrap:anywhere]">
                  {l.bootError}
                </p>
                <Button
                  variant="secondary"
                  className="self-start"
                  onClick={() => settingsApi.restartApp().catch((e) => console.warn("restart_app failed", e))}
                >
                  Restart launcher
                </Button>
              </div>
            ) : (
              <div role="status" className="flex flex-col gap-1.5">
                <div className="flex items-center gap-3 text-[15px] text-text-secondary">
                  <Spinner size={22} />
                  Loading…
                </div>
                {/* What the start-up waits for, so a slow answer is not a mystery. */}
                <p className="pl-[34px] text-[13px] text-text-muted">
                  {l.config ? "Checking your sign-in…" : "Reading the launcher's configuration…"}
                </p>
              </div>
            )
          ) : pending ? (
            <div className="flex flex-col gap-2">
              <div className="flex items-center gap-3">
                <Spinner size={22} />
                <h1 className="type-page-title">Finish in your browser</h1>
              </div>
              {!l.loginError && (
                <p className="text-[14px] text-text-secondary">
                  {link && !link.opened
                    ? "Your browser didn't open. Copy this link into it to sign in."
                    : "Complete sign-in in your browser, then return here."}
                </p>
              )}
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              <h1 className="type-page-title">Sign in to play</h1>
              <p className="text-[14px] text-text-secondary">
                Games and content from Orvane. Use your Orvane account and we'll open your browser to finish signing in.
              </p>
            </div>
          )}
          {pending && link && <SignInLink url={link.url} opened={link.opened} />}
          {!booting &&
            (pending ? (
              <div className="flex gap-2">
                <Button size="lg" variant="secondary" disabled className="flex-1">
                  Waiting for browser…
                </Button>
                <Button size="lg" variant="ghost" onClick={cancel}>
                  Cancel
                </Button>
              </div>
            ) : (
              <Button ref={logIn} size="action" variant="action" className="self-start" onClick={() => void l.login()}>
                Log in
                <ExternalLink aria-hidden="true" />
              </Button>
            ))}
          {pending && waitedLong && !l.loginError && (
            <p role="status" className="text-[13px] text-text-muted">
              Still waiting? If the sign-in page didn't load in your browser, the sign-in service may be unreachable. Check your connection,
              then cancel and try again.
            </p>
          )}
          {!booting && l.loginError && (
            <p role="alert" className="text-[13px] text-attention-text [overflow-wrap:anywhere]">
              {l.loginError}
            </p>
          )}
        </div>
      </main>
      {/* Every part of the screen sits in a landmark, so a screen reader's regions hold it all. */}
      <footer>
        {!booting && devAddress && (
          <div className="absolute bottom-4 left-6 flex items-center gap-2 text-[12px] text-text-muted">
            <span>
              Developer endpoint: <span className="font-mono">{devAddress}</span>
            </span>
            <Button variant="link" size="xs" className="h-auto px-0" disabled={resetting} onClick={() => void resetEndpoint()}>
              {resetting ? "Switching…" : "Reset to production"}
            </Button>
          </div>
        )}
        <div className="absolute bottom-4 right-6 text-[11px] text-text-label">Orvane Studios</div>
      </footer>
    </div>
  );
}
