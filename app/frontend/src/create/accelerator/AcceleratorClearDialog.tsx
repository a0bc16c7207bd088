import { Trash2 } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Checkbox } from "../../ui/checkbox";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { acceleratorApi } from "./acceleratorApi";
import type { AcceleratorClearResult, AcceleratorStatus, ClearScope } from "./acceleratorTypes";
import { cacheNames, clearPrefixes, clearScopes, clearsThroughService } from "./clearScopes";

export interface AcceleratorClearDialogProps {
  view: AcceleratorStatus;
  onClose: () => void;
  onCleared: (result: AcceleratorClearResult) => void;
}

function clearedText(r: AcceleratorClearResult): string {
  const what =
    r.deletedDirs.length > 0
      ? r.deletedDirs.length === 1
        ? "Removed the cache folder and restarted the service."
        : `Removed ${r.deletedDirs.length} cache folders and restarted the service.`
      : r.namespaces.length === 1
        ? "Cleared 1 namespace."
        : `Cleared ${r.namespaces.length} namespaces.`;
  return `${what} Unity rebuilds what it needs the next time a project imports or compiles.`;
}

export function AcceleratorClearDialog({ view, onClose, onCleared }: AcceleratorClearDialogProps) {
  const names = cacheNames(view.projects);
  const [scope, setScope] = useState<ClearScope>("shaders");
  const [selected, setSelected] = useState<string[]>(() => names.map((n) => n.name));
  const [result, setResult] = useState<AcceleratorClearResult | null>(null);

  const viaService = clearsThroughService(view, scope);
  const needsRunning = !viaService && !view.running;
  const noneChosen = scope !== "everything" && names.length > 0 && selected.length === 0;
  const label = clearScopes.find((s) => s.scope === scope)!.label;

  const clearing = useMutation(
    () =>
      acceleratorApi.clear(
        scope,
        clearPrefixes(
          scope,
          names.map((n) => n.name),
          selected,
        ),
      ),
    {
      onSuccess: (r) => {
        setResult(r);
        onCleared(r);
      },
    },
  );
  const busy = clearing.busy;
  const error = failureText(clearing.error);

  return (
    <KpmDialog
      title="Clear the Accelerator cache"
      icon={<Trash2 />}
      strip="attention"
      busy={busy}
      onClose={onClose}
      footer={
        result ? (
          <Button onClick={onClose}>Done</Button>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button variant="destructive" disabled={busy || noneChosen || needsRunning} onClick={() => void clearing.run()}>
              Clear {label.toLowerCase()}
            </Button>
          </>
        )
      }
    >
      {result ? (
        <>
          <KpmNotice tone="info">{clearedText(result)}</KpmNotice>
          {result.output !== "" && (
            <details>
              <summary className="cursor-pointer text-[13px] font-bold">What the Accelerator said</summary>
              <pre className="mt-2 max-h-48 overflow-auto rounded-md bg-canvas p-2 text-[12px]">{result.output}</pre>
            </details>
          )}
        </>
      ) : (
        <>
          <p className="text-[14px] text-text-secondary">
            Nothing in your projects is touched: the cache only holds copies of work Unity can do again. Clearing it means the next import
            or shader compile runs at full length once.
          </p>
          <div className="flex flex-col gap-1.5" role="radiogroup" aria-label="What to clear">
            {clearScopes.map((s) => (
              <label
                key={s.scope}
                className="flex cursor-pointer items-start gap-2.5 rounded-md border border-line-card bg-canvas px-3 py-2"
              >
                <input
                  type="radio"
                  name="accelerator-clear-scope"
                  className="mt-1"
                  checked={scope === s.scope}
                  disabled={busy}
                  onChange={() => setScope(s.scope)}
                />
                <span className="flex flex-col">
                  <span className="font-bold">{s.label}</span>
                  <span className="text-[12px] text-text-secondary">{s.detail}</span>
                </span>
              </label>
            ))}
          </div>
          {scope !== "everything" && names.length > 0 && (
            <div className="flex flex-col gap-1.5">
              <span className="type-field-label">Which projects</span>
              {names.map((n) => (
                <label key={n.name} className="flex items-center gap-2 text-[13px]">
                  <Checkbox
                    checked={selected.includes(n.name)}
                    disabled={busy}
                    aria-label={n.name}
                    onCheckedChange={(on) => setSelected((s) => (on ? [...s, n.name] : s.filter((x) => x !== n.name)))}
                  />
                  <span className="font-mono">{n.name}</span>
                  <span className="text-text-muted">{n.projects.join(", ")}</span>
                </label>
              ))}
              <p className="type-small">
                Projects that share a cache name share their cached work; clearing one clears it for all of them.
              </p>
            </div>
          )}
          {needsRunning && (
            <KpmNotice tone="attention">The Accelerator has to be running to clear its cache this way. Start it first.</KpmNotice>
          )}
          {viaService && (
            <KpmNotice>
              Windows asks for administrator permission: the service is stopped, its cache folders are removed, and it is started again.
            </KpmNotice>
          )}
          <KpmErrorBox title="The cache could not be cleared" error={error} />
        </>
      )}
    </KpmDialog>
  );
}
