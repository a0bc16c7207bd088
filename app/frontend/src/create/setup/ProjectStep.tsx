import { useState } from "react";
import { pickPath } from "../../api/dialogs";
import { useMutation } from "../../api/mutation";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { useApproval } from "../approval/ApprovalProvider";
import { createProject } from "../approval/createProject";
import { kpmApi } from "../kpmApi";
import type { CreatedProject } from "../kpmTypes";
import { ProjectCreatedSummary } from "../projects/ProjectCreatedSummary";
import { failureText } from "../../api/failureText";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { StepCard } from "./StepCard";

export interface ProjectStepProps {
  // None until a template some repository lists is chosen.
  template: string | null;
  projectsDir: string;
  onFinish: (path: string | null) => void;
}

export function ProjectStep({ template, projectsDir, onFinish }: ProjectStepProps) {
  const requestApproval = useApproval();
  const [name, setName] = useState("My first project");
  const [location, setLocation] = useState(projectsDir);
  const [created, setCreated] = useState<CreatedProject | null>(null);
  const creator = useMutation(
    async () => (template === null ? null : createProject(requestApproval, { template, parentDir: location, name: name.trim() })),
    {
      onSuccess: (result) => result && setCreated(result),
    },
  );
  const opener = useMutation((path: string) => kpmApi.openInUnity(path));
  const browser = useMutation(async (from: string) => {
    const chosen = await pickPath({ directory: true, title: "Where to create the project", ...(from ? { defaultPath: from } : {}) });
    if (chosen) setLocation(chosen);
  });
  const creating = creator.busy;
  const error = failureText(opener.error, browser.error, creator.error);
  const create = () => {
    browser.reset();
    void creator.run();
  };
  const openInUnity = () => created && void opener.run(created.path);

  return (
    <StepCard
      done={!!created}
      title={created ? "Your project is ready" : "Create your first project"}
      text={created ? "" : template === null ? "Pick a template that a repository lists first." : `From ${template}.`}
      onSkip={() => onFinish(null)}
      buttons={
        created ? (
          <>
            <Button variant="secondary" disabled={created.editor.installed === null} onClick={openInUnity}>
              Open in Unity
            </Button>
            <Button variant="action" onClick={() => onFinish(created.path)}>
              Finish
            </Button>
          </>
        ) : (
          <Button variant="action" disabled={creating || template === null || !name.trim() || !location} onClick={create}>
            {creating && <Spinner size={14} />}
            Create project
          </Button>
        )
      }
    >
      {created ? (
        <ProjectCreatedSummary created={created} />
      ) : (
        <>
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">Project name</span>
            <Input value={name} disabled={creating} onChange={(e) => setName(e.target.value)} />
          </label>
          <div className="flex flex-col gap-1.5">
            <span className="type-field-label">Location</span>
            <span className="flex gap-2">
              <Input
                aria-label="Location"
                className="font-mono"
                value={location}
                disabled={creating}
                onChange={(e) => setLocation(e.target.value)}
              />
              <Button variant="secondary" disabled={creating} onClick={() => void browser.run(location)}>
                Browse
              </Button>
            </span>
          </div>
        </>
      )}
      <KpmProgressLine label="Creating the project" active={creating} />
      <KpmErrorBox title="The project could not be created" error={error} />
    </StepCard>
  );
}
