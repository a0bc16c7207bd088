import { Boxes, Package, Plus, RefreshCw, Search } from "lucide-react";
import { useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { Tag } from "../../ui/tag";
import type { PackageListing } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { TrustBadge } from "../shared/TrustBadge";
import { OneLine, TwoLines } from "../../ui/fittedText";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { useWindowedRows } from "../../ui/useWindowedRows";
import { indexPackages, searchPackages } from "./packageSearch";

// A row's height before it was measured: one line of description.
const ROW_ESTIMATE_PX = 98;

export interface PackagesPageProps {
  onInstall: (pkg: { name: string; repo: string }) => void;
}

export function PackagesPage({ onInstall }: PackagesPageProps) {
  const [search, setSearch] = useState("");
  // The field answers at once; the list follows when the page has time.
  const query = useDeferredValue(search);
  const [repository, setRepository] = useState<string | null>(null);
  // The whole list once per listing change; the search runs on the page.
  const browse = useQuery(kpmQueries.browse(repository, ""));
  const result = browse.data ?? null;
  const loading = browse.loading;
  // A failure shows until the next read starts.
  const error = loading ? null : failureText(browse.error);

  const index = useMemo(() => indexPackages(result?.packages ?? []), [result]);
  const packages = useMemo(() => searchPackages(index, query), [index, query]);
  const chosen = result?.repositories.find((r) => r.url === repository);
  const chosenName = chosen ? (chosen.name ?? chosen.url) : null;
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <div className="relative min-w-[220px] flex-1">
          <Search aria-hidden="true" className="absolute left-3 top-3 size-4 text-text-label" />
          <Input
            className="pl-9"
            placeholder="Search packages"
            aria-label="Search packages"
            spellCheck={false}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        {/* As wide as the shortest names need, never wider: the chosen one is cut, whole in its tooltip. */}
        <select
          aria-label="Repository"
          data-tooltip={chosenName ?? undefined}
          className="h-10 w-auto min-w-0 max-w-[280px] truncate rounded-sm border border-line-control bg-control px-3 text-[14px] text-white"
          value={repository ?? ""}
          onChange={(e) => setRepository(e.target.value === "" ? null : e.target.value)}
        >
          <option value="">All repositories</option>
          {(result?.repositories ?? []).map((r) => (
            <option key={r.url} value={r.url}>
              {r.name ?? r.url}
            </option>
          ))}
        </select>
        <Button variant="secondary" size="sm" disabled={loading} onClick={() => void browse.refresh(true)}>
          {loading ? <Spinner size={14} /> : <RefreshCw aria-hidden="true" />}
          Refresh
        </Button>
      </div>
      {result?.repositories.some((r) => r.fromCache) && (
        <KpmNotice>Some repositories are shown from cache because they could not be reached. Refresh to try again.</KpmNotice>
      )}
      <KpmErrorBox error={error} />
      <WarningsDisclosure warnings={result?.warnings} />
      {result === null ? (
        loading && (
          <div className="flex items-center gap-2 text-text-secondary">
            <Spinner size={18} />
            Reading repositories
          </div>
        )
      ) : packages.length === 0 ? (
        query !== "" ? (
          <KpmEmptyState title="No packages match">Try another search, or a different repository.</KpmEmptyState>
        ) : (
          <KpmEmptyState title="No packages yet">
            The Orvane registry may not be reachable yet. Refresh, or add a repository on the Repositories page.
          </KpmEmptyState>
        )
      ) : (
        <PackageList packages={packages} onInstall={onInstall} />
      )}
    </div>
  );
}

const keyOfPackage = (p: PackageListing) => `${p.repository}\n${p.name}`;

// Only the rows in and near the view exist, however many packages there are.
function PackageList({ packages, onInstall }: { packages: PackageListing[]; onInstall: PackagesPageProps["onInstall"] }) {
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const keyOf = useCallback((i: number) => keyOfPackage(packages[i]), [packages]);
  const rows = useWindowedRows({ count: packages.length, keyOf, estimate: ROW_ESTIMATE_PX, scroller, list });
  return (
    <div
      ref={scroller}
      data-testid="package-list"
      className="h-[calc(100vh-260px)] min-h-[320px] overflow-y-auto pr-1 [overflow-anchor:none]"
    >
      <ul ref={list} aria-label="Packages" style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
        {packages.slice(rows.start, rows.end).map((p, i) => (
          <PackageRow key={keyOfPackage(p)} pkg={p} onInstall={onInstall} rowRef={rows.measure(rows.start + i)} />
        ))}
      </ul>
    </div>
  );
}

interface PackageRowProps {
  pkg: PackageListing;
  onInstall: PackagesPageProps["onInstall"];
  rowRef: (el: HTMLElement | null) => void;
}

function PackageRow({ pkg, onInstall, rowRef }: PackageRowProps) {
  const facts = [pkg.repositoryName ?? pkg.repository, pkg.publisher && `by ${pkg.publisher}`, pkg.unity && `Unity ${pkg.unity}`];
  return (
    // The gap is inside the row, so a measured row is all the room it takes.
    <li ref={rowRef} data-testid="package" className="pb-2">
      <div className="flex items-start gap-3 rounded-lg border border-line-card bg-panel px-4 py-3">
        <span className="flex size-10 shrink-0 items-center justify-center rounded-md bg-chip text-text-secondary">
          {pkg.isTemplate ? <Boxes aria-hidden="true" className="size-5" /> : <Package aria-hidden="true" className="size-5" />}
        </span>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex items-center gap-2">
            <OneLine text={pkg.displayName} className="font-bold" />
            <span className="font-mono text-[12px] text-text-muted">{pkg.version}</span>
            <TrustBadge origin={pkg.origin} />
            {pkg.isTemplate && <Tag variant="neutral">Template</Tag>}
          </div>
          <OneLine text={pkg.name} className="font-mono text-[12px] text-text-muted" />
          {pkg.description && <TwoLines text={pkg.description} className="text-[13px] text-text-secondary" />}
          <OneLine text={facts.filter(Boolean).join(" · ")} className="text-[12px] text-text-muted" />
        </div>
        {!pkg.isTemplate && (
          <Button variant="secondary" size="xs" onClick={() => onInstall({ name: pkg.name, repo: pkg.repository })}>
            <Plus aria-hidden="true" />
            Add to project
          </Button>
        )}
      </div>
    </li>
  );
}
