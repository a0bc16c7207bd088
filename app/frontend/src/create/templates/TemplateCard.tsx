import { Boxes, Download, Pencil, Trash2, Upload } from "lucide-react";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import type { TemplateEntry } from "../kpmTypes";
import { OneLine } from "../../ui/fittedText";

export interface TemplateCardProps {
  entry: TemplateEntry;
  busy: boolean;
  onCreate: () => void;
  onEdit: () => void;
  onExport: () => void;
  onPublish: () => void;
  onDelete: () => void;
}

export function TemplateCard({ entry, busy, onCreate, onEdit, onExport, onPublish, onDelete }: TemplateCardProps) {
  const d = entry.definition;
  const count = d ? Object.keys((d.kpmDependencies as Record<string, string> | undefined) ?? {}).length : 0;
  const off = !d || busy;
  const facts = d ? `${entry.id} on ${d.base}${count > 0 ? ` . ${count} package${count === 1 ? "" : "s"}` : ""}` : "";
  return (
    <li data-testid="template-card" className="flex items-center gap-3 rounded-lg border border-line-card bg-panel px-4 py-3">
      <span
        className={mergeClasses(
          "flex size-10 shrink-0 items-center justify-center rounded-md",
          d ? "bg-info/15 text-info" : "bg-chip text-text-muted",
        )}
      >
        <Boxes aria-hidden="true" className="size-5" />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <OneLine text={d?.displayName || entry.id} className="font-bold" />
        {d ? (
          <OneLine text={facts} className="font-mono text-[12px] text-text-muted" />
        ) : (
          <OneLine text={entry.error ?? ""} className="text-[12px] text-attention-text" />
        )}
      </span>
      <Button size="xs" variant="secondary" disabled={off} onClick={onCreate}>
        New project
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label="Edit" data-tooltip="Edit" disabled={off} onClick={onEdit}>
        <Pencil aria-hidden="true" />
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label="Export" data-tooltip="Export" disabled={off} onClick={onExport}>
        <Download aria-hidden="true" />
      </Button>
      <Button
        variant="ghost"
        size="icon-sm"
        aria-label="Publish to the registry"
        data-tooltip="Publish to the registry"
        disabled={off}
        onClick={onPublish}
      >
        <Upload aria-hidden="true" />
      </Button>
      <Button
        variant="ghost"
        size="icon-sm"
        className="hover:text-attention-text"
        aria-label="Delete"
        data-tooltip="Delete"
        disabled={busy}
        onClick={onDelete}
      >
        <Trash2 aria-hidden="true" />
      </Button>
    </li>
  );
}
