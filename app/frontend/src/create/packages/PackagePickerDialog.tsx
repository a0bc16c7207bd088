import { Package } from "lucide-react";
import { useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { mergeClasses } from "../../ui/mergeClasses";
import type { PackageListing } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { TrustBadge } from "../shared/TrustBadge";
import { OneLine } from "../../ui/fittedText";
import { useDebounced } from "../shared/useDebounced";
import { useWindowedRows } from "../../ui/useWindowedRows";
import { searchPackages } from "./packageSearch";

export const pickerDelayMs = 200;
// A row's height before it was measured.
const PICKER_ROW_ESTIMATE_PX = 72;

export interface PackagePickerDialogProps {
  onClose: () => void;
  // `range` is null for the newest compatible version.
  onPick: (name: string, range: string | null) => void;
}

export function PackagePickerDialog({ onClose, onPick }: PackagePickerDialogProps) {
  const [search, setSearch] = useState("");
  // Nothing is asked before the first search has settled, the empty one
  // included; then the whole list once, searched on the page.
  const settled = useDebounced<string | null>(search, pickerDelayMs, null);
  const browse = useQuery(kpmQueries.packageIndex, { enabled: settled !== null, once: true });
  const query = useDeferredValue(search);
  const packages = useMemo(() => (browse.data ? searchPackages(browse.data, query) : []), [browse.data, query]);
  const error = failureText(browse.error);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((i: number) => `${packages[i].repository}\n${packages[i].name}`, [packages]);
  const rows = useWindowedRows({ count: packages.length, keyOf, estimate: PICKER_ROW_ESTIMATE_PX, scroller, list, overscan: 300 });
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
      <div ref={scroller} className="max-h-72 overflow-y-auto [overflow-anchor:none]">
        {packages.length === 0 ? (
          <p className="type-small">No packages match. The registry may not be reachable yet; see Repositories.</p>
        ) : (
          <div ref={list} style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
            {packages.slice(rows.start, rows.end).map((p, i) => {
              const on = selected?.name === p.name && selected.repository === p.repository;
              return (
                // The gap is inside the row, so a measured row is all the room it takes.
                <div key={`${p.repository}\n${p.name}`} ref={rows.measure(rows.start + i)} className="pb-1.5">
                  <button
                    type="button"
                    aria-pressed={on}
                    onClick={() => {
                      setSelected(p);
                      setVersion(null);
                    }}
                    className={mergeClasses(
                      "flex w-full flex-col gap-0.5 rounded-md border px-3 py-2 text-left",
                      on ? "surface-selected border-brand" : "border-line-card bg-canvas hover:bg-raised",
                    )}
                  >
                    <span className="flex w-full items-center gap-2">
                      <OneLine text={p.displayName} className="font-bold" />
                      <TrustBadge origin={p.origin} />
                      <span className="font-mono text-[12px] text-text-muted">{p.version}</span>
                    </span>
                    <OneLine text={p.name} className="w-full font-mono text-[12px] text-text-muted" />
                    {p.description && <OneLine text={p.description} className="w-full text-[12px] text-text-secondary" />}
                  </button>
                </div>
              );
            })}
          </div>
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
