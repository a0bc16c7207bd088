// Which launch mode of an installed game to edit, and the executable it starts.
import { FolderOpen } from "lucide-react";
import { useEffect, useState } from "react";
import { pickPath } from "../api/dialogs";
import { customProfileId, launcherApi } from "../api/launcherApi";
import { pathRelativeTo } from "../api/paths";
import { Spinner } from "../ui/spinner";
import type { LaunchOptionsView, ProfileChoice } from "../api/types";
import { errorText } from "../state/launcherCore";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { SettingsSelect } from "../ui/settings";
import { InlineError } from "../ui/values";

export interface LaunchSetupPanelProps {
  appId: string;
  installDir: string;
  disabled: boolean;
}

const trimmed = (v: string | null | undefined) => (v ?? "").trim();

export function LaunchSetupPanel({ appId, installDir, disabled }: LaunchSetupPanelProps) {
  const [profiles, setProfiles] = useState<ProfileChoice[]>([]);
  const [profileId, setProfileId] = useState<string | null>(null);
  const [options, setOptions] = useState<LaunchOptionsView | null>(null);
  const [field, setField] = useState("");
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    setLoading(true);
    setError(null);
    void (async () => {
      try {
        const list = await launcherApi.launchProfiles(appId);
        const saved = await launcherApi.getSelectedProfile(appId).catch(() => null);
        if (gone) return;
        setProfiles(list);
        setProfileId(list.some((p) => p.id === saved) ? saved : (list[0]?.id ?? null));
      } catch (e) {
        if (!gone) setError(errorText(e));
      } finally {
        if (!gone) setLoading(false);
      }
    })();
    return () => void (gone = true);
  }, [appId]);

  useEffect(() => {
    if (profileId === null) return;
    let gone = false;
    setOptions(null);
    launcherApi.getLaunchOptions(appId, profileId).then(
      (view) => {
        if (gone) return;
        setOptions(view);
        setField(view.values.executable ?? "");
      },
      (e) => {
        if (!gone) setError(errorText(e));
      },
    );
    return () => void (gone = true);
  }, [appId, profileId]);

  const custom = profileId === customProfileId;
  const savedExe = trimmed(options?.values.executable);
  const defaultExe = trimmed(options?.defaults.executable);
  const changed = trimmed(field) !== savedExe;
  const off = disabled || saving || !options;

  const save = async (executable: string | null) => {
    if (!options || profileId === null) return;
    setSaving(true);
    setError(null);
    try {
      const view = await launcherApi.setLaunchOptions(appId, profileId, { ...options.values, executable });
      setOptions(view);
      setField(view.values.executable ?? "");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };
  const saveField = () => void save(trimmed(field) === "" ? null : trimmed(field));

  // Executables here have no extension: the picker offers every file.
  const browse = async () => {
    const chosen = await pickPath({ directory: false, title: "Choose the executable to launch", defaultPath: installDir }).catch(
      () => null,
    );
    if (chosen) setField(pathRelativeTo(chosen, installDir));
  };

  const placeholder = custom ? "Choose the file to launch" : defaultExe || "game's built-in executable";
  return (
    <div className="mt-3 flex flex-col gap-3 rounded-md border border-line-card bg-canvas p-4" data-testid="launch-setup">
      <div className="flex items-center gap-3">
        <span className="flex-1 font-bold">Launch setup</span>
        {profiles.length > 1 ? (
          <SettingsSelect
            aria-label="Launch mode to edit"
            className="h-8 text-[13px]"
            value={profileId ?? ""}
            disabled={off}
            onChange={(e) => setProfileId(e.target.value)}
          >
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </SettingsSelect>
        ) : (
          profiles.length === 1 && <span className="type-small">{profiles[0].name}</span>
        )}
      </div>
      {loading ? (
        <div className="flex items-center gap-2 text-text-muted">
          <Spinner size={16} />
          Loading…
        </div>
      ) : (
        <>
          {custom && options && savedExe === "" && (
            <Alert variant="attention" role="status">
              This game has no built-in launch mode. Choose the executable to launch so the Launch button works.
            </Alert>
          )}
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">Executable</span>
            <div className="flex gap-2">
              <Input
                className="font-mono"
                spellCheck={false}
                value={field}
                placeholder={placeholder}
                disabled={off}
                onChange={(e) => setField(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && changed) saveField();
                }}
              />
              <Button variant="secondary" data-tooltip="Browse for an executable" disabled={off} onClick={() => void browse()}>
                <FolderOpen aria-hidden="true" />
                Browse
              </Button>
            </div>
            <span className="type-small">
              {custom
                ? "A path inside the install folder is kept relative to it; anything else is used as-is."
                : "Leave blank to run the game’s own executable. A path inside the install folder is kept relative to it; anything else is used as-is."}
            </span>
          </label>
          {error && <InlineError mono>{error}</InlineError>}
          <div className="flex flex-wrap items-center gap-2 border-t border-line-hairline pt-3">
            <span className="type-small flex-1">
              Arguments, environment and working directory are edited from the game page’s options menu.
            </span>
            {!custom && (
              <Button
                variant="secondary"
                size="sm"
                data-tooltip="Use the game's own executable again"
                disabled={off || !((savedExe !== "" && savedExe !== defaultExe) || changed)}
                onClick={() => void save(defaultExe === "" ? null : defaultExe)}
              >
                Use default
              </Button>
            )}
            <Button size="sm" disabled={off || !changed} onClick={saveField}>
              {saving && <Spinner size={14} />}
              Save
            </Button>
          </div>
        </>
      )}
    </div>
  );
}
