// The acknowledgements: every bundled package with its licence text. The
// data is its own script file, loaded the first time the dialog opens.
import { ExternalLink, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { openExternalUrl } from "../api/links";
import { useQuery } from "../api/query";
import { Spinner } from "../ui/spinner";
import { errorText } from "../api/errorText";
import { Dialog, DialogDescription, DialogHeader, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../ui/dialog";
import { Input } from "../ui/input";
import { mergeClasses } from "../ui/mergeClasses";
import { Tag } from "../ui/tag";
import { ecosystemLabel, ecosystems, matchingEntries, selectedEntry, type EcosystemChoice } from "./licenses";
import { settingsQueries } from "./settingsQueries";

export interface LicensesDialogProps {
  open: boolean;
  onClose: () => void;
}

const chips: { id: EcosystemChoice; label: string }[] = [{ id: "all", label: "All" }, ...ecosystems];

export function LicensesDialog({ open, onClose }: LicensesDialogProps) {
  const [filter, setFilter] = useState("");
  const [choice, setChoice] = useState<EcosystemChoice>("all");
  const [clicked, setClicked] = useState<string | null>(null);
  // Loaded once, while open: a load that ends after the dialog closed is
  // dropped, and the next opening loads anew.
  const licenses = useQuery(settingsQueries.licenses, { enabled: open, once: true });
  const data = licenses.data ?? null;
  const loadError = licenses.error && !licenses.loading ? errorText(licenses.error) : null;

  const matches = useMemo(() => (data ? matchingEntries(data, choice, filter) : []), [data, choice, filter]);
  if (!open) return null;
  const selected = selectedEntry(matches, clicked);
  const total = data ? data.debian.length + data.npm.length : 0;

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface className="h-[85vh] max-h-[85vh] max-w-[896px]">
            <DialogHeader onClose={onClose}>
              <DialogTitle>Acknowledgements</DialogTitle>
              <DialogDescription className="text-[13px]">
                {data ? `${total} bundled dependencies` : "Bundled third-party notices"}
              </DialogDescription>
            </DialogHeader>
            {!data ? (
              <div className="flex flex-1 items-center justify-center gap-2 p-6">
                {loadError ? (
                  <span className="text-attention-text">Could not load license data: {loadError}</span>
                ) : (
                  <>
                    <Spinner size={18} />
                    <span className="text-text-muted">Loading licenses…</span>
                  </>
                )}
              </div>
            ) : (
              <div className="flex min-h-0 flex-1">
                <div className="flex w-[288px] shrink-0 flex-col gap-2 border-r border-line-card bg-panel p-3">
                  <div className="relative">
                    <Search
                      aria-hidden="true"
                      className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-text-label"
                    />
                    <Input
                      value={filter}
                      onChange={(e) => setFilter(e.target.value)}
                      placeholder="Filter by name or license…"
                      aria-label="Filter by name or license"
                      className="h-9 pl-8"
                    />
                  </div>
                  <div className="flex gap-1.5">
                    {chips.map((c) => (
                      <button
                        key={c.id}
                        type="button"
                        aria-pressed={choice === c.id}
                        onClick={() => setChoice(c.id)}
                        className={mergeClasses(
                          "rounded-full border px-2.5 py-0.5 text-[12px] font-bold",
                          choice === c.id
                            ? "border-brand bg-brand/20 text-white"
                            : "border-line-control text-text-secondary hover:text-white",
                        )}
                      >
                        {c.label}
                      </button>
                    ))}
                  </div>
                  <ul aria-label="Dependencies" className="min-h-0 flex-1 overflow-y-auto">
                    {matches.length === 0 ? (
                      <li className="px-2 py-1.5 text-text-muted">No matches.</li>
                    ) : (
                      matches.map((m) => (
                        <li key={m.key}>
                          <button
                            type="button"
                            onClick={() => setClicked(m.key)}
                            className={mergeClasses(
                              "w-full truncate rounded-sm px-2 py-1 text-left text-[13px] text-text-secondary hover:bg-raised hover:text-white",
                              selected?.key === m.key && "surface-selected-left text-white",
                            )}
                          >
                            {m.name}
                          </button>
                        </li>
                      ))
                    )}
                  </ul>
                </div>
                <div className="min-w-0 flex-1 overflow-y-auto p-5" data-testid="license-detail">
                  {selected ? (
                    <div className="flex flex-col gap-2">
                      <div className="flex items-center gap-2">
                        <h3 className="type-card-title">{selected.name}</h3>
                        <Tag variant="neutral">{ecosystemLabel(selected.ecosystem)}</Tag>
                      </div>
                      <div className="font-mono text-[13px]">{selected.license}</div>
                      {selected.authors.length > 0 && <div className="type-small truncate">{selected.authors.join(", ")}</div>}
                      {selected.repository && (
                        <button
                          type="button"
                          className="inline-flex w-fit items-center gap-1 text-[13px] text-info hover:underline"
                          onClick={() => void openExternalUrl(selected.repository!).catch((e) => console.warn("open repository", e))}
                        >
                          {selected.repository}
                          <ExternalLink aria-hidden="true" className="size-3.5" />
                        </button>
                      )}
                      {selected.textId >= 0 && data.texts[selected.textId] !== undefined ? (
                        <pre className="whitespace-pre-wrap break-words font-mono text-[12px] leading-relaxed text-text-muted">
                          {data.texts[selected.textId]}
                        </pre>
                      ) : (
                        <p className="text-text-muted">
                          No license text was bundled for this package. It is distributed under {selected.license}.
                        </p>
                      )}
                    </div>
                  ) : (
                    <p className="text-text-muted">Select a dependency to view its license.</p>
                  )}
                </div>
              </div>
            )}
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}
