import { Globe } from "lucide-react";
import { useState } from "react";
import { Button } from "../../ui/button";
import { KpmDialog } from "../shared/KpmDialog";

export interface ChooseRepositoryDialogProps {
  name: string;
  repositories: string[];
  onPick: (url: string | null) => void;
}

export function ChooseRepositoryDialog({ name, repositories, onPick }: ChooseRepositoryDialogProps) {
  const [selected, setSelected] = useState<string | null>(repositories[0] ?? null);
  return (
    <KpmDialog
      title="Which repository?"
      icon={<Globe />}
      onClose={() => onPick(null)}
      footer={
        <>
          <Button variant="ghost" onClick={() => onPick(null)}>
            Cancel
          </Button>
          <Button disabled={selected === null} onClick={() => onPick(selected)}>
            Use this repository
          </Button>
        </>
      }
    >
      <p className="text-[14px] text-text-secondary">
        More than one repository offers {name}. Choose where to take it from; the project keeps using that one for it.
      </p>
      <div className="flex max-h-64 flex-col gap-1.5 overflow-y-auto" role="radiogroup" aria-label="Repositories">
        {repositories.map((url) => (
          <label
            key={url}
            className="flex cursor-pointer items-center gap-2.5 rounded-md border border-line-card bg-canvas px-3 py-2 has-[:checked]:border-brand"
          >
            <input type="radio" name="kpm-repository" value={url} checked={selected === url} onChange={() => setSelected(url)} />
            <span className="min-w-0 font-mono text-[13px] [overflow-wrap:anywhere]">{url}</span>
          </label>
        ))}
      </div>
    </KpmDialog>
  );
}
