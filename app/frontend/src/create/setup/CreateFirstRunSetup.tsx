import { useState } from "react";
import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";
import { useLauncher } from "../../state/LauncherProvider";
import { preselectedTemplate } from "../projects/templatePreselect";
import { useTemplateChoices } from "../projects/useTemplateChoices";
import { failureText } from "../../api/failureText";
import { StepBar } from "../shared/StepBar";
import { AcceleratorStep } from "./AcceleratorStep";
import { EditorStep } from "./EditorStep";
import { HubStep } from "./HubStep";
import { ProjectStep } from "./ProjectStep";
import { firstRunSteps, setupEditor, type FirstRunStep } from "./setupModel";
import { missingModules } from "../unity/unityRequirements";
import { SignInStep } from "./SignInStep";
import { TemplateStep } from "./TemplateStep";

export interface CreateFirstRunSetupProps {
  projectsDir: string;
  // The new project's path after Finish; null after Skip setup.
  onFinish: (path: string | null) => void;
}

const noRequirement = { version: null, modules: [] as string[] };

export function CreateFirstRunSetup({ projectsDir, onFinish }: CreateFirstRunSetupProps) {
  const [step, setStep] = useState<FirstRunStep>("signin");
  const [picked, setTemplate] = useState<string | null>(null);
  // Continue on the template step, with a listed template chosen.
  const [templateChosen, setTemplateChosen] = useState(false);
  const [acceleratorDone, setAcceleratorDone] = useState(false);
  const { isAuthenticated } = useLauncher((l) => ({ isAuthenticated: l.isAuthenticated }));
  const templates = useTemplateChoices();
  // Only a template some repository lists can be created from.
  const choices = templates.choices.filter((c) => c.origin !== null);
  const template = preselectedTemplate(choices, picked);

  const unityQuery = useQuery(kpmQueries.unity);
  const unity = unityQuery.data ?? null;
  const unityError = failureText(unityQuery.error);
  const loadUnity = () => void unityQuery.refresh();
  // What the chosen template needs; nothing is known while it is read.
  const requirements = useQuery(kpmQueries.requirements(template ?? ""), { enabled: template !== null });
  const required = (template !== null && !requirements.loading && requirements.data) || noRequirement;
  // Why no version is asked for, when none is.
  const requiredNote =
    template === null
      ? "Once you pick a template that a repository lists, its listing names the Unity version."
      : requirements.loading
        ? "Reading which Unity version the template needs…"
        : "The template names no Unity version.";

  const index = firstRunSteps.findIndex((s) => s.id === step);
  const editor = setupEditor(unity?.editors ?? [], required.version);
  // "Continue anyway" passes a step; only its own condition makes it done.
  const done = [
    isAuthenticated,
    !!unity?.hub.installed,
    !!editor && missingModules(editor, required.modules).length === 0,
    acceleratorDone,
    templateChosen && template !== null,
    false,
  ];
  const next = () => setStep(firstRunSteps[Math.min(index + 1, firstRunSteps.length - 1)].id);
  const skip = () => onFinish(null);

  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5">
      <div className="flex flex-col gap-1">
        <span className="text-[12px] font-bold uppercase tracking-[0.12em] text-text-muted">
          Step {index + 1} of {firstRunSteps.length}
        </span>
        <h2 className="type-page-title">Set up for creating</h2>
        <p className="text-text-secondary">A few steps from here to a Tolmek project open in Unity, with the SDK installed.</p>
      </div>
      <StepBar label="Setup steps" steps={firstRunSteps} current={index} done={done} onPick={(id) => setStep(id as FirstRunStep)} />
      {step === "signin" && <SignInStep next={next} onSkip={skip} />}
      {step === "hub" && <HubStep unity={unity} error={unityError} checkAgain={loadUnity} next={next} onSkip={skip} />}
      {step === "editor" && (
        <EditorStep
          unity={unity}
          required={required.version}
          requiredNote={requiredNote}
          modules={required.modules}
          checkAgain={loadUnity}
          next={next}
          onSkip={skip}
        />
      )}
      {step === "accelerator" && <AcceleratorStep next={next} onSkip={skip} onDone={setAcceleratorDone} />}
      {step === "template" && (
        <TemplateStep
          choices={choices}
          template={template}
          loading={templates.loading}
          error={templates.error}
          checkAgain={() => void templates.refresh()}
          setTemplate={setTemplate}
          next={() => {
            setTemplateChosen(template !== null);
            next();
          }}
          onSkip={skip}
        />
      )}
      {step === "project" && <ProjectStep template={template} projectsDir={projectsDir} onFinish={onFinish} />}
    </div>
  );
}
