import { useState } from "react";
import { useQuery } from "../../api/query";
import { useLauncher } from "../../state/LauncherProvider";
import { defaultTemplate, officialTemplates } from "../constants";
import { kpmApi } from "../kpmApi";
import { kpmKeys } from "../kpmQueries";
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
  const [acceleratorDone, setAcceleratorDone] = useState(false);
  const { isAuthenticated } = useLauncher();
  const all = useTemplateChoices().choices;
  // Offer what a listing holds; the official templates no listing holds yet
  // only while nothing is listed (creating from them cannot work).
  const listed = all.filter((c) => c.origin !== null || !officialTemplates.includes(c.value as (typeof officialTemplates)[number]));
  const choices = listed.some((c) => c.origin !== null) ? listed : all;
  const template = picked ?? choices.find((c) => c.origin !== null)?.value ?? defaultTemplate;

  const unityQuery = useQuery(kpmKeys.unity, () => kpmApi.unity());
  const unity = unityQuery.data ?? null;
  const unityError = failureText(unityQuery.error);
  const loadUnity = () => void unityQuery.refresh();
  // What the chosen template needs; nothing is known while it is read.
  const requirements = useQuery(kpmKeys.requirements(template), async () => {
    const [version, modules] = await Promise.all([
      kpmApi.requiredEditor(template).catch(() => null),
      kpmApi.requiredModules(template).catch(() => [] as string[]),
    ]);
    return { version: version ?? null, modules: modules ?? [] };
  });
  const required = (!requirements.loading && requirements.data) || noRequirement;

  const index = firstRunSteps.findIndex((s) => s.id === step);
  const editor = setupEditor(unity?.editors ?? [], required.version);
  // "Continue anyway" passes a step; only its own condition makes it done.
  const done = [
    isAuthenticated,
    !!unity?.hub.installed,
    !!editor && missingModules(editor, required.modules).length === 0,
    acceleratorDone,
    true,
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
        <EditorStep unity={unity} required={required.version} modules={required.modules} checkAgain={loadUnity} next={next} onSkip={skip} />
      )}
      {step === "accelerator" && <AcceleratorStep next={next} onSkip={skip} onDone={setAcceleratorDone} />}
      {step === "template" && <TemplateStep choices={choices} template={template} setTemplate={setTemplate} next={next} onSkip={skip} />}
      {step === "project" && <ProjectStep template={template} projectsDir={projectsDir} onFinish={onFinish} />}
    </div>
  );
}
