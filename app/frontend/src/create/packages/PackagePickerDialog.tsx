import { Package } from "lucide-react";
import { useState } from "react";
import { useQuery } from "../../api/query";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { mergeClasses } from "../../ui/mergeClasses";
import { kpmApi } from "../kpmApi";
import { kpmKeys } from "../kpmQueries";
import type { PackageListing } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { TrustBadge } from "../shared/TrustBadge";
import { useDebounced } from "../shared/useDebounced";

export const pickerDelayMs = 200;

export interface PackagePickerDialogProps {
  onClose: () => void;
  // `range` is null for the newest compatible version.
  onPick: (name: string, range: string | null) => void;
}

export function PackagePickerDialog({ onClose, onPick }: PackagePickerDialogProps) {
  const [search, setSearch] = useState("");
  // Nothing is asked before the first search has settled, the empty one included.
  const settled = useDebounced<string | null>(search, pickerDelayMs, null);
  const browse = useQuery(
    kpmKeys.browse(null, settled ?? ""),
    async () => (await kpmApi.browse(null, settled, false)).packages.filter((p) => !p.isTemplate),
    { enabled: settled !== null },
  );
  const packages = browse.data ?? [];
  const error = failureText(browse.error);
  const [selected, setSelected] = useState<PackageListing | null>(null);
  const [version, setVersion] = useState<string | null>(null);

  return (
    <KpmDialog
      title="Add a package"
      icon={<Package />}
      wide
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!selected} onClick={() => selected && onPick(selected.name, version)}>
            {selected ? `Add ${selected.displayName}` : "Add"}
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        placeholder="Search packages"
        aria-label="Search packages"
        spellCheck={false}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <KpmErrorBox error={error} />
      <div className="flex max-h-72 flex-col gap-1.5 overflow-y-auto">
        {packages.length === 0 ? (
          <p className="type-small">No packages match. The registry may not be reachable yet; see Repositories.</p>
        ) : (
          packages.map((p) => {
            const on = selected?.name === p.name && selected.repository === p.repository;
            return (
              <button
                key={`${p.repository}\n${p.name}`}
                type="button"
                aria-pressed={on}
                onClick={() => {
                  setSelected(p);
                  setVersion(null);
                }}
                className={mergeClasses(
                  "flex flex-col gap-0.5 rounded-md border px-3 py-2 text-left",
                  on ? "surface-selected border-brand" : "border-line-card bg-canvas hover:bg-raised",
                )}
              >
                <span className="flex items-center gap-2">
                  <span className="font-bold">{p.displayName}</span>
                  <TrustBadge origin={p.origin} />
                  <span className="font-mono text-[12px] text-text-muted">{p.version}</span>
                </span>
                <span className="font-mono text-[12px] text-text-muted">{p.name}</span>
                {p.description && <span className="truncate text-[12px] text-text-secondary">{p.description}</span>}
              </button>
            );
          })
        )}
      </div>
      {selected && (
        <label className="flex flex-col gap-1.5">
          <span className="type-field-label">Version</span>
          <select
            className="h-10 rounded-sm border border-line-control bg-control px-3 text-[14px] text-white"
            value={version ?? ""}
            onChange={(e) => setVersion(e.target.value === "" ? null : e.target.value)}
          >
            <option value="">newest compatible</option>
            {selected.versions.map((v) => (
              <option key={v} value={v}>
                exactly {v}
              </option>
            ))}
          </select>
        </label>
      )}
    </KpmDialog>
  );
}
