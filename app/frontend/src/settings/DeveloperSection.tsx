import { Code, Copy, Eye, EyeOff, Plug, Server } from "lucide-react";
import { useEffect, useState } from "react";
import { copyText } from "../api/clipboard";
import { confirmBox } from "../api/dialogs";
import { productionTitle } from "../api/endpoints";
import { settingsApi } from "./settingsApi";
import { useMutation } from "../api/mutation";
import { Spinner } from "../ui/spinner";
import { buildSettings } from "../buildSettings";
import { useClock } from "../state/clock";
import { errorText } from "../api/errorText";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { SettingsBlock, SettingsRow, SettingsSection } from "../ui/settings";
import { Switch } from "../ui/switch";
import { InlineError } from "../ui/values";
import { RegistrySettings } from "./RegistrySettings";
import { failureText } from "../api/failureText";
import type { SettingsScreenModel } from "./useSettingsScreen";

export const COPIED_MS = 1_500;
export const ENDPOINT_APPLYING_MS = 8_000;

const trimSlashes = (url: string) => url.replace(/\/+$/, "");

// Whether "Apply & restart" would change anything.
export function canApplyEndpoint(on: boolean, text: string, saved: string | null | undefined): boolean {
  if (on && text.trim() === "") return false;
  return (on ? text.trim() : null) !== (saved ?? null);
}

export function DeveloperSection({ m }: { m: SettingsScreenModel }) {
  const clock = useClock();
  const { isAuthenticated } = useLauncher((l) => ({ isAuthenticated: l.isAuthenticated }));
  const settings = m.settings;
  const config = m.config;
  const saved = settings?.dev_api_base_url ?? null;

  const [token, setToken] = useState<string | null>(null);
  const [tokenShown, setTokenShown] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [customOn, setCustomOn] = useState(saved !== null);
  const [customText, setCustomText] = useState(saved ?? buildSettings.localApiBaseUrl);
  const [restarting, setRestarting] = useState(false);

  // The switch follows the saved override whenever the settings arrive.
  useEffect(() => {
    setCustomOn(saved !== null);
    if (saved !== null) setCustomText(saved);
  }, [saved]);

  const revealing = useMutation(async () => String(await settingsApi.revealCredential()));
  const tokenError = revealing.error ? `Could not read the credential: ${errorText(revealing.error)}` : copyError;
  const reveal = async (): Promise<string | null> => {
    setCopyError(null);
    return (await revealing.run()) ?? null;
  };
  const show = async () => {
    if (tokenShown) {
      setTokenShown(false);
      setToken(null);
      return;
    }
    const t = await reveal();
    if (t !== null) {
      setToken(t);
      setTokenShown(true);
    }
  };
  const copy = async () => {
    const t = await reveal();
    if (t === null) return;
    try {
      await copyText(t);
      setCopied(true);
      clock.after(COPIED_MS, () => setCopied(false));
    } catch (e) {
      setCopyError(`Clipboard copy failed: ${errorText(e)}`);
    }
  };

  const channelSwitch = useMutation(async (enabled: boolean) => await settingsApi.setSessionChannel(enabled), {
    onSuccess: m.setSessionChannel,
    onError: () => void m.reloadSessionChannel(),
  });

  // After the switch the launcher restarts; the button waits for it a while.
  const endpoint = useMutation((address: string | null) => settingsApi.setDevEndpoint(address), {
    onSuccess: () => {
      void settingsApi.restartApp().catch(() => {});
      setRestarting(true);
    },
  });
  useEffect(() => (restarting ? clock.after(ENDPOINT_APPLYING_MS, () => setRestarting(false)) : undefined), [restarting, clock]);
  const applying = endpoint.busy || restarting;
  const endpointError = failureText(endpoint.error);

  const apply = async () => {
    const address = customOn ? customText.trim() : null;
    const question = address ? `Point this launcher at ${address}?` : "Return this launcher to its default endpoint?";
    const ok = await confirmBox(`${question}\n\nThe launcher will restart. Each endpoint keeps its own sign-in.`, {
      title: "Switch API endpoint",
      kind: "warning",
    }).catch(() => false);
    if (ok) await endpoint.run(address);
  };

  const channel = m.sessionChannel;
  const channelError = failureText(channelSwitch.error) ?? channel?.error;
  const defaultLabel = config
    ? `${productionTitle(config.default_api_base_url).toLowerCase()} (${config.default_api_base_url || buildSettings.productionApiBaseUrl})`
    : "production";
  const inUse = config?.api.base_url ?? null;
  const overrideInactive = saved !== null && inUse !== null && trimSlashes(saved) !== trimSlashes(inUse);

  return (
    <>
      <RegistrySettings />
      <SettingsSection title="Developer" icon={<Code aria-hidden="true" />}>
        <SettingsRow
          label="Developer mode"
          htmlFor="dev-mode"
          description="Turn this off to hide the section again. Re-unlock it by clicking the version in About 5 times."
          control={
            <Switch
              id="dev-mode"
              checked={settings?.dev_mode ?? false}
              disabled={!settings}
              onCheckedChange={(on) => {
                if (!on) {
                  setToken(null);
                  setTokenShown(false);
                }
                void m.change(() => settingsApi.setDevMode(on));
              }}
            />
          }
        />
        <SettingsBlock>
          <span className="font-bold">Developer session token</span>
          <p className="type-small">
            A child session of this launcher sign-in, minted for the identity “developer” and sent as the bearer on API calls. It is
            long-lived, shows as its own row in your account’s session list, and can be revoked there without signing the launcher out.
            Anyone holding it can act as you until then.
          </p>
          <div className="flex gap-2">
            <Input
              readOnly
              aria-label="Developer session token"
              className="font-mono"
              type={tokenShown ? "text" : "password"}
              value={token ?? ""}
              placeholder={isAuthenticated ? "Hidden - click Show" : "Not signed in"}
            />
            <Button variant="secondary" disabled={!isAuthenticated || revealing.busy} onClick={() => void show()}>
              {tokenShown ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
              {tokenShown ? "Hide" : "Show"}
            </Button>
            <Button variant="secondary" disabled={!isAuthenticated || revealing.busy} onClick={() => void copy()}>
              <Copy aria-hidden="true" />
              {copied ? "Copied" : "Copy"}
            </Button>
          </div>
          {tokenError && <InlineError>{tokenError}</InlineError>}
        </SettingsBlock>
        <SettingsRow
          label={
            <span className="inline-flex items-center gap-1.5">
              <Plug aria-hidden="true" className="size-4 text-text-muted" />
              Session channel over TCP
            </span>
          }
          htmlFor="session-channel"
          description={`How the Unity editor and other programs on this computer ask to use your session${
            channel?.address ? ` (${channel.address})` : ""
          }. Every program is approved under Connected apps before it gets anything. Turn this off to refuse all of them. Remembered across restarts.`}
          control={
            <Switch
              id="session-channel"
              checked={channel?.enabled === true}
              disabled={channelSwitch.busy || channel === null}
              onCheckedChange={(on) => void channelSwitch.run(on)}
            />
          }
        >
          {channelError && <InlineError>{channelError}</InlineError>}
        </SettingsRow>
        <SettingsRow
          label={
            <span className="inline-flex items-center gap-1.5">
              <Server aria-hidden="true" className="size-4 text-text-muted" />
              API endpoint
            </span>
          }
          description={
            <>
              Currently talking to <code className="rounded-sm bg-chip px-1 font-mono">{inUse ?? "…"}</code>. Switching signs you out and
              restarts the launcher - local-only accounts and games need the matching stack.
            </>
          }
        />
        <SettingsRow
          label="Use a custom endpoint"
          htmlFor="dev-endpoint"
          description={`Point this launcher at a local/dev stack instead of ${defaultLabel}.`}
          control={
            <div className="flex items-center gap-2">
              <Button
                variant="secondary"
                size="sm"
                disabled={applying || !canApplyEndpoint(customOn, customText, saved)}
                onClick={() => void apply()}
              >
                {applying && <Spinner size={14} />}
                {applying ? "Restarting…" : "Apply & restart"}
              </Button>
              <Switch id="dev-endpoint" checked={customOn} disabled={applying} onCheckedChange={setCustomOn} />
            </div>
          }
        >
          {customOn && (
            <Input
              aria-label="Custom API endpoint URL"
              className="font-mono"
              spellCheck={false}
              value={customText}
              placeholder={buildSettings.localApiBaseUrl}
              onChange={(e) => setCustomText(e.target.value)}
            />
          )}
          {endpointError && <InlineError>{endpointError}</InlineError>}
          {overrideInactive && (
            <p className="text-[13px] text-info">The saved override isn't active yet - restart the launcher to apply it.</p>
          )}
        </SettingsRow>
      </SettingsSection>
    </>
  );
}
