import { FolderPlus } from "lucide-react";
import { useState } from "react";
import { pickPath } from "../../api/dialogs";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { useApproval } from "../approval/ApprovalProvider";
import { createProject } from "../approval/createProject";
import type { CreatedProject } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { pathPreview } from "./pathPreview";
import { ProjectCreatedSummary } from "./ProjectCreatedSummary";
import { TemplateChoiceList } from "./TemplateChoiceList";
import { noTemplateText, preselectedTemplate } from "./templatePreselect";
import { useTemplateChoices } from "./useTemplateChoices";

export interface NewProjectDialogProps {
  // Null for the first template a project can be made from.
  initialTemplate: string | null;
  projectsDir: string;
  onClose: () => void;
  onCreated: (path: string) => void;
}

export function NewProjectDialog({ initialTemplate, projectsDir, onClose, onCreated }: NewProjectDialogProps) {
  const requestApproval = useApproval();
  const { choices, error: choicesError, warnings, loading } = useTemplateChoices();
  const [picked, setTemplate] = useState<string | null>(initialTemplate);
  // Read on every render: the listings may arrive after the dialog opens.
  const template = preselectedTemplate(choices, picked);
  // Why Create is off for want of a template (a read failure shows in its own box).
  const noTemplate = template === null && !choicesError ? noTemplateText(loading, null) : null;
  const [name, setName] = useState("");
  const [location, setLocation] = useState(projectsDir);
  const [unity, setUnity] = useState("");
  const [created, setCreated] = useState<CreatedProject | null>(null);
  const browser = useMutation(async (from: string) => {
    const chosen = await pickPath({
      directory: true,
      title: "Where to create the project",
      ...(from ? { defaultPath: from } : {}),
    });
    if (chosen) setLocation(chosen);
  });
  const creator = useMutation(
    (request: { template: string; parentDir: string; name: string; unity: string | null }) => createProject(requestApproval, request),
    { onSuccess: (result) => result && setCreated(result) },
  );
  const busy = creator.busy;
  const error = failureText(creator.error, browser.error);

  if (created) {
    const open = () => onCreated(created.path);
    return (
      <KpmDialog
        title="Project created"
        strip="info"
        icon={<FolderPlus />}
        onClose={open}
        footer={<Button onClick={open}>Open project</Button>}
      >
        <ProjectCreatedSummary created={created} />
      </KpmDialog>
    );
  }

  const canCreate = template !== null && name.trim() !== "" && location.trim() !== "" && !busy;
  // Why Create waits, said beside it, once a template is there to pick.
  const missing =
    noTemplate || busy
      ? null
      : name.trim() === ""
        ? "Type a name for the project to create it."
        : location.trim() === ""
          ? "Choose where to create the project."
          : null;
  const create = () => {
    if (template === null) return;
    browser.reset();
    void creator.run({ template, parentDir: location, name: name.trim(), unity: unity.trim() || null });
  };

  return (
    <KpmDialog
      title="New project"
      icon={<FolderPlus />}
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          {missing && (
            <span id="new-project-missing" className="mr-auto text-[13px] text-text-secondary">
              {missing}
            </span>
          )}
          <Button
            disabled={!canCreate}
            aria-describedby={noTemplate ? "new-project-no-template" : missing ? "new-project-missing" : undefined}
            onClick={create}
          >
            Create
          </Button>
        </>
      }
    >
      <span className="type-field-label">Template</span>
      <TemplateChoiceList className="max-h-48" group="template" choices={choices} value={template} disabled={busy} onChange={setTemplate} />
      {noTemplate && (
        <p id="new-project-no-template" className="text-[13px] text-text-secondary">
          {noTemplate}
        </p>
      )}
      <KpmErrorBox error={choicesError} />
      <WarningsDisclosure warnings={warnings} />
      <label className="flex flex-col gap-1.5">
        <span className="type-field-label">Project name</span>
        <Input
          autoFocus
          placeholder="My Avatar"
          className="placeholder:italic"
          value={name}
          disabled={busy}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <div className="flex flex-col gap-1.5">
        <span className="type-field-label">Location</span>
        <div className="flex gap-2">
          <Input
            aria-label="Location"
            className="font-mono"
            value={location}
            disabled={busy}
            onChange={(e) => setLocation(e.target.value)}
          />
          <Button variant="secondary" disabled={busy} onClick={() => void browser.run(location)}>
            Browse
          </Button>
        </div>
        {name.trim() !== "" && (
          <span data-testid="path-preview" className="font-mono text-[12px] text-info [overflow-wrap:anywhere]">
            {pathPreview(location, name)}
          </span>
        )}
      </div>
      <details>
        <summary className="cursor-pointer text-[13px] font-bold text-text-secondary">Advanced</summary>
        <label className="mt-2 flex flex-col gap-1.5">
          <span className="type-field-label">Unity version (leave empty to use the template's)</span>
          <Input placeholder="6000.5.9f1" className="font-mono" value={unity} disabled={busy} onChange={(e) => setUnity(e.target.value)} />
        </label>
      </details>
      <KpmProgressLine label="Creating the project" active={busy} />
      <KpmErrorBox title="The project could not be created" error={error} />
    </KpmDialog>
  );
}
