// The third step: run Unity's installer, quickly with the settings here or
// as its own setup window, and say what came of it.
import { useState } from "react";
import { pickPath } from "../../../api/dialogs";
import { useMutation } from "../../../api/mutation";
import { errorText } from "../../../api/errorText";
import { Button } from "../../../ui/button";
import { Spinner } from "../../../ui/spinner";
import { KpmErrorBox } from "../../shared/KpmErrorBox";
import { KpmNotice } from "../../shared/KpmNotice";
import { acceleratorApi } from "../acceleratorApi";
import type { AcceleratorInstallResult, AcceleratorStatus } from "../acceleratorTypes";
import { generatePassword } from "../generatePassword";
import { canStartInstall } from "../installCommand";
import { installOutcomeText } from "./installOutcome";
import { ManualInstall } from "./ManualInstall";
import { QuickInstallFields, type InstallForm } from "./QuickInstallFields";

export function InstallStep({
  view,
  setView,
  next,
}: {
  view: AcceleratorStatus;
  setView: (v: AcceleratorStatus) => void;
  next: () => void;
}) {
  const [form, setForm] = useState<InstallForm>(() => ({
    mode: "unattended",
    storageDir: view.prefs.storageDir ?? view.storageDir ?? "",
    adminUsername: view.prefs.adminUsername ?? view.adminUsername ?? "creator",
    adminPassword: generatePassword(),
    usageStatistics: true,
  }));
  const change = (update: Partial<InstallForm>) => setForm((f) => ({ ...f, ...update }));
  const [showPassword, setShowPassword] = useState(false);
  const [outcome, setOutcome] = useState<AcceleratorInstallResult | null>(null);
  const installer = useMutation(
    (request: InstallForm) =>
      acceleratorApi.install({
        mode: request.mode,
        storageDir: request.storageDir.trim() || null,
        adminUsername: request.adminUsername.trim(),
        adminPassword: request.adminPassword,
        usageStatistics: request.usageStatistics,
      }),
    {
      onSuccess: (o) => {
        setOutcome(o);
        if (o.status === "installed" || o.status === "finished") setView(o.view);
      },
    },
  );
  const picker = useMutation(
    (storageDir: string) =>
      pickPath({ directory: true, title: "Where the cache goes", ...(storageDir ? { defaultPath: storageDir } : {}) }),
    { onSuccess: (p) => p && change({ storageDir: p }) },
  );
  const running = installer.busy;
  // One box for both: the latest failure of a folder pick or of the installer.
  const error = picker.error ?? installer.error;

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

  if (!view.canInstallHere) return <ManualInstall view={view} next={next} />;

  const browse = () => void picker.run(form.storageDir);
  const install = () => {
    picker.reset();
    void installer.run(form);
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
            checked={form.mode === value}
            disabled={running}
            onChange={() => change({ mode: value })}
          />
          <span className="flex flex-col">
            <span className="font-bold">{title}</span>
            <span className="text-[12px] text-text-secondary">{detail}</span>
          </span>
        </label>
      ))}
      {form.mode === "unattended" && (
        <QuickInstallFields
          form={form}
          change={change}
          running={running}
          onBrowse={browse}
          showPassword={showPassword}
          toggleShowPassword={() => setShowPassword((s) => !s)}
        />
      )}
      {shown && <KpmNotice tone={shown.tone}>{shown.text}</KpmNotice>}
      <KpmErrorBox title="The installer could not be run" error={error ? errorText(error) : null} />
      <div className="flex justify-end">
        {outcome?.status === "installed" ? (
          <Button onClick={next}>Continue</Button>
        ) : running ? (
          <span className="flex items-center gap-2 text-text-secondary">
            <Spinner size={14} />
            Waiting for Unity's installer…
          </span>
        ) : (
          <Button disabled={!canStartInstall(form.mode, form.adminUsername, form.adminPassword, running)} onClick={install}>
            {form.mode === "unattended" ? "Install" : "Open Unity's installer"}
          </Button>
        )}
      </div>
    </div>
  );
}
