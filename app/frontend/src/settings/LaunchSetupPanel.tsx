// Which launch mode of an installed game to edit, and the executable it starts.
import { FolderOpen } from "lucide-react";
import { useState } from "react";
import { pickPath } from "../api/dialogs";
import { customProfileId, gameApi, gameQueries } from "../game";
import { pathRelativeTo } from "../api/paths";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { Spinner } from "../ui/spinner";
import { errorText } from "../api/errorText";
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
  const choices = useQuery(gameQueries.launchProfiles(appId));
  const profiles = choices.data?.profiles ?? [];
  const profileId = choices.data?.chosen ?? null;
  const optionsQuery = useQuery(gameQueries.launchOptions(appId, profileId), {
    enabled: profileId !== null,
  });
  // Another mode's options are not shown while this one's load.
  const options = optionsQuery.loading || profileId === null ? null : (optionsQuery.data ?? null);
  // What is typed, until a save or another mode replaces it.
  const [draft, setDraft] = useState<string | null>(null);
  const field = draft ?? options?.values.executable ?? "";
  const saving = useMutation(
    async (executable: string | null) => ({
      profileId,
      view: await gameApi.setLaunchOptions(appId, profileId!, { ...options!.values, executable }),
    }),
    {
      onSuccess: (answer) => {
        // An answer for a mode no longer shown is dropped.
        if (answer.profileId === profileId) optionsQuery.setData(answer.view);
        setDraft(null);
      },
    },
  );
  const failure = saving.error ?? optionsQuery.error ?? choices.error;
  const error = failure ? errorText(failure) : null;

  const pickProfile = (id: string) => {
    // The pick holds until the game's modes load again.
    choices.setData((d) => ({ appId, profiles: d?.profiles ?? [], chosen: id }));
    setDraft(null);
  };
  const custom = profileId === customProfileId;
  const savedExe = trimmed(options?.values.executable);
  const defaultExe = trimmed(options?.defaults.executable);
  const changed = trimmed(field) !== savedExe;
  const off = disabled || saving.busy || !options;

  const save = async (executable: string | null) => {
    if (options && profileId !== null) await saving.run(executable);
  };
  const saveField = () => void save(trimmed(field) === "" ? null : trimmed(field));

  // Executables here have no extension: the picker offers every file.
  const browse = async () => {
    const chosen = await pickPath({ directory: false, title: "Choose the executable to launch", defaultPath: installDir }).catch(
      () => null,
    );
    if (chosen) setDraft(pathRelativeTo(chosen, installDir));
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
            onChange={(e) => pickProfile(e.target.value)}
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
      {choices.loading ? (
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
                onChange={(e) => setDraft(e.target.value)}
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
              {saving.busy && <Spinner size={14} />}
              Save
            </Button>
          </div>
        </>
      )}
    </div>
  );
}
