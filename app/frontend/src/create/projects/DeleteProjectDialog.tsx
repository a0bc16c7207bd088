import { Trash2, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Spinner } from "../../ui/spinner";
import { useUnitSystem } from "../../api/units";
import { useClock } from "../../state/clock";
import { errorText } from "../../state/launcherCore";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import type { DeletePreview, DeleteProjectResult } from "../kpmTypes";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { deleteSizeText } from "./deleteText";

export interface DeleteProjectDialogProps {
  path: string;
  onClose: () => void;
  onDeleted: (result: DeleteProjectResult) => void;
}

// How long "Delete permanently" stays disabled once the last check shows.
export const permanentArmMs = 1000;

export function DeleteProjectDialog({ path, onClose, onDeleted }: DeleteProjectDialogProps) {
  const clock = useClock();
  const [system] = useUnitSystem();
  const [preview, setPreview] = useState<DeletePreview | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [trashProblem, setTrashProblem] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [armed, setArmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const back = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let current = true;
    kpmApi.deleteProjectPreview(path).then(
      (p) => {
        if (!current) return;
        setPreview(p);
        setTrashProblem(p.trashProblem);
      },
      (e) => current && setLoadError(errorText(e)),
    );
    return () => {
      current = false;
    };
  }, [path]);

  useEffect(() => {
    if (!confirming) return;
    setArmed(false);
    back.current?.focus();
    return clock.after(permanentArmMs, () => setArmed(true));
  }, [confirming, clock]);

  const permanent = trashProblem !== null;
  const trash = preview?.trash ?? "Recycle Bin";
  const matches = !!preview && typed === preview.name;

  const remove = async (asPermanent: boolean) => {
    if (!preview || !matches) return;
    setBusy(true);
    setError(null);
    try {
      const result = await kpmApi.deleteProject(path, typed, asPermanent);
      if (result.needsPermanent) {
        setTrashProblem(result.needsPermanent);
        setConfirming(false);
      } else onDeleted(result);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const footer = (
    <>
      <Button variant="ghost" disabled={busy} onClick={onClose}>
        Cancel
      </Button>
      {!permanent ? (
        <Button variant="destructive" disabled={busy || !matches} onClick={() => void remove(false)}>
          Move to {trash}
        </Button>
      ) : !confirming ? (
        <Button variant="destructive" disabled={busy || !matches} onClick={() => setConfirming(true)}>
          Continue
        </Button>
      ) : (
        <>
          <Button ref={back} variant="secondary" disabled={busy} onClick={() => setConfirming(false)}>
            Back
          </Button>
          <Button variant="destructive" disabled={busy || !matches || !armed} onClick={() => void remove(true)}>
            Delete permanently
          </Button>
        </>
      )}
    </>
  );

  return (
    <KpmDialog
      title={permanent ? "Delete project permanently" : "Delete project"}
      icon={<Trash2 />}
      strip="attention"
      busy={busy}
      onClose={onClose}
      footer={preview ? footer : undefined}
    >
      {!preview ? (
        loadError ? (
          <KpmErrorBox title="This project cannot be deleted" error={loadError} />
        ) : (
          <div className="flex items-center gap-2 text-text-secondary">
            <Spinner size={16} />
            Checking the project folder
          </div>
        )
      ) : (
        <>
          {permanent ? (
            <>
              <div className="flex items-center gap-2 rounded-md border border-attention/40 bg-attention/[0.12] px-3.5 py-2.5 font-bold text-attention-text">
                <TriangleAlert aria-hidden="true" className="size-4" />
                This deletes the project permanently. It cannot be restored.
              </div>
              <p className="text-[14px] text-text-secondary">
                The {trash} cannot take it: {trashProblem}
              </p>
            </>
          ) : (
            <p className="text-[14px] text-text-secondary">
              This moves the whole project folder to the {trash} and takes it off the list. You can restore it from the {trash} until that
              is emptied.
            </p>
          )}
          <div className="rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
            <div className="font-mono text-[13px] [overflow-wrap:anywhere]">{preview.path}</div>
            <div className="text-[12px] text-text-muted">{deleteSizeText(preview, system)}</div>
          </div>
          {confirming ? (
            <p className="text-[14px]">
              Last check: {preview.name} and everything in it ({deleteSizeText(preview, system)}) will be gone for good. Press Delete
              permanently to go ahead.
            </p>
          ) : (
            <label className="flex flex-col gap-1.5">
              <span className="text-[14px]">
                Type <span className="font-mono font-bold">{preview.name}</span> to confirm
              </span>
              <Input
                autoFocus
                aria-label="Project folder name"
                spellCheck={false}
                autoComplete="off"
                value={typed}
                disabled={busy}
                onChange={(e) => setTyped(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !permanent) void remove(false);
                }}
              />
            </label>
          )}
          <KpmErrorBox title="Delete failed" error={error} />
        </>
      )}
    </KpmDialog>
  );
}
