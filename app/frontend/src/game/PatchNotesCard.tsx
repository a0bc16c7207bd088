// "Latest update": the shown version and, when published, the patch notes.
import { NotebookText } from "lucide-react";
import { openExternalUrl } from "../api/links";
import { Button } from "../ui/button";
import { Card, SectionLabel } from "../ui/card";

export interface PatchNotesCardProps {
  gameName: string;
  version: string | null;
  patchNotesUrl: string | null;
}

export function PatchNotesCard({ gameName, version, patchNotesUrl }: PatchNotesCardProps) {
  return (
    <section aria-label="Latest update" className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <SectionLabel>Latest update</SectionLabel>
        {patchNotesUrl && (
          <Button variant="link" size="xs" onClick={() => void openExternalUrl(patchNotesUrl).catch(() => {})}>
            Patch notes
          </Button>
        )}
      </div>
      <Card className="flex items-center gap-4 p-3">
        <div
          className="flex aspect-[16/10] w-[120px] shrink-0 items-center justify-center rounded-md"
          style={{
            backgroundImage: "linear-gradient(135deg, hsl(var(--brand-blue)) 0%, hsl(var(--brand)) 60%, hsl(var(--lilac)) 100%)",
          }}
        >
          <NotebookText className="size-7 text-white" aria-hidden="true" />
        </div>
        <div className="min-w-0">
          {version && <div className="font-mono text-[12px] text-text-secondary">{version}</div>}
          <div className="truncate font-bold" data-tooltip={`What's new in ${gameName}`}>
            What's new in {gameName}
          </div>
          <div className="type-small">
            {patchNotesUrl
              ? "Read the patch notes for everything that changed in this build."
              : "Notes for this build are not published yet."}
          </div>
        </div>
      </Card>
    </section>
  );
}
