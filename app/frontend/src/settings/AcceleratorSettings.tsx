import { Copy, ExternalLink, Eye, EyeOff, Link2, Loader2, Play, RotateCw, Square, Zap } from "lucide-react";
import { useEffect, useState } from "react";
import { copyText } from "../api/clipboard";
import {
  acceleratorApi,
  AcceleratorCachePanel,
  AcceleratorSetupDialog,
  describeAccelerator,
  KpmErrorBox,
  useAcceleratorStatus,
} from "../create";
import { useClock } from "../state/clock";
import { errorText } from "../api/errorText";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { SettingsBlock, SettingsRow, SettingsSection } from "../ui/settings";
import { Switch } from "../ui/switch";
import { Tag } from "../ui/tag";
import { InlineError, MonoValue } from "../ui/values";
import { isAcceleratorAddress } from "./addressChecks";

export function AcceleratorSettings() {
  const clock = useClock();
  const { view, error, busy, reload, apply, setView } = useAcceleratorStatus();
  const [setupOpen, setSetupOpen] = useState(false);
  const [address, setAddress] = useState("");
  const [password, setPassword] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [rowError, setRowError] = useState<string | null>(null);
  useEffect(() => setAddress(view?.prefs.endpoint ?? ""), [view]);
  useEffect(() => (copied ? clock.after(1500, () => setCopied(false)) : undefined), [copied, clock]);

  const summary = describeAccelerator(view);
  const usable = !!view && (view.installed || (!view.local && !!view.endpoint));
  const validAddress = isAcceleratorAddress(address);
  const askPassword = async () => (await acceleratorApi.adminPassword()) ?? "";
  const copyPassword = async () => {
    try {
      await copyText(password ?? (await askPassword()));
      setCopied(true);
    } catch (e) {
      setRowError(errorText(e));
    }
  };

  return (
    <SettingsSection
      title="Unity Accelerator"
      icon={<Zap />}
      description="Unity's cache for imported assets, compiled shaders and compressed textures. Connected projects import faster and share work. Unity software, under Unity's Terms of Service."
      actions={
        view && !view.installed && view.local ? (
          <Button variant="action" size="sm" onClick={() => setSetupOpen(true)}>
            <Zap aria-hidden="true" />
            Set up
          </Button>
        ) : (
          <Tag variant={summary.tone === "info" ? "info" : summary.tone === "attention" ? "attention" : "neutral"}>{summary.title}</Tag>
        )
      }
    >
      {error && (
        <SettingsBlock>
          <KpmErrorBox error={error} />
        </SettingsBlock>
      )}
      <SettingsRow
        label="Use it for my projects"
        htmlFor="settings-accel-enabled"
        description={
          !view
            ? "..."
            : usable
              ? `${view.linkedCount} of ${view.projects.length} projects connected${view.endpoint ? ` to ${view.endpoint}` : ""}. New projects join automatically; a project open in Unity joins when it closes.`
              : "Install the Accelerator on this computer, or point the launcher at one elsewhere below."
        }
        control={
          <div className="flex items-center gap-2">
            {view?.prefs.enabled && usable && (
              <Button
                variant="secondary"
                size="sm"
                disabled={busy !== null}
                onClick={() => void apply("Connecting", async () => (await acceleratorApi.link(null)).view)}
              >
                {busy === "Connecting" ? <Loader2 aria-hidden="true" className="animate-spin" /> : <Link2 aria-hidden="true" />}
                Connect now
              </Button>
            )}
            <Switch
              id="settings-accel-enabled"
              checked={view?.prefs.enabled ?? false}
              disabled={!view || busy !== null || !usable}
              onCheckedChange={(on) => void apply("Updating", () => acceleratorApi.setPrefs({ enabled: on }))}
            />
          </div>
        }
      />
      <SettingsRow
        label="Also cache import results"
        htmlFor="settings-accel-import"
        description="Reuses whole imports between projects. Unity 6.5 turns this off for new projects because results can differ between machines; on one PC it is the biggest saving."
        control={
          <Switch
            id="settings-accel-import"
            checked={view?.prefs.importResultCaching ?? true}
            disabled={!view || busy !== null}
            onCheckedChange={(on) => void apply("Updating", () => acceleratorApi.setPrefs({ importResultCaching: on }))}
          />
        }
      />
      <SettingsRow
        label="Separate cache per project"
        htmlFor="settings-accel-separate"
        description="Off: projects on the same Unity version share one cache name, so identical assets import once. On: each project has its own, as Unity recommends for teams."
        control={
          <Switch
            id="settings-accel-separate"
            checked={view?.prefs.perProjectNamespaces ?? false}
            disabled={!view || busy !== null}
            onCheckedChange={(on) => void apply("Updating", () => acceleratorApi.setPrefs({ perProjectNamespaces: on }))}
          />
        }
      />
      <SettingsRow
        label="Accelerator elsewhere"
        description="Use an Accelerator on another machine on your network instead of this computer's, as host:port (the Asset Import Pipeline port, 10080 unless changed). Leave empty for this computer."
      >
        <div className="flex max-w-[420px] gap-2">
          <Input
            aria-label="Accelerator address"
            className="max-w-[320px] font-mono"
            placeholder="192.168.1.20:10080"
            aria-invalid={!validAddress}
            value={address}
            onChange={(e) => setAddress(e.target.value)}
          />
          <Button
            disabled={!view || busy !== null || !validAddress || address.trim() === (view?.prefs.endpoint ?? "")}
            onClick={() => void apply("Saving", () => acceleratorApi.setPrefs({ endpoint: address.trim() }))}
          >
            Save
          </Button>
        </div>
        {!validAddress && <InlineError>Use host:port, such as 192.168.1.20:10080.</InlineError>}
      </SettingsRow>
      {view && view.installed && view.local && (
        <>
          <SettingsRow
            label="Service"
            description={
              <>
                {summary.detail}
                <MonoValue value={view.installDir} />
              </>
            }
            control={
              view.platform === "windows" && view.service ? (
                <div className="flex gap-2">
                  <Button
                    variant="secondary"
                    size="sm"
                    disabled={busy !== null}
                    onClick={() =>
                      void apply(view.running ? "Stopping" : "Starting", () => acceleratorApi.service(view.running ? "stop" : "start"))
                    }
                  >
                    {busy === "Stopping" || busy === "Starting" ? (
                      <Loader2 aria-hidden="true" className="animate-spin" />
                    ) : view.running ? (
                      <Square aria-hidden="true" />
                    ) : (
                      <Play aria-hidden="true" />
                    )}
                    {view.running ? "Stop" : "Start"}
                  </Button>
                  <Button
                    variant="secondary"
                    size="sm"
                    disabled={busy !== null || !view.running}
                    onClick={() => void apply("Restarting", () => acceleratorApi.service("restart"))}
                  >
                    {busy === "Restarting" ? <Loader2 aria-hidden="true" className="animate-spin" /> : <RotateCw aria-hidden="true" />}
                    Restart
                  </Button>
                </div>
              ) : (
                <Button
                  variant="secondary"
                  size="sm"
                  onClick={() => void acceleratorApi.open("install").catch((e) => setRowError(errorText(e)))}
                >
                  Open folder
                </Button>
              )
            }
          />
          <SettingsRow
            label="Dashboard"
            description={
              <>
                <MonoValue value={view.dashboardUrl} />
                {view.adminUsername
                  ? `Sign in as ${view.adminUsername}${view.adminPasswordStored === false ? " (the password is not stored here)" : ""}.`
                  : "Sign in with the account you created in the installer."}
              </>
            }
            control={
              <div className="flex gap-2">
                {view.adminPasswordStored && (
                  <>
                    <Button
                      variant="ghost"
                      size="sm"
                      onClick={() =>
                        password !== null ? setPassword(null) : void askPassword().then(setPassword, (e) => setRowError(errorText(e)))
                      }
                    >
                      {password !== null ? <EyeOff aria-hidden="true" /> : <Eye aria-hidden="true" />}
                      {password !== null ? "Hide" : "Show password"}
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => void copyPassword()}>
                      <Copy aria-hidden="true" />
                      {copied ? "Copied" : "Copy"}
                    </Button>
                  </>
                )}
                <Button
                  variant="secondary"
                  size="sm"
                  onClick={() => void acceleratorApi.open("dashboard").catch((e) => setRowError(errorText(e)))}
                >
                  <ExternalLink aria-hidden="true" />
                  Open
                </Button>
              </div>
            }
          >
            {password !== null && <Input readOnly aria-label="Dashboard password" className="font-mono" value={password} />}
            {rowError && <InlineError>{rowError}</InlineError>}
          </SettingsRow>
          <SettingsBlock>
            <AcceleratorCachePanel view={view} onChanged={setView} />
          </SettingsBlock>
        </>
      )}
      {setupOpen && view && (
        <AcceleratorSetupDialog
          view={view}
          onChanged={setView}
          onClose={() => {
            setSetupOpen(false);
            void reload();
          }}
        />
      )}
    </SettingsSection>
  );
}
