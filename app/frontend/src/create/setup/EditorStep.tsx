import { openExternalUrl } from "../../api/links";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { Tag } from "../../ui/tag";
import { moduleLabel } from "../constants";
import type { UnityInstallsView } from "../kpmTypes";
import { useHubInstallLink } from "../shared/useHubInstallLink";
import { UnityModulesNotice } from "../unity/UnityModulesNotice";
import { missingModules } from "../unity/unityRequirements";
import { setupEditor } from "./setupModel";
import { StepCard } from "./StepCard";

export interface EditorStepProps {
  unity: UnityInstallsView | null;
  required: string | null;
  // Why none is required, when none is.
  requiredNote: string;
  modules: string[];
  checkAgain: () => void;
  next: () => void;
  onSkip: () => void;
}

export function EditorStep({ unity, required, requiredNote, modules, checkAgain, next, onSkip }: EditorStepProps) {
  const link = useHubInstallLink(required, null);
  const editors = unity?.editors ?? [];
  const editor = setupEditor(editors, required);
  const missing = missingModules(editor, modules);
  const title = !required
    ? "Unity editor"
    : editor
      ? missing.length > 0
        ? `Unity ${editor.version} needs build support`
        : `Unity ${editor.version} is installed`
      : `Unity ${required} is needed`;
  const text = !required
    ? requiredNote + (!unity ? "" : editors.length > 0 ? " Installed editors are listed below." : " No Unity editor is installed yet.")
    : editor
      ? missing.length > 0
        ? "The editor is installed, but building for every platform needs a few more modules from Unity Hub."
        : "The template opens with this editor and has the build support it needs."
      : link
        ? "Tolmek projects use one exact Unity version. The button below opens Unity Hub on that version, ready to install."
        : "Tolmek projects use one exact Unity version. Install it with Unity Hub; once your project exists, its page has a link that installs exactly the right build.";
  const hubInstalled = !!unity?.hub.installed;
  const open = () => void openExternalUrl(link ?? "unityhub://").catch((e) => console.error("open", e));
  return (
    <StepCard
      done={!!editor && missing.length === 0}
      title={title}
      text={text}
      onSkip={onSkip}
      buttons={
        <>
          <Button variant="ghost" onClick={checkAgain}>
            Check again
          </Button>
          {hubInstalled && required && !editor ? (
            <>
              <Button variant="secondary" onClick={next}>
                Continue
              </Button>
              <Button variant="action" onClick={open}>
                {link ? `Install Unity ${required} in Unity Hub` : "Open Unity Hub"}
              </Button>
            </>
          ) : (
            <Button variant="action" onClick={next}>
              Continue
            </Button>
          )}
        </>
      }
    >
      {!editor && required && modules.length > 0 && (
        <p className="text-[13px] text-text-secondary">
          When Unity Hub asks which modules to add, tick {modules.map(moduleLabel).join(", ")}.
        </p>
      )}
      {editor && <UnityModulesNotice version={editor.version} missing={missing} hubInstalled={hubInstalled} onChanged={checkAgain} />}
      {unity && (editors.length > 0 || (required && !editor)) && (
        <div className="flex flex-col gap-1.5">
          <span className="type-field-label">Unity editors</span>
          <ul className="flex flex-col gap-1 text-[13px]">
            {required && !editor && (
              <li className="flex items-center gap-2 rounded-md border border-attention/40 bg-attention/[0.08] px-3 py-1.5">
                <span className="font-mono font-bold">{required}</span>
                <Tag variant="attention">Required</Tag>
                <span className="flex-1" />
                <span className="text-attention-text">Not installed</span>
              </li>
            )}
            {editors.map((e) => {
              const other = !!required && e !== editor;
              return (
                <li key={e.path} className="flex items-center gap-2 px-3 py-1.5">
                  <span className="font-mono font-bold">{e.version}</span>
                  {e === editor && <Tag variant="info">Required</Tag>}
                  <span className="min-w-0 flex-1 truncate font-mono text-[12px] text-text-muted">{e.path}</span>
                  <span className={mergeClasses(other ? "text-attention-text" : "text-info")}>
                    {other ? "Installed, not this version" : "Installed"}
                  </span>
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </StepCard>
  );
}
