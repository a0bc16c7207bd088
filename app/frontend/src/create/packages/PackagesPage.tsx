import { Boxes, Package, Plus, RefreshCw, Search } from "lucide-react";
import { useState } from "react";
import { useQuery } from "../../api/query";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { Tag } from "../../ui/tag";
import { kpmApi } from "../kpmApi";
import { kpmKeys } from "../kpmQueries";
import type { PackageListing } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { TrustBadge } from "../shared/TrustBadge";
import { useDebounced } from "../shared/useDebounced";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";

export const searchDelayMs = 250;

export interface PackagesPageProps {
  onInstall: (pkg: { name: string; repo: string }) => void;
}

export function PackagesPage({ onInstall }: PackagesPageProps) {
  const [search, setSearch] = useState("");
  const query = useDebounced(search, searchDelayMs);
  const [repository, setRepository] = useState<string | null>(null);
  const browse = useQuery(kpmKeys.browse(repository, query), (fresh) => kpmApi.browse(repository, query, fresh));
  const result = browse.data ?? null;
  const loading = browse.loading;
  // A failure shows until the next read starts.
  const error = loading ? null : failureText(browse.error);

  const packages = result?.packages ?? [];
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
        <select
          aria-label="Repository"
          className="h-10 rounded-sm border border-line-control bg-control px-3 text-[14px] text-white"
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
        <ul className="flex flex-col gap-2" aria-label="Packages">
          {packages.map((p) => (
            <PackageRow key={`${p.repository}\n${p.name}`} pkg={p} onInstall={onInstall} />
          ))}
        </ul>
      )}
    </div>
  );
}

function PackageRow({ pkg, onInstall }: { pkg: PackageListing; onInstall: PackagesPageProps["onInstall"] }) {
  const facts = [pkg.repositoryName ?? pkg.repository, pkg.publisher && `by ${pkg.publisher}`, pkg.unity && `Unity ${pkg.unity}`];
  return (
    <li data-testid="package" className="flex items-start gap-3 rounded-lg border border-line-card bg-panel px-4 py-3">
      <span className="flex size-10 shrink-0 items-center justify-center rounded-md bg-chip text-text-secondary">
        {pkg.isTemplate ? <Boxes aria-hidden="true" className="size-5" /> : <Package aria-hidden="true" className="size-5" />}
      </span>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-bold">{pkg.displayName}</span>
          <span className="font-mono text-[12px] text-text-muted">{pkg.version}</span>
          <TrustBadge origin={pkg.origin} />
          {pkg.isTemplate && <Tag variant="neutral">Template</Tag>}
        </div>
        <span className="font-mono text-[12px] text-text-muted">{pkg.name}</span>
        {pkg.description && <p className="line-clamp-2 text-[13px] text-text-secondary">{pkg.description}</p>}
        <span className="text-[12px] text-text-muted">{facts.filter(Boolean).join(" · ")}</span>
      </div>
      {!pkg.isTemplate && (
        <Button variant="secondary" size="xs" onClick={() => onInstall({ name: pkg.name, repo: pkg.repository })}>
          <Plus aria-hidden="true" />
          Add to project
        </Button>
      )}
    </li>
  );
}
