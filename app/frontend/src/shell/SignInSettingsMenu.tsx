import { Download, Loader2, RefreshCw, RotateCcw, Settings as Gear, SkipForward } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { canSwitch, choiceOf, chosenAddress, productionTitle, withoutScheme, type EndpointChoice } from "../api/endpoints";
import { settingsApi } from "../settings";
import { accountApi } from "../state/accountApi";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { selfUpdateStatusText } from "../api/selfUpdate";
import type { SettingsView } from "../api/types";
import { buildSettings } from "../buildSettings";
import { errorText } from "../api/errorText";
import { useLauncher } from "../state/LauncherProvider";
import { useClock } from "../state/clock";
import { sharedQueries } from "../state/sharedQueries";
import { Button } from "../ui/button";
import { mergeClasses } from "../ui/mergeClasses";

export const RESTART_HOLD_MS = 8_000;

export interface SignInSettingsMenuProps {
  settings: SettingsView | null;
  onSettings: (settings: SettingsView) => void;
}

function Item({ icon, children, ...props }: { icon: ReactNode; children: ReactNode } & React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      className="flex w-full items-center gap-2.5 rounded-sm px-3 py-2 text-left text-[13px] font-semibold text-white hover:bg-white/[0.06] disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0"
      {...props}
    >
      {icon}
      {children}
    </button>
  );
}

export function SignInSettingsMenu({ settings, onSettings }: SignInSettingsMenuProps) {
  const l = useLauncher((s) => ({
    applyLauncherSelfUpdate: s.applyLauncherSelfUpdate,
    checkLauncherSelfUpdate: s.checkLauncherSelfUpdate,
    loginPending: s.loginPending,
    selfUpdate: s.selfUpdate,
    selfUpdateCheckedAt: s.selfUpdateCheckedAt,
    selfUpdateChecking: s.selfUpdateChecking,
    selfUpdateInstalling: s.selfUpdateInstalling,
    skipSignIn: s.skipSignIn,
  }));
  const clock = useClock();
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<EndpointChoice>("production");
  const [customText, setCustomText] = useState("");
  const [inUse, setInUse] = useState<string | null>(null);
  const [restarting, setRestarting] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const gear = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const focusFirst = useRef(false);
  const devAddress = settings?.dev_api_base_url ?? null;
  const devMode = settings?.dev_mode === true;

  // Read again at each opening: the menu names the endpoint in use.
  const configQuery = useQuery(sharedQueries.config, { enabled: open });
  const config = configQuery.data ?? null;
  const switchCall = useMutation(
    async (address: string | null) => ({
      next: await settingsApi.setDevEndpoint(address),
      config: await accountApi.getConfig().catch((e: unknown) => {
        console.warn("get_config failed", e);
        return null;
      }),
    }),
    {
      onSuccess: ({ next, config: c }) => {
        onSettings(next);
        if (!c) return;
        configQuery.setData(c);
        setInUse(c.api.base_url);
      },
    },
  );
  const switching = switchCall.busy;
  const error = switchCall.error ? errorText(switchCall.error) : null;

  useEffect(() => {
    if (!open || !focusFirst.current) return;
    focusFirst.current = false;
    menu.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
  }, [open]);

  const closeToGear = () => {
    setOpen(false);
    gear.current?.focus();
  };

  const toggle = () => {
    if (open) return setOpen(false);
    const c = choiceOf(devAddress);
    setChoice(c);
    setCustomText(c === "custom" ? (devAddress ?? "") : "");
    switchCall.reset();
    setInUse(null);
    setOpen(true);
  };

  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      if (box.current?.contains(document.activeElement)) closeToGear();
      else setOpen(false);
    };
    document.addEventListener("pointerdown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  useEffect(() => (restarting ? clock.after(RESTART_HOLD_MS, () => setRestarting(false)) : undefined), [restarting, clock]);

  const restart = () => {
    setRestarting(true);
    settingsApi.restartApp().catch((e) => console.warn("restart_app failed", e));
  };

  const switchEndpoint = () => switchCall.run(chosenAddress(choice, customText));

  const status = l.selfUpdate;
  const summary = selfUpdateStatusText(status, l.selfUpdateChecking, l.selfUpdateCheckedAt);
  const summaryWarns = !l.selfUpdateChecking && (!!status?.available || !!status?.error);
  const defaultAddress = config?.default_api_base_url || buildSettings.productionApiBaseUrl;
  const choices: { value: EndpointChoice; title: string; detail: string }[] = [
    { value: "production", title: productionTitle(config?.default_api_base_url), detail: withoutScheme(defaultAddress) },
    { value: "local", title: "Local dev stack", detail: withoutScheme(buildSettings.localApiBaseUrl) },
    { value: "custom", title: "Custom", detail: "Any http:// or https:// URL" },
  ];

  return (
    <div
      ref={box}
      className="relative"
      // Tabbing past the menu closes it; a press elsewhere is the listener's.
      onBlur={(e) => {
        if (e.relatedTarget && !box.current?.contains(e.relatedTarget as Node)) setOpen(false);
      }}
    >
      <button
        ref={gear}
        type="button"
        aria-label="Sign-in settings"
        aria-haspopup="dialog"
        onKeyDown={(e) => {
          if (e.key !== "ArrowDown") return;
          e.preventDefault();
          if (open) return menu.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
          focusFirst.current = true;
          toggle();
        }}
        data-tooltip="Settings"
        aria-expanded={open}
        onClick={toggle}
        className="flex size-12 items-center justify-center text-text-secondary transition-colors hover:bg-white/[0.08] hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      >
        <Gear aria-hidden="true" className="size-[18px]" />
      </button>
      {open && (
        // A plain popover: its buttons, choices and field take the focus in turn.
        <div
          ref={menu}
          role="dialog"
          aria-label="Sign-in settings"
          data-popover-open=""
          className="absolute right-0 top-full z-40 max-h-[calc(100vh-56px)] w-[288px] overflow-y-auto rounded-md border border-line-control bg-raised p-1.5 shadow-dialog [overflow-wrap:anywhere]"
        >
          <div className="px-3 pb-2 pt-1.5">
            <div className="text-[13px] font-extrabold text-white">Orvane Launcher</div>
            <div className="font-mono text-[12px] text-text-muted">{config ? `v${config.app_version}` : ""}</div>
            <div className={mergeClasses("text-[12px]", summaryWarns ? "text-attention-text" : "text-text-muted")}>{summary}</div>
            {summary === "Check failed" && status?.error && (
              <div data-testid="self-update-error" className="text-[12px] text-text-muted [overflow-wrap:anywhere]">
                {status.error}
              </div>
            )}
          </div>
          {status?.available ? (
            <Item icon={<Download />} disabled={l.selfUpdateInstalling} onClick={() => void l.applyLauncherSelfUpdate()}>
              {status.latest_version ? `Update to ${status.latest_version} and restart` : "Update and restart"}
            </Item>
          ) : (
            <Item
              icon={l.selfUpdateChecking ? <Loader2 className="animate-spin" /> : <RefreshCw />}
              disabled={l.selfUpdateChecking}
              onClick={() => void l.checkLauncherSelfUpdate()}
            >
              Check for updates
            </Item>
          )}
          <Item icon={<RotateCcw />} disabled={restarting} onClick={restart}>
            {restarting ? "Restarting…" : "Restart launcher"}
          </Item>
          {devMode && (
            <>
              <Item icon={<SkipForward />} disabled={l.loginPending} onClick={l.skipSignIn}>
                Skip sign in
              </Item>
              <div className="mt-1.5 border-t border-line-card px-3 pt-2.5">
                <div className="type-field-label mb-1.5">API endpoint</div>
                <div role="radiogroup" aria-label="API endpoint" className="flex flex-col gap-1">
                  {choices.map((c) => (
                    <label key={c.value} className="flex cursor-pointer items-start gap-2 rounded-sm py-1 text-[13px]">
                      <input
                        type="radio"
                        name="api-endpoint"
                        value={c.value}
                        checked={choice === c.value}
                        onChange={() => setChoice(c.value)}
                        className="mt-0.5 accent-brand"
                      />
                      <span className="min-w-0">
                        <span className="block font-semibold text-white">{c.title}</span>
                        <span className="block truncate font-mono text-[11px] text-text-muted">{c.detail}</span>
                      </span>
                    </label>
                  ))}
                </div>
                {choice === "custom" && (
                  <input
                    type="text"
                    aria-label="Custom API endpoint"
                    placeholder="https://"
                    spellCheck={false}
                    value={customText}
                    onChange={(e) => setCustomText(e.target.value)}
                    className="mt-1.5 h-8 w-full rounded-sm border border-line-control bg-control px-2 font-mono text-[12px] text-white focus:outline-none focus:ring-2 focus:ring-ring"
                  />
                )}
                <Button
                  size="xs"
                  variant="secondary"
                  className="mt-2 w-full"
                  disabled={switching || !canSwitch(choice, customText, devAddress)}
                  onClick={() => void switchEndpoint()}
                >
                  {switching ? "Switching…" : "Switch endpoint"}
                </Button>
                {inUse && <p className="mt-1.5 break-all text-[12px] text-text-muted">In use: {inUse}</p>}
              </div>
            </>
          )}
          {error && <p className="px-3 pb-1.5 pt-2 text-[12px] text-attention-text [overflow-wrap:anywhere]">{error}</p>}
        </div>
      )}
    </div>
  );
}
