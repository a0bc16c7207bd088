import { mergeClasses } from "../../ui/mergeClasses";
import { FileCog, Plus, X } from "lucide-react";
import { useId, useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Input, textAreaFocus } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import type { TemplateDefinition } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { buildDefinition, canSaveTemplate, fieldsOf, isMajorMinor, type EditorFields } from "./buildDefinition";

export interface TemplateEditorDialogProps {
  initial: TemplateDefinition;
  originalId: string | null;
  baseChoices: string[];
  onClose: () => void;
  onSaved: () => void;
}

function Labelled({ label, hint, children }: { label: string; hint?: React.ReactNode; children: React.ReactNode }) {
  return (
    <label className="flex flex-col gap-1.5">
      <span className="type-field-label">{label}</span>
      {children}
      {hint && <span className="type-small">{hint}</span>}
    </label>
  );
}

export function TemplateEditorDialog({ initial, originalId, baseChoices, onClose, onSaved }: TemplateEditorDialogProps) {
  const [f, setF] = useState<EditorFields>(() => fieldsOf(initial));
  const listId = useId();
  const set = (change: Partial<EditorFields>) => setF((x) => ({ ...x, ...change }));
  const unityBad = f.unity.trim() !== "" && !isMajorMinor(f.unity.trim());

  const save = useMutation(() => kpmApi.saveTemplate(buildDefinition(initial, f), originalId), { onSuccess: onSaved });
  const saving = save.busy;
  const error = failureText(save.error);

  return (
    <KpmDialog
      title={originalId ? "Edit template" : "New template"}
      icon={<FileCog />}
      wide
      busy={saving}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!canSaveTemplate(f, saving)} onClick={() => void save.run()}>
            Save
          </Button>
        </>
      }
    >
      <Labelled
        label="Id"
        hint={
          <>
            Reverse-DNS, like <span className="font-mono">com.example.avatar-setup</span>
          </>
        }
      >
        <Input autoFocus className="font-mono" value={f.id} onChange={(e) => set({ id: e.target.value })} />
      </Labelled>
      <Labelled label="Name">
        <Input placeholder="My avatar setup" value={f.displayName} onChange={(e) => set({ displayName: e.target.value })} />
      </Labelled>
      <Labelled label="Description">
        <Input value={f.description} onChange={(e) => set({ description: e.target.value })} />
      </Labelled>
      <Labelled label="Base" hint="A template package, or another of your templates">
        <Input className="font-mono" list={listId} value={f.base} onChange={(e) => set({ base: e.target.value })} />
        <datalist id={listId}>
          {baseChoices.map((c) => (
            <option key={c} value={c} />
          ))}
        </datalist>
      </Labelled>
      <Labelled label="Unity" hint="major.minor, optional">
        <Input placeholder="6000.5" aria-invalid={unityBad} value={f.unity} onChange={(e) => set({ unity: e.target.value })} />
      </Labelled>
      <div className="flex items-center gap-2">
        <span className="type-field-label flex-1">Packages</span>
        <Button variant="ghost" size="xs" onClick={() => set({ packages: [...f.packages, { name: "", range: "" }] })}>
          <Plus aria-hidden="true" />
          Add package
        </Button>
      </div>
      {f.packages.length === 0 ? (
        <p className="type-small">Only the base's packages.</p>
      ) : (
        f.packages.map((row, i) => (
          <div key={i} className="flex gap-2">
            <Input
              aria-label="Package id"
              className="font-mono"
              placeholder="com.example.tools"
              value={row.name}
              onChange={(e) => set({ packages: f.packages.map((r, j) => (j === i ? { ...r, name: e.target.value } : r)) })}
            />
            <Input
              aria-label="Range"
              className="w-40 font-mono"
              placeholder="^1.0.0"
              value={row.range}
              onChange={(e) => set({ packages: f.packages.map((r, j) => (j === i ? { ...r, range: e.target.value } : r)) })}
            />
            <Button
              variant="ghost"
              size="icon-sm"
              aria-label="Remove package"
              data-tooltip="Remove package"
              onClick={() => set({ packages: f.packages.filter((_, j) => j !== i) })}
            >
              <X aria-hidden="true" />
            </Button>
          </div>
        ))
      )}
      <Labelled label="Repositories" hint="Extra listing URLs the packages come from, one per line">
        <textarea
          rows={2}
          className={mergeClasses(
            "resize-y rounded-sm border border-line-control bg-control px-3 py-2 font-mono text-[13px] text-white outline-none",
            textAreaFocus,
          )}
          value={f.repositories}
          onChange={(e) => set({ repositories: e.target.value })}
        />
      </Labelled>
      <KpmErrorBox title="Could not save" error={error} />
    </KpmDialog>
  );
}
