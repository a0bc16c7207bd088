import { Trash2, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { kpmQueries } from "../kpmQueries";
import { Spinner } from "../../ui/spinner";
import { useUnitSystem } from "../../api/units";
import { useClock } from "../../state/clock";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import type { DeleteProjectResult } from "../kpmTypes";
import { failureText } from "../../api/failureText";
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
  const previewQuery = useQuery(kpmQueries.deletePreview(path));
  const preview = previewQuery.data ?? null;
  const loadError = failureText(previewQuery.error);
  // Set when the Recycle Bin refused the folder at the delete itself.
  const [refused, setRefused] = useState<string | null>(null);
  const trashProblem = refused ?? preview?.trashProblem ?? null;
  const [typed, setTyped] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [armed, setArmed] = useState(false);
  const back = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!confirming) return;
    setArmed(false);
    back.current?.focus();
    return clock.after(permanentArmMs, () => setArmed(true));
  }, [confirming, clock]);

  const permanent = trashProblem !== null;
  const trash = preview?.trash ?? "Recycle Bin";
  const matches = !!preview && typed === preview.name;

  const deletion = useMutation((asPermanent: boolean) => kpmApi.deleteProject(path, typed, asPermanent), {
    onSuccess: (result) => {
      if (result.needsPermanent) {
        setRefused(result.needsPermanent);
        setConfirming(false);
      } else onDeleted(result);
    },
  });
  const busy = deletion.busy;
  const error = failureText(deletion.error);
  const remove = (asPermanent: boolean) => {
    if (!preview || !matches) return;
    void deletion.run(asPermanent);
  };

  const footer = (
    <>
      <Button variant="ghost" disabled={busy} onClick={onClose}>
        Cancel
      </Button>
      {!permanent ? (
        <Button variant="destructive" disabled={busy || !matches} onClick={() => remove(false)}>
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
          <Button variant="destructive" disabled={busy || !matches || !armed} onClick={() => remove(true)}>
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
                  if (e.key === "Enter" && !permanent) remove(false);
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
