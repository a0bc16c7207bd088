import { FileCog } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { noTemplateText, preselectedTemplate } from "../projects/templatePreselect";
import { useTemplateChoices } from "../projects/useTemplateChoices";

export function TemplateFromProjectDialog({ path, onClose }: { path: string; onClose: () => void }) {
  const [id, setId] = useState("");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const templates = useTemplateChoices();
  // Starts on a template a project can be made from, once the listings are read.
  const [typedBase, setBase] = useState<string | null>(null);
  const base = typedBase ?? preselectedTemplate(templates.choices, null) ?? "";
  const noBase = typedBase === null && base === "" ? noTemplateText(templates.loading, templates.error) : null;
  const [saved, setSaved] = useState<string | null>(null);
  const save = useMutation(() => kpmApi.templateFromProject(path, id.trim(), name, description, base), {
    onSuccess: (entry) => setSaved(entry.id),
  });
  const busy = save.busy;
  const error = failureText(save.error);

  return (
    <KpmDialog
      title="Save as template"
      icon={<FileCog />}
      busy={busy}
      onClose={onClose}
      footer={
        saved ? (
          <Button onClick={onClose}>Done</Button>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button
              disabled={busy || !id.trim() || !base}
              aria-describedby={noBase ? "template-no-base" : undefined}
              onClick={() => void save.run()}
            >
              Save
            </Button>
          </>
        )
      }
    >
      {saved ? (
        <KpmNotice tone="info">Saved {saved}. It is in Templates, and offered when you create a project.</KpmNotice>
      ) : (
        <>
          <p className="text-[14px] text-text-secondary">
            A template definition records the packages and repositories this project asks for, on top of a base template. Share it as a file
            or publish it from Templates.
          </p>
          {(
            [
              ["Id (reverse-DNS)", id, setId, "com.example.avatar-setup", true],
              ["Name", name, setName, "My avatar setup", false],
              ["Description", description, setDescription, undefined, false],
              ["Base template", base, setBase, undefined, false],
            ] as const
          ).map(([label, value, change, placeholder, focus]) => (
            <label key={label} className="flex flex-col gap-1.5">
              <span className="type-field-label">{label}</span>
              <Input autoFocus={focus} placeholder={placeholder} value={value} onChange={(e) => change(e.target.value)} />
            </label>
          ))}
          {noBase && (
            <p id="template-no-base" className="type-small">
              {noBase}
            </p>
          )}
        </>
      )}
      <KpmErrorBox error={error} />
    </KpmDialog>
  );
}
