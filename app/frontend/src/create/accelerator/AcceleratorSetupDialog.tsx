import { Check, Zap } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { subscribeWhileMounted } from "../../api/bridge";
import { pickPath } from "../../api/dialogs";
import { Spinner } from "../../ui/spinner";
import { formatBytes } from "../../api/units";
import { errorText } from "../../state/launcherCore";
import { Button } from "../../ui/button";
import { Checkbox } from "../../ui/checkbox";
import { Input } from "../../ui/input";
import { Progress } from "../../ui/progress";
import { Switch } from "../../ui/switch";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { progressPercent } from "../shared/KpmProgressLine";
import { StepBar } from "../shared/StepBar";
import { acceleratorApi, onAcceleratorProgress, type AcceleratorPage } from "./acceleratorApi";
import type { AcceleratorInstallResult, AcceleratorStatus, InstallerDownload } from "./acceleratorTypes";
import { generatePassword } from "./generatePassword";
import {
  acceleratorSetupSteps,
  canContinueFromDownload,
  canStartInstall,
  firstSetupStep,
  manualInstallCommand,
  type SetupStep,
} from "./installCommand";

export interface AcceleratorSetupDialogProps {
  view: AcceleratorStatus;
  onClose: () => void;
  onChanged: (view: AcceleratorStatus) => void;
}

const openPage = (what: AcceleratorPage) => void acceleratorApi.open(what).catch((e) => console.error("open", e));

function PageLink({ what, children }: { what: AcceleratorPage; children: ReactNode }) {
  return (
    <Button variant="link" size="xs" className="h-auto px-0" onClick={() => openPage(what)}>
      {children}
    </Button>
  );
}

export function AcceleratorSetupDialog({ view: initial, onClose, onChanged }: AcceleratorSetupDialogProps) {
  const [view, setViewState] = useState(initial);
  const [step, setStep] = useState<SetupStep>(() => firstSetupStep(initial));
  const [label, setLabel] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = label !== null;

  const setView = (v: AcceleratorStatus) => {
    setViewState(v);
    onChanged(v);
  };
  const next = () => {
    const i = acceleratorSetupSteps.findIndex((s) => s.id === step);
    setStep(acceleratorSetupSteps[Math.min(i + 1, acceleratorSetupSteps.length - 1)].id);
  };
  // A dialog action: its label shows while it runs; a view it gives replaces ours.
  const run = async (name: string, action: () => Promise<AcceleratorStatus | null>): Promise<boolean> => {
    setLabel(name);
    setError(null);
    try {
      const v = await action();
      if (v) setView(v);
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      setLabel(null);
    }
  };
  const current = acceleratorSetupSteps.findIndex((s) => s.id === step);

  return (
    <KpmDialog title="Set up Unity Accelerator" icon={<Zap />} wide busy={busy} onClose={onClose}>
      <StepBar label="Steps" steps={acceleratorSetupSteps} current={current} disabled={busy} onPick={(id) => setStep(id as SetupStep)} />
      {step === "about" && <TermsStep view={view} busy={busy} run={run} next={next} />}
      {step === "download" && <DownloadStep view={view} busy={busy} run={run} next={next} setError={setError} />}
      {step === "install" && <InstallStep view={view} setView={setView} next={next} />}
      {step === "connect" && <ConnectStep view={view} busy={busy} run={run} onClose={onClose} />}
      <KpmErrorBox error={error} />
    </KpmDialog>
  );
}

type Run = (label: string, action: () => Promise<AcceleratorStatus | null>) => Promise<boolean>;

function TermsStep({ view, busy, run, next }: { view: AcceleratorStatus; busy: boolean; run: Run; next: () => void }) {
  const [ticked, setTicked] = useState(view.termsAccepted);
  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">What Unity Accelerator does</h3>
      <p className="text-text-secondary">
        Unity Accelerator is Unity's own cache for imported assets, compiled shader variants and compressed textures. It runs as a small
        service on this PC. Every Unity project pointed at it fetches finished work from the cache instead of redoing it, so switching
        between your projects, reimporting after a Library reset, and shader compiles all get faster.
      </p>
      <p className="text-text-secondary">
        It uses disk space: plan on roughly one project's Library folder per project, and it trims its oldest items itself when the drive
        runs low. You can see and clear what it holds from the launcher at any time.
      </p>
      <KpmNotice>
        <div className="font-bold text-white">Unity's software, under Unity's terms</div>
        <p>
          Unity Accelerator is made and licensed by Unity Technologies. Unity states that its use is subject to the Unity Terms of Service,
          which include the Unity Teams Additional Terms. The launcher does not bundle, mirror or change it: it downloads Unity's own
          installer from Unity's download server when you ask, and runs it as Unity ships it.
        </p>
        <div className="flex flex-wrap gap-4">
          <PageLink what="terms">Unity Terms of Service</PageLink>
          <PageLink what="teams-terms">Unity Teams Additional Terms</PageLink>
          <PageLink what="docs">Unity Accelerator manual</PageLink>
        </div>
      </KpmNotice>
      <label className="flex items-start gap-2.5">
        <Checkbox checked={ticked} disabled={busy} onCheckedChange={setTicked} className="mt-0.5" aria-label="Accept Unity's terms" />
        <span>
          I have read and accept the Unity Terms of Service, including the Unity Teams Additional Terms, for my use of Unity Accelerator.
        </span>
      </label>
      <div className="flex justify-end">
        {view.termsAccepted && ticked ? (
          <Button onClick={next}>Continue</Button>
        ) : (
          <Button
            disabled={!ticked || busy}
            onClick={() => void run("Saving", () => acceleratorApi.acceptTerms(true)).then((ok) => ok && next())}
          >
            {busy && <Spinner size={14} />}
            Accept and continue
          </Button>
        )}
      </div>
    </div>
  );
}

function signatureText(d: InstallerDownload): { tone: "info" | "default" | "attention"; text: string } {
  const s = d.signature;
  if (s.unity) return { tone: "info", text: `Signed by ${s.signer ?? ""}: this is Unity's installer (${formatBytes(d.bytes)}).` };
  if (s.state === "unchecked") return { tone: "default", text: `Downloaded (${formatBytes(d.bytes)}). ${s.reason ?? ""}` };
  return {
    tone: "attention",
    text:
      "This file is not signed by Unity" +
      (s.signer ? ` (signed by ${s.signer})` : "") +
      ": " +
      (s.reason ?? "it will not be run") +
      ". Try the download again, or get the installer from Unity's download page.",
  };
}

function DownloadStep({
  view,
  busy,
  run,
  next,
  setError,
}: {
  view: AcceleratorStatus;
  busy: boolean;
  run: Run;
  next: () => void;
  setError: (e: string | null) => void;
}) {
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number | null } | null>(null);
  const [download, setDownload] = useState<InstallerDownload | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!downloading) return;
    return subscribeWhileMounted(() => onAcceleratorProgress(setProgress));
  }, [downloading]);

  const start = async () => {
    setDownloading(true);
    setProgress(null);
    setFailure(null);
    setError(null);
    try {
      setDownload(await acceleratorApi.download());
      await run("Checking", () => acceleratorApi.status(false));
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setDownloading(false);
    }
  };
  const percent = progress ? (progressPercent({ name: "", ...progress }) ?? 0) : 0;
  const sizeText = !progress
    ? "Connecting to Unity"
    : formatBytes(progress.done) + (progress.total && progress.total > 0 ? ` of ${formatBytes(progress.total)}` : "");
  const signed = download ? signatureText(download) : null;

  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Download Unity's installer</h3>
      <p className="text-text-secondary">
        Unity Accelerator {view.release.version} (released {view.release.date}), fetched straight from Unity's download server. Nothing is
        installed yet.
      </p>
      <div className="flex flex-wrap items-center gap-3 rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="font-mono text-[13px] font-bold" data-tooltip={view.release.url}>
            {view.release.fileName}
          </span>
          <span className="truncate font-mono text-[12px] text-text-muted">{view.release.url}</span>
        </span>
        {downloading ? (
          <span className="flex items-center gap-2 text-text-secondary">
            <Spinner size={14} />
            Downloading…
          </span>
        ) : (
          <Button variant="action" size="sm" disabled={busy} onClick={() => void start()}>
            {download || view.installerPath ? "Download again" : "Download from Unity"}
          </Button>
        )}
      </div>
      {downloading && (
        <div className="flex flex-col gap-1.5">
          <Progress value={percent} tone="action" />
          <span className="text-[12px] text-text-secondary">{sizeText}</span>
        </div>
      )}
      {signed && <KpmNotice tone={signed.tone}>{signed.text}</KpmNotice>}
      {!download && view.installerPath && <p className="text-[13px] text-text-secondary">Already downloaded: {view.installerPath}</p>}
      <KpmErrorBox title="The download did not finish" error={failure} />
      <p className="text-[12px] text-text-muted">
        A newer release may be on <PageLink what="downloads">Unity's download page</PageLink>; the launcher offers the version it has
        checked.
      </p>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" disabled={busy || downloading} onClick={() => void run("Checking", () => acceleratorApi.status(false))}>
          Check again
        </Button>
        <Button disabled={!canContinueFromDownload(view, download, downloading)} onClick={next}>
          Continue
        </Button>
      </div>
    </div>
  );
}

function installOutcomeText(o: AcceleratorInstallResult): { tone: "info" | "default" | "attention"; text: ReactNode } {
  switch (o.status) {
    case "installed":
      return {
        tone: "info",
        text: `Unity Accelerator is installed and running${o.view.endpoint ? ` on ${o.view.endpoint}` : ""}. Your projects are being connected.`,
      };
    case "finished":
      return {
        tone: "attention",
        text: `Unity's installer finished (exit code ${o.exitCode ?? "unknown"}) but no Accelerator was found afterwards. If you cancelled it, run it again; otherwise check the install folder and Unity's installer log in your temp folder.`,
      };
    case "cancelled":
      return { tone: "default", text: "The administrator prompt was dismissed, so nothing was installed." };
    case "notDownloaded":
      return { tone: "attention", text: "The installer is not downloaded yet. Go back a step." };
    case "unverified":
      return { tone: "attention", text: `The downloaded file is not signed by Unity, so it was not run: ${o.reason}. Download it again.` };
    case "unsupported":
      return {
        tone: "default",
        text: (
          <>
            Run the installer yourself: <code className="font-mono">{o.command}</code>
          </>
        ),
      };
  }
}

function InstallStep({ view, setView, next }: { view: AcceleratorStatus; setView: (v: AcceleratorStatus) => void; next: () => void }) {
  const [mode, setMode] = useState<"unattended" | "interactive">("unattended");
  const [storageDir, setStorageDir] = useState(view.prefs.storageDir ?? view.storageDir ?? "");
  const [user, setUser] = useState(view.prefs.adminUsername ?? view.adminUsername ?? "creator");
  const [password, setPassword] = useState(() => generatePassword());
  const [showPassword, setShowPassword] = useState(false);
  const [statistics, setStatistics] = useState(true);
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<AcceleratorInstallResult | null>(null);
  const [error, setError] = useState<string | null>(null);

  if (view.installed && !outcome)
    return (
      <div className="flex flex-col gap-3 text-[14px]">
        <h3 className="type-card-title">Unity Accelerator is installed</h3>
        <p className="text-text-secondary">
          Found at {view.installDir}
          {view.storageDir && `, storing its cache in ${view.storageDir}`}. Nothing to install.
        </p>
        <div className="flex justify-end">
          <Button onClick={next}>Continue</Button>
        </div>
      </div>
    );

  if (!view.canInstallHere) {
    const system = view.platform === "macos" ? "macOS" : "Linux";
    return (
      <div className="flex flex-col gap-3 text-[14px]">
        <h3 className="type-card-title">Run Unity's installer</h3>
        <p className="text-text-secondary">
          On {system} Unity's installer needs administrator rights the launcher cannot ask for. Run it yourself, then come back and check
          again.
        </p>
        <KpmNotice>
          <p>{view.platform === "macos" ? "Open the downloaded .dmg, then in a terminal:" : "In a terminal:"}</p>
          <code className="block font-mono text-white [overflow-wrap:anywhere]">{manualInstallCommand(view)}</code>
          <p>
            The installer asks for a storage folder, a dashboard account and whether to send usage statistics to Unity. Choose "none" for
            TLS: the Editor talks to it on this PC only.
          </p>
        </KpmNotice>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={!view.installerPath} onClick={() => openPage("installer")}>
            Show the installer
          </Button>
          <Button onClick={next}>Continue</Button>
        </div>
      </div>
    );
  }

  const install = async () => {
    setRunning(true);
    setError(null);
    try {
      const o = await acceleratorApi.install({
        mode,
        storageDir: storageDir.trim() || null,
        adminUsername: user.trim(),
        adminPassword: password,
        usageStatistics: statistics,
      });
      setOutcome(o);
      if (o.status === "installed" || o.status === "finished") setView(o.view);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };
  const shown = outcome ? installOutcomeText(outcome) : null;

  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Install</h3>
      <p className="text-text-secondary">
        Windows will ask for administrator permission, because the Accelerator runs as a service. Choose how Unity's installer runs:
      </p>
      {(
        [
          ["unattended", "Quick install", "Runs Unity's installer with the settings below and no questions. Best for one PC."],
          [
            "interactive",
            "Run Unity's installer myself",
            'Opens Unity\'s own setup window, where you pick every option. Choose "none" for TLS.',
          ],
        ] as const
      ).map(([value, title, detail]) => (
        <label key={value} className="flex cursor-pointer items-start gap-2.5 rounded-md border border-line-card bg-canvas px-3 py-2">
          <input
            type="radio"
            name="accelerator-install-mode"
            className="mt-1"
            checked={mode === value}
            disabled={running}
            onChange={() => setMode(value)}
          />
          <span className="flex flex-col">
            <span className="font-bold">{title}</span>
            <span className="text-[12px] text-text-secondary">{detail}</span>
          </span>
        </label>
      ))}
      {mode === "unattended" && (
        <div className="flex flex-col gap-3 rounded-md border border-line-card px-3.5 py-3">
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">Cache folder</span>
            <span className="flex gap-2">
              <Input
                className="font-mono"
                placeholder="Empty: Unity's default folder under ProgramData"
                value={storageDir}
                disabled={running}
                onChange={(e) => setStorageDir(e.target.value)}
              />
              <Button
                variant="secondary"
                disabled={running}
                onClick={() =>
                  void pickPath({ directory: true, title: "Where the cache goes", ...(storageDir ? { defaultPath: storageDir } : {}) })
                    .then((p) => p && setStorageDir(p))
                    .catch((e) => setError(errorText(e)))
                }
              >
                Browse
              </Button>
            </span>
            <span className="type-small">
              Pick a drive with room: the cache grows to about one Library folder per project. A fast SSD other than the system drive is
              Unity's recommendation.
            </span>
          </label>
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">Dashboard user name</span>
            <Input value={user} disabled={running} onChange={(e) => setUser(e.target.value)} />
            <span className="type-small">For the Accelerator's web dashboard on this PC.</span>
          </label>
          <div className="flex flex-col gap-1.5">
            <span className="type-field-label">Dashboard password</span>
            <span className="flex gap-2">
              <Input
                aria-label="Dashboard password"
                className="font-mono"
                type={showPassword ? "text" : "password"}
                autoComplete="new-password"
                value={password}
                disabled={running}
                onChange={(e) => setPassword(e.target.value)}
              />
              <Button variant="ghost" onClick={() => setShowPassword((s) => !s)}>
                {showPassword ? "Hide password" : "Show password"}
              </Button>
              <Button variant="secondary" disabled={running} onClick={() => setPassword(generatePassword())}>
                New
              </Button>
            </span>
            <span className="type-small">Kept in your Windows credential store; Settings can show it again.</span>
          </div>
          <label className="flex items-start gap-2.5">
            <Checkbox
              checked={statistics}
              disabled={running}
              onCheckedChange={setStatistics}
              className="mt-0.5"
              aria-label="Send usage statistics to Unity"
            />
            <span className="flex flex-col">
              <span>Send usage statistics to Unity</span>
              <span className="type-small">The installer's own option, on by default in Unity's installer. Untick to turn it off.</span>
            </span>
          </label>
        </div>
      )}
      {shown && <KpmNotice tone={shown.tone}>{shown.text}</KpmNotice>}
      <KpmErrorBox title="The installer could not be run" error={error} />
      <div className="flex justify-end">
        {outcome?.status === "installed" ? (
          <Button onClick={next}>Continue</Button>
        ) : running ? (
          <span className="flex items-center gap-2 text-text-secondary">
            <Spinner size={14} />
            Waiting for Unity's installer…
          </span>
        ) : (
          <Button disabled={!canStartInstall(mode, user, password, running)} onClick={() => void install()}>
            {mode === "unattended" ? "Install" : "Open Unity's installer"}
          </Button>
        )}
      </div>
    </div>
  );
}

function projectStatus(p: AcceleratorStatus["projects"][number]): string {
  if (p.error) return "not a Unity project";
  if (!p.supported) return "Unity too old";
  if (p.openInUnity) return "open in Unity, connects when closed";
  return p.linked ? (p.namespacePrefix ?? "") : "not connected";
}

function ConnectStep({ view, busy, run, onClose }: { view: AcceleratorStatus; busy: boolean; run: Run; onClose: () => void }) {
  const available = view.installed || (!view.local && !!view.endpoint);
  const set = (update: Parameters<typeof acceleratorApi.setPrefs>[0]) => void run("Updating", () => acceleratorApi.setPrefs(update));
  const rows: [string, ReactNode, boolean, (on: boolean) => void, boolean][] = [
    [
      "Use Unity Accelerator for my projects",
      available
        ? `${view.linkedCount} of ${view.projects.length} connected${view.endpoint ? ` to ${view.endpoint}` : ""}.`
        : "Install the Accelerator first, or set an address in Settings.",
      view.prefs.enabled,
      (on) => set({ enabled: on }),
      busy || !available,
    ],
    [
      "Also cache import results",
      "Reuses whole imports between your projects. Unity 6.5 turns this off for new projects because results can differ between machines; on one PC it is the biggest saving.",
      view.prefs.importResultCaching,
      (on) => set({ importResultCaching: on }),
      busy,
    ],
    [
      "Separate cache per project",
      "Off: projects on the same Unity version share one cache, so identical assets import once. On: each project keeps its own, as Unity recommends for teams.",
      view.prefs.perProjectNamespaces,
      (on) => set({ perProjectNamespaces: on }),
      busy,
    ],
  ];
  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Connect your projects</h3>
      <p className="text-text-secondary">
        With this on, every Unity project the launcher knows is pointed at the Accelerator through its own Project Settings, and new
        projects join as you create or add them. Projects open in Unity right now are connected once they close.
      </p>
      {rows.map(([title, detail, on, change, disabled]) => (
        <div key={title} className="flex items-start gap-3">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="font-bold">{title}</span>
            <span className="text-[12px] text-text-secondary">{detail}</span>
          </span>
          <Switch aria-label={title} checked={on} disabled={disabled} onCheckedChange={change} />
        </div>
      ))}
      <ul className="flex max-h-40 flex-col gap-1 overflow-y-auto text-[13px]">
        {view.projects.map((p) => (
          <li key={p.path} className="flex items-center gap-2">
            {p.linked ? <Check aria-hidden="true" className="size-3.5 text-info" /> : <span className="size-3.5" />}
            <span className="font-bold">{p.name}</span>
            <span className="text-text-muted">{projectStatus(p)}</span>
          </li>
        ))}
      </ul>
      <div className="flex justify-end gap-2">
        {view.prefs.enabled && available && (
          <Button
            variant="secondary"
            disabled={busy}
            onClick={() => void run("Connecting", async () => (await acceleratorApi.link(null)).view)}
          >
            Connect now
          </Button>
        )}
        <Button onClick={onClose}>Done</Button>
      </div>
    </div>
  );
}
