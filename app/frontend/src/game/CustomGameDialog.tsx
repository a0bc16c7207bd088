// Adds or edits a game the user already has on disk.
import { mergeClasses } from "../ui/mergeClasses";
import { Gamepad2, Loader2 } from "lucide-react";
import { useRef, useState } from "react";
import { pickPath } from "../api/dialogs";
import { useMutation } from "../api/mutation";
import type { CustomGame, CustomGameInput } from "../api/types";
import { errorText } from "../api/errorText";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import {
  Dialog,
  DialogBody,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogOverlay,
  DialogPortal,
  DialogSurface,
  DialogTitle,
} from "../ui/dialog";
import { Field } from "../ui/field";
import { Input, textAreaFocus } from "../ui/input";
import { initialsOf } from "../ui/values";

export interface CustomGameDialogProps {
  game: CustomGame | null;
  onSave: (input: CustomGameInput) => Promise<unknown>;
  onClose: () => void;
}

// Everything before the last separator, unless that is the first character.
export function folderOf(path: string): string | undefined {
  const at = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return at > 0 ? path.slice(0, at) : undefined;
}

// The file name without its last extension.
export function stemOf(path: string): string {
  const file = path.slice(Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1);
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(0, dot) : file;
}

export const splitLines = (text: string): string[] =>
  text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");

export function CustomGameDialog({ game, onSave, onClose }: CustomGameDialogProps) {
  const [name, setName] = useState(game?.name ?? "");
  const [executable, setExecutable] = useState(game?.executable ?? "");
  const [args, setArgs] = useState((game?.args ?? []).join("\n"));
  const [workingDir, setWorkingDir] = useState(game?.working_dir ?? "");
  const saving = useMutation(onSave, { onSuccess: onClose });
  const error = saving.error ? errorText(saving.error) : null;
  const nameSetByUser = useRef(!!game?.name);
  const executableField = useRef<HTMLInputElement>(null);

  // Executables on Linux have no extension: no "Programs" filter here.
  const browseExecutable = async () => {
    const chosen = await pickPath({
      directory: false,
      title: "Choose the game executable",
      defaultPath: folderOf(executable),
    }).catch(() => null);
    if (!chosen) return;
    setExecutable(chosen);
    if (!nameSetByUser.current) setName(stemOf(chosen));
  };

  const browseWorkingDir = async () => {
    const chosen = await pickPath({
      directory: true,
      title: "Choose the working directory",
      defaultPath: workingDir.trim() || folderOf(executable),
    }).catch(() => null);
    if (chosen) setWorkingDir(chosen);
  };

  const canSave = executable.trim() !== "" && !saving.busy;
  const save = async () => {
    if (!canSave) return;
    await saving.run({
      name: name.trim(),
      executable: executable.trim(),
      args: splitLines(args),
      working_dir: workingDir.trim() || null,
      env: game?.env ?? {},
    });
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface
            className="max-w-[520px]"
            onOpenAutoFocus={(e) => {
              // The executable is what the dialog is about.
              e.preventDefault();
              executableField.current?.focus();
            }}
          >
            <DialogHeader onClose={onClose}>
              <DialogTitle>{game ? "Edit game" : "Add a game"}</DialogTitle>
            </DialogHeader>
            <DialogBody className="gap-4">
              <DialogDescription>
                Add a game that is already installed on this computer. It appears in your library and launches from here; the launcher does
                not download, verify or update it.
              </DialogDescription>
              <div className="flex items-end gap-3">
                <div className="flex size-14 shrink-0 items-center justify-center rounded-md bg-brand-blue text-[18px] font-extrabold">
                  {name.trim() ? initialsOf(name) : <Gamepad2 className="size-6" aria-hidden="true" />}
                </div>
                <Field label="Name" className="flex-1">
                  <Input
                    value={name}
                    placeholder="Shown in the library"
                    onChange={(e) => {
                      nameSetByUser.current = true;
                      setName(e.target.value);
                    }}
                  />
                </Field>
              </div>
              <div className="flex items-end gap-2">
                <Field label="Executable" className="flex-1">
                  <Input
                    ref={executableField}
                    value={executable}
                    className="font-mono"
                    placeholder="/home/you/Games/MyGame/MyGame"
                    onChange={(e) => setExecutable(e.target.value)}
                  />
                </Field>
                <Button variant="secondary" onClick={() => void browseExecutable()}>
                  Browse
                </Button>
              </div>
              <Field label="Arguments" hint="One per line. Optional.">
                <textarea
                  rows={3}
                  value={args}
                  placeholder={"--windowed\n--skip-intro"}
                  onChange={(e) => setArgs(e.target.value)}
                  className={mergeClasses(
                    "w-full rounded-sm border border-line-control bg-control px-3 py-2 font-mono text-[14px] outline-none placeholder:text-text-label",
                    textAreaFocus,
                  )}
                />
              </Field>
              <div className="flex items-end gap-2">
                <Field label="Working directory" className="flex-1">
                  <Input
                    value={workingDir}
                    className="font-mono"
                    placeholder="The executable's folder"
                    onChange={(e) => setWorkingDir(e.target.value)}
                  />
                </Field>
                <Button variant="secondary" aria-label="Browse for the working directory" onClick={() => void browseWorkingDir()}>
                  Browse
                </Button>
              </div>
              {error && (
                <Alert variant="destructive" className="font-mono">
                  {error}
                </Alert>
              )}
            </DialogBody>
            <DialogFooter>
              <Button variant="secondary" disabled={saving.busy} onClick={onClose}>
                Cancel
              </Button>
              <Button disabled={!canSave} onClick={() => void save()}>
                {saving.busy && <Loader2 className="animate-spin" aria-hidden="true" />}
                {game ? "Save" : "Add to library"}
              </Button>
            </DialogFooter>
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}
