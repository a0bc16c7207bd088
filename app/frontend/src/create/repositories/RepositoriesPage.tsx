import { Globe, Lock, Package, Plus, RefreshCw, Trash2 } from "lucide-react";
import { useState } from "react";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { Tag } from "../../ui/tag";
import { kpmApi } from "../kpmApi";
import { kpmKeys, kpmQueries } from "../kpmQueries";
import type { RepositoryView } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { OneLine } from "../../ui/fittedText";
import { AddRepositoryDialog } from "./AddRepositoryDialog";

export const packageCountText = (count: number | null): string =>
  count === null ? "Not reachable yet" : `${count} package${count === 1 ? "" : "s"}`;

const shownName = (r: RepositoryView) => r.name ?? r.url;

export function RepositoriesPage() {
  const listing = useQuery(kpmQueries.repositories);
  const repositories = listing.data ?? null;
  const loading = listing.loading;
  const [adding, setAdding] = useState(false);
  const [confirmTrust, setConfirmTrust] = useState<RepositoryView | null>(null);
  const [confirmRemove, setConfirmRemove] = useState<RepositoryView | null>(null);

  // One change at a time; its confirmation closes once it is made.
  const action = useMutation(
    async (change: () => Promise<unknown>) => {
      await change();
      setConfirmTrust(null);
      setConfirmRemove(null);
    },
    { invalidates: [kpmKeys.repositories] },
  );
  const act = (change: () => Promise<unknown>) => void action.run(change);
  const acting = action.busy;
  // A read starts over: a failure shows until the next read begins.
  const error = failureText(action.error, loading ? null : listing.error);
  const reload = (fresh: boolean) => {
    action.reset();
    void listing.refresh(fresh);
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <p className="min-w-0 flex-1 text-[14px] text-text-secondary">
          Where packages come from. The Orvane registry is always here; anyone can host a repository of their own.
        </p>
        <Button variant="secondary" size="sm" disabled={loading} onClick={() => reload(true)}>
          {loading ? <Spinner size={14} /> : <RefreshCw aria-hidden="true" />}
          Refresh
        </Button>
        <Button variant="action" size="sm" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" />
          Add repository
        </Button>
      </div>
      <KpmErrorBox error={error} />
      {repositories === null ? (
        loading && (
          <div className="flex items-center gap-2 text-text-secondary">
            <Spinner size={18} />
            Reading repositories
          </div>
        )
      ) : repositories.length === 0 ? (
        <KpmEmptyState title="No repositories" />
      ) : (
        <ul className="flex flex-col gap-2" aria-label="Repositories">
          {repositories.map((r) => (
            <li
              key={r.url}
              data-testid="repository"
              className="flex items-center gap-3 rounded-lg border border-line-card bg-panel px-4 py-3"
            >
              <span
                className={mergeClasses(
                  "flex size-10 shrink-0 items-center justify-center rounded-md",
                  r.builtIn ? "bg-brand text-white" : "bg-chip text-text-secondary",
                )}
              >
                {r.builtIn ? <Package aria-hidden="true" className="size-5" /> : <Globe aria-hidden="true" className="size-5" />}
              </span>
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                <div className="flex items-center gap-2">
                  <OneLine text={shownName(r)} className="font-bold" />
                  {r.builtIn ? (
                    <Tag variant="neutral">
                      <Lock aria-hidden="true" />
                      Built in
                    </Tag>
                  ) : r.approved ? (
                    <Tag variant="info">Trusted</Tag>
                  ) : (
                    <Tag variant="attention">Not trusted</Tag>
                  )}
                  {r.fromCache && <span className="text-[11px] font-bold uppercase tracking-[0.1em] text-text-muted">from cache</span>}
                </div>
                {/* A repository without a name is already shown by its address. */}
                {r.name !== null && <OneLine text={r.url} className="font-mono text-[12px] text-text-muted" />}
                <div className="flex min-w-0 flex-wrap items-center gap-2 text-[12px]">
                  <span className={r.packageCount === null ? "text-attention-text" : "text-text-secondary"}>
                    {packageCountText(r.packageCount)}
                  </span>
                  {r.headers.map((h) => (
                    <span
                      key={h.name}
                      data-tooltip={h.stored ? "Value stored" : "No value stored"}
                      data-testid="repository-header"
                      className="flex min-w-0 max-w-full rounded-full bg-chip px-2 py-0.5 font-mono text-[11px] text-text-secondary"
                    >
                      <span className="min-w-0 truncate">{h.name}</span>
                      {!h.stored && <span className="shrink-0 whitespace-pre text-attention-text"> (missing)</span>}
                    </span>
                  ))}
                </div>
              </div>
              {!r.builtIn && (
                <div className="flex shrink-0 items-center gap-1.5">
                  {r.approved ? (
                    <Button
                      variant="danger"
                      size="xs"
                      disabled={acting}
                      onClick={() => act(() => kpmApi.setRepositoryApproved(r.url, false))}
                    >
                      Withdraw trust
                    </Button>
                  ) : (
                    <Button variant="secondary" size="xs" disabled={acting} onClick={() => setConfirmTrust(r)}>
                      Trust
                    </Button>
                  )}
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    disabled={acting}
                    aria-label={`Remove ${shownName(r)}`}
                    data-tooltip={`Remove ${shownName(r)}`}
                    onClick={() => setConfirmRemove(r)}
                  >
                    <Trash2 aria-hidden="true" />
                  </Button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}

      {adding && <AddRepositoryDialog onClose={() => setAdding(false)} onAdded={() => reload(false)} />}
      {confirmTrust && (
        <KpmDialog
          title="Trust this repository?"
          strip="attention"
          busy={acting}
          onClose={() => setConfirmTrust(null)}
          footer={
            <>
              <Button variant="ghost" disabled={acting} onClick={() => setConfirmTrust(null)}>
                Cancel
              </Button>
              <Button disabled={acting} onClick={() => act(() => kpmApi.setRepositoryApproved(confirmTrust.url, true))}>
                Trust repository
              </Button>
            </>
          }
        >
          <p className="text-[14px] text-text-secondary [overflow-wrap:anywhere]">
            Packages from {confirmTrust.url} run their Editor scripts as soon as Unity imports them, with the same access to this computer
            as Unity has. Orvane does not run or review this repository. Once trusted, its packages install without asking.
          </p>
        </KpmDialog>
      )}
      {confirmRemove && (
        <KpmDialog
          title="Remove repository?"
          strip="attention"
          busy={acting}
          onClose={() => setConfirmRemove(null)}
          footer={
            <>
              <Button variant="ghost" disabled={acting} onClick={() => setConfirmRemove(null)}>
                Cancel
              </Button>
              <Button variant="destructive" disabled={acting} onClick={() => act(() => kpmApi.removeRepository(confirmRemove.url))}>
                Remove
              </Button>
            </>
          }
        >
          <p className="text-[14px] text-text-secondary [overflow-wrap:anywhere]">
            {shownName(confirmRemove)} is removed from the list, with its stored header values and its trust. Projects that installed
            packages from it keep them.
          </p>
        </KpmDialog>
      )}
    </div>
  );
}
