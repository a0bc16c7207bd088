// The settings a quick install hands Unity's installer.
import { Button } from "../../../ui/button";
import { Checkbox } from "../../../ui/checkbox";
import { Input } from "../../../ui/input";
import type { InstallRequest } from "../acceleratorTypes";
import { generatePassword } from "../generatePassword";

export type InstallForm = Omit<InstallRequest, "storageDir"> & { storageDir: string };

export function QuickInstallFields({
  form,
  change,
  running,
  onBrowse,
  showPassword,
  toggleShowPassword,
}: {
  form: InstallForm;
  change: (update: Partial<InstallForm>) => void;
  running: boolean;
  onBrowse: () => void;
  showPassword: boolean;
  toggleShowPassword: () => void;
}) {
  return (
    <div className="flex flex-col gap-3 rounded-md border border-line-card px-3.5 py-3">
      <label className="flex flex-col gap-1.5">
        <span className="type-field-label">Cache folder</span>
        <span className="flex gap-2">
          <Input
            className="font-mono"
            placeholder="Empty: Unity's default folder under ProgramData"
            value={form.storageDir}
            disabled={running}
            onChange={(e) => change({ storageDir: e.target.value })}
          />
          <Button variant="secondary" disabled={running} onClick={onBrowse}>
            Browse
          </Button>
        </span>
        <span className="type-small">
          Pick a drive with room: the cache grows to about one Library folder per project. A fast SSD other than the system drive is Unity's
          recommendation.
        </span>
      </label>
      <label className="flex flex-col gap-1.5">
        <span className="type-field-label">Dashboard user name</span>
        <Input value={form.adminUsername} disabled={running} onChange={(e) => change({ adminUsername: e.target.value })} />
        <span className="type-small">For the Accelerator's web dashboard on this computer.</span>
      </label>
      <div className="flex flex-col gap-1.5">
        <span className="type-field-label">Dashboard password</span>
        <span className="flex gap-2">
          <Input
            aria-label="Dashboard password"
            className="font-mono"
            type={showPassword ? "text" : "password"}
            autoComplete="new-password"
            value={form.adminPassword}
            disabled={running}
            onChange={(e) => change({ adminPassword: e.target.value })}
          />
          <Button variant="ghost" onClick={toggleShowPassword}>
            {showPassword ? "Hide password" : "Show password"}
          </Button>
          <Button variant="secondary" disabled={running} onClick={() => change({ adminPassword: generatePassword() })}>
            New
          </Button>
        </span>
        <span className="type-small">Kept in your Windows credential store; Settings can show it again.</span>
      </div>
      <label className="flex items-start gap-2.5">
        <Checkbox
          checked={form.usageStatistics}
          disabled={running}
          onCheckedChange={(on) => change({ usageStatistics: on })}
          className="mt-0.5"
          aria-label="Send usage statistics to Unity"
        />
        <span className="flex flex-col">
          <span>Send usage statistics to Unity</span>
          <span className="type-small">The installer's own option, on by default in Unity's installer. Untick to turn it off.</span>
        </span>
      </label>
    </div>
  );
}
