import { useState } from "react";
import { pickPath } from "../../api/dialogs";
import { Spinner } from "../../ui/spinner";
import { errorText } from "../../state/launcherCore";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { useApproval } from "../approval/ApprovalProvider";
import { createProject } from "../approval/createProject";
import { kpmApi } from "../kpmApi";
import type { CreatedProject } from "../kpmTypes";
import { ProjectCreatedSummary } from "../projects/ProjectCreatedSummary";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { StepCard } from "./StepCard";

export interface ProjectStepProps {
  template: string;
  projectsDir: string;
  onFinish: (path: string | null) => void;
}

export function ProjectStep({ template, projectsDir, onFinish }: ProjectStepProps) {
  const requestApproval = useApproval();
  const [name, setName] = useState("My first project");
  const [location, setLocation] = useState(projectsDir);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [created, setCreated] = useState<CreatedProject | null>(null);

  const create = async () => {
    setCreating(true);
    setError(null);
    try {
      const result = await createProject(requestApproval, { template, parentDir: location, name: name.trim() });
      if (result) setCreated(result);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setCreating(false);
    }
  };
  const openInUnity = async () => {
    if (!created) return;
    try {
      await kpmApi.openInUnity(created.path);
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <StepCard
      done={!!created}
      title={created ? "Your project is ready" : "Create your first project"}
      text={created ? "" : `From ${template}.`}
      onSkip={() => onFinish(null)}
      buttons={
        created ? (
          <>
            <Button variant="secondary" disabled={created.editor.installed === null} onClick={() => void openInUnity()}>
              Open in Unity
            </Button>
            <Button variant="action" onClick={() => onFinish(created.path)}>
              Finish
            </Button>
          </>
        ) : (
          <Button variant="action" disabled={creating || !name.trim() || !location} onClick={() => void create()}>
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
              <Button
                variant="secondary"
                disabled={creating}
                onClick={() =>
                  void pickPath({ directory: true, title: "Where to create the project", ...(location ? { defaultPath: location } : {}) })
                    .then((p) => p && setLocation(p))
                    .catch((e) => setError(errorText(e)))
                }
              >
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
