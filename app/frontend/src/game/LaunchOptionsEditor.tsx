// One launch mode's options: the saved values, an editing form, and the
// command a launch would run (from a dry run), with secrets hidden.
import { Loader2, Pencil, Plus, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { pickPath } from "../api/dialogs";
import { customProfileId, gameApi } from "./gameApi";
import { pathRelativeTo, shownPath } from "../api/paths";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import type { LaunchOptions, LaunchOptionsView, LaunchOutcome, ProfileChoice } from "../api/types";
import { errorText } from "../api/errorText";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Field, FieldLabel } from "../ui/field";
import { Input, textAreaFocus } from "../ui/input";
import { mergeClasses } from "../ui/mergeClasses";
import { formOf, optionsOf, sameOptions, type LaunchForm } from "./launchOptionsForm";
import { maskArg, maskEnv } from "./maskSecrets";
import { gameKeys, gameQueries } from "./gameQueries";

export interface LaunchOptionsEditorProps {
  appId: string;
  profiles: ProfileChoice[];
  profileId: string | null;
  onSelectProfile: (id: string) => void;
}

// A view may leave out the two optional keys; the command takes them as null.
const complete = (o: LaunchOptions): LaunchOptions => ({
  executable: o.executable ?? null,
  args: o.args,
  env: o.env,
  working_dir: o.working_dir ?? null,
});

// The game's own executable comes back in the saved values; in the form it
// stays blank, so saving other changes never pins it as a custom one (a
// later missing file would then be blamed on the user's choice).
function withChosenExecutable(view: LaunchOptionsView): LaunchOptions {
  const own = view.defaults.executable ?? null;
  const executable = view.values.executable ?? null;
  return { ...view.values, executable: executable !== null && executable !== own ? executable : null };
}

const emptyForm: LaunchForm = { executable: "", args: "", workingDir: "", env: [] };
const mono = "font-mono text-[13px]";

function Preview({ outcome }: { outcome: LaunchOutcome }) {
  const env = Object.entries(outcome.env);
  return (
    <pre data-testid="launch-preview" className={mergeClasses(mono, "whitespace-pre-wrap break-all rounded-sm bg-black/40 p-3")}>
      {"exe "}
      {outcome.executable !== null ? shownPath(outcome.executable) : <span className="text-attention-text">(not found on disk)</span>}
      {"\nargs "}
      {outcome.args.length > 0 ? outcome.args.map(maskArg).join(" ") : "(none)"}
      {"\ncwd "}
      {outcome.working_dir ?? "(install folder)"}
      {env.length > 0 && `\nenv ${env.map(([k, v]) => maskEnv(k, v)).join(" ")}`}
    </pre>
  );
}

export function LaunchOptionsEditor({ appId, profiles, profileId, onSelectProfile }: LaunchOptionsEditorProps) {
  const working = profileId ?? profiles[0]?.id ?? "";
  const customMode = working === customProfileId;
  const [editing, setEditing] = useState(false);
  const optionsQuery = useQuery(gameQueries.launchOptions(appId, working));
  const view = optionsQuery.data;
  const loading = optionsQuery.loading;
  // The dry run follows each load and each save; it reads the mode chosen at that moment.
  const previewKey = gameKeys.launchPreview(appId, working);
  const preview = useQuery(gameQueries.launchPreview(appId, working, profileId), { enabled: !loading }).data;
  const installDir = useQuery(gameQueries.installedApps).data?.find((a) => a.app_id === appId)?.install_dir ?? null;

  const shown = useMemo(() => (view ? formOf(withChosenExecutable(view)) : emptyForm), [view]);
  const loaded = useMemo(() => optionsOf(shown), [shown]);
  const defaults = view?.defaults ?? null;
  const customized = view?.customized ?? false;
  // What is edited, until another view of the options arrives.
  const [draft, setDraft] = useState<{ from: LaunchOptionsView | undefined; form: LaunchForm } | null>(null);
  const form = draft && draft.from === view ? draft.form : shown;
  const setForm = (next: LaunchForm | ((f: LaunchForm) => LaunchForm)) =>
    setDraft((d) => ({ from: view, form: typeof next === "function" ? next(d && d.from === view ? d.form : shown) : next }));

  const saving = useMutation(
    async (options: LaunchOptions) => ({ appId, working, view: await gameApi.setLaunchOptions(appId, working, options) }),
    {
      invalidates: [previewKey],
      onSuccess: (answer) => {
        // An answer for a game or mode no longer shown is dropped.
        if (answer.appId === appId && answer.working === working) optionsQuery.setData(answer.view);
      },
    },
  );
  const { reset: forgetSaveFailure } = saving;
  useEffect(() => forgetSaveFailure(), [forgetSaveFailure, appId, working]);
  const failure = saving.error ?? (loading ? null : optionsQuery.error);
  const error = failure ? errorText(failure) : null;

  const built = useMemo(() => optionsOf(form), [form]);
  const changed = !sameOptions(built, loaded);
  const store = (options: LaunchOptions) => void saving.run(options);

  // Linux executables have no extension: no "Programs" filter here.
  const browse = async () => {
    const chosen = await pickPath({
      directory: false,
      title: "Choose the executable to launch",
      defaultPath: installDir ?? undefined,
    }).catch(() => null);
    if (chosen) setForm((f) => ({ ...f, executable: installDir ? pathRelativeTo(chosen, installDir) : chosen }));
  };

  const patchRow = (i: number, patch: Partial<LaunchForm["env"][number]>) =>
    setForm((f) => ({ ...f, env: f.env.map((r, j) => (j === i ? { ...r, ...patch } : r)) }));

  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-end gap-2">
        <div className="flex flex-1 flex-col gap-1.5">
          <FieldLabel>Launch mode</FieldLabel>
          {profiles.length > 1 ? (
            <select
              aria-label="Launch mode"
              value={working}
              onChange={(e) => onSelectProfile(e.target.value)}
              className="h-10 rounded-sm border border-line-control bg-control px-3 text-[14px]"
            >
              {profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          ) : (
            <div className="font-bold">{profiles[0]?.name ?? "Default"}</div>
          )}
        </div>
        <Button
          variant={editing ? "default" : "secondary"}
          size="icon"
          aria-label="Edit launch options"
          data-tooltip="Edit launch options"
          aria-pressed={editing}
          onClick={() => setEditing((e) => !e)}
        >
          <Pencil aria-hidden="true" />
        </Button>
      </div>
      {loading && (
        <div className="flex items-center gap-2 text-text-secondary">
          <Loader2 className="size-4 animate-spin" aria-hidden="true" />
          Loading saved options…
        </div>
      )}
      {customMode && !editing && !loaded.executable && !loading && (
        <Alert variant="attention">This game has no launch mode of its own. Edit it and choose a file to run.</Alert>
      )}
      {editing && (
        <div className="grid gap-4 rounded-md border border-line-card p-4 md:grid-cols-2">
          <div className="flex flex-col gap-4">
            <div className="flex items-end gap-2">
              <Field
                label="Executable"
                className="flex-1"
                hint={
                  customMode
                    ? "The file to run. Paths inside the install folder stay relative to it."
                    : "Leave blank to use the game's executable. Paths inside the install folder stay relative to it."
                }
              >
                <Input
                  className={mono}
                  value={form.executable}
                  placeholder={customMode ? "Choose a file to run" : "The game's executable"}
                  onChange={(e) => setForm({ ...form, executable: e.target.value })}
                />
              </Field>
              <Button variant="secondary" data-tooltip="Browse for an executable" className="mb-6" onClick={() => void browse()}>
                Browse
              </Button>
            </div>
            <Field
              label="Arguments"
              hint={
                <>
                  One per line, replacing the game's own. <code>{"${cache_dir}"}</code> is the UGC cache folder from Settings.
                </>
              }
            >
              <textarea
                rows={4}
                value={form.args}
                placeholder={"--windowed\n--cache-dir=${cache_dir}"}
                onChange={(e) => setForm({ ...form, args: e.target.value })}
                className={mergeClasses(
                  mono,
                  "w-full rounded-sm border border-line-control bg-control px-3 py-2 outline-none",
                  textAreaFocus,
                )}
              />
            </Field>
            <Field label="Working directory" hint="Relative to the install folder. Leave blank to use the install folder.">
              <Input
                className={mono}
                value={form.workingDir}
                placeholder="Install folder"
                onChange={(e) => setForm({ ...form, workingDir: e.target.value })}
              />
            </Field>
          </div>
          <div className="flex flex-col gap-4">
            <div className="flex flex-col gap-1.5">
              <FieldLabel>Environment variables</FieldLabel>
              {form.env.length === 0 && <div className="type-small">None set.</div>}
              {form.env.map((row, i) => (
                <div key={i} className="flex items-center gap-1.5">
                  <Input
                    aria-label="Variable name"
                    placeholder="NAME"
                    className={mono}
                    value={row.name}
                    onChange={(e) => patchRow(i, { name: e.target.value })}
                  />
                  <span>=</span>
                  <Input
                    aria-label="Variable value"
                    placeholder="Value"
                    className={mono}
                    value={row.value}
                    onChange={(e) => patchRow(i, { value: e.target.value })}
                  />
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    aria-label="Remove variable"
                    data-tooltip="Remove variable"
                    onClick={() => setForm((f) => ({ ...f, env: f.env.filter((_, j) => j !== i) }))}
                  >
                    <X aria-hidden="true" />
                  </Button>
                </div>
              ))}
              <Button
                variant="link"
                size="xs"
                className="self-start px-0"
                onClick={() => setForm((f) => ({ ...f, env: [...f.env, { name: "", value: "" }] }))}
              >
                <Plus aria-hidden="true" />
                Add variable
              </Button>
            </div>
            <div className="flex flex-col gap-1.5">
              <div className="flex items-center justify-between">
                <FieldLabel>Resolved command</FieldLabel>
                {changed && <span className="type-small text-attention-text">Save to update this preview</span>}
              </div>
              {preview && preview !== "unavailable" ? (
                <Preview outcome={preview} />
              ) : (
                preview === "unavailable" && <div className="type-small">Preview unavailable.</div>
              )}
            </div>
          </div>
          {error && (
            <Alert variant="destructive" className="font-mono md:col-span-2">
              {error}
            </Alert>
          )}
          <div className="flex justify-end gap-2 md:col-span-2">
            <Button
              variant="secondary"
              disabled={saving.busy || defaults === null || (!customized && !changed)}
              onClick={() => defaults && store(complete(defaults))}
            >
              Reset to defaults
            </Button>
            <Button disabled={saving.busy || !changed} onClick={() => store(built)}>
              {saving.busy && <Loader2 className="animate-spin" aria-hidden="true" />}
              Save
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
