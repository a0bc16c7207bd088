import { Globe, Plus, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Checkbox } from "../../ui/checkbox";
import { Input } from "../../ui/input";
import { mergeClasses } from "../../ui/mergeClasses";
import { InlineError } from "../../ui/values";
import { kpmApi } from "../kpmApi";
import type { RepositoryView } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { isListingUrl } from "./repositoryUrl";

export interface AddRepositoryDialogProps {
  // Set when the address came from a link: it is then read-only.
  initialUrl?: string | null;
  headerNames?: string[] | null;
  onClose: () => void;
  onAdded?: (repository: RepositoryView) => void;
}

interface HeaderRow {
  id: number;
  name: string;
  value: string;
  fromLink: boolean;
}

export const urlErrorId = "repository-url-error";
export const addOffId = "repository-add-off";

// What still keeps "Add repository" off, the first unmet rule: its text and
// where it shows (a bad address beside the field, the rest beside the button).
export interface AddOff {
  text: string;
  at: "url" | "button";
}

export function whyAddIsOff(url: string, trusted: boolean, rows: { name: string; value: string }[]): AddOff | null {
  const off = (text: string, at: AddOff["at"] = "button") => ({ text, at });
  if (url.trim() === "") return off("Enter the repository's listing URL.");
  if (!isListingUrl(url)) return off("Use an http(s) URL.", "url");
  if (rows.some((r) => r.name.trim() !== "" && r.value.trim() === "")) return off("Give each header a value, or remove it.");
  if (!trusted) return off("Tick “I trust packages from this repository” to add it.");
  return null;
}

export function canAddRepository(url: string, trusted: boolean, rows: { name: string; value: string }[], busy: boolean) {
  return !busy && whyAddIsOff(url, trusted, rows) === null;
}

let nextRow = 1;

export function AddRepositoryDialog({ initialUrl, headerNames, onClose, onAdded }: AddRepositoryDialogProps) {
  const fromLink = !!initialUrl;
  const [url, setUrl] = useState(initialUrl ?? "");
  const [rows, setRows] = useState<HeaderRow[]>(() =>
    (headerNames ?? []).map((name) => ({ id: nextRow++, name, value: "", fromLink: true })),
  );
  const [trusted, setTrusted] = useState(false);
  const [added, setAdded] = useState<RepositoryView | null>(null);
  const urlField = useRef<HTMLInputElement>(null);
  const firstValue = useRef<HTMLInputElement>(null);

  useEffect(() => {
    // Radix focuses the first control when the dialog opens; this runs after it.
    const t = setTimeout(() => (fromLink ? firstValue.current : urlField.current)?.focus(), 0);
    return () => clearTimeout(t);
  }, [fromLink]);

  const setRow = (id: number, change: Partial<HeaderRow>) => setRows((rs) => rs.map((r) => (r.id === id ? { ...r, ...change } : r)));

  const adding = useMutation(
    () => {
      const headers = rows.filter((r) => r.name.trim() !== "").map((r) => [r.name.trim(), r.value] as [string, string]);
      return kpmApi.addRepository(url.trim(), headers, trusted);
    },
    {
      onSuccess: (result) => {
        if ("warning" in result && result.warning !== undefined && result.warning !== null) setAdded(result);
        else {
          onAdded?.(result);
          onClose();
        }
      },
    },
  );
  const busy = adding.busy;
  const error = failureText(adding.error);
  const off = whyAddIsOff(url, trusted, rows);
  const badUrl = off?.at === "url";

  if (added) {
    const done = () => {
      onAdded?.(added);
      onClose();
    };
    return (
      <KpmDialog title="Repository added" icon={<Globe />} strip="attention" onClose={done} footer={<Button onClick={done}>Done</Button>}>
        <p className="text-[14px]">{added.name ?? added.url} was added.</p>
        <KpmNotice tone="attention">{added.warning}</KpmNotice>
      </KpmDialog>
    );
  }

  return (
    <KpmDialog
      title="Add a repository"
      icon={<Globe />}
      busy={busy}
      onClose={onClose}
      footer={
        <>
          {off?.at === "button" && (
            <span id={addOffId} className="mr-auto text-[13px] text-text-secondary">
              {off.text}
            </span>
          )}
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button
            disabled={busy || off !== null}
            aria-describedby={off === null ? undefined : badUrl ? urlErrorId : addOffId}
            onClick={() => void adding.run()}
          >
            Add repository
          </Button>
        </>
      }
    >
      <label className="flex flex-col gap-1.5">
        <span className="type-field-label">Listing URL</span>
        <Input
          ref={urlField}
          className="font-mono"
          spellCheck={false}
          placeholder="https://packages.example.com/packages/index.json"
          value={url}
          readOnly={fromLink}
          onChange={(e) => {
            setUrl(e.target.value);
            // The last refusal was about the old address.
            adding.reset();
          }}
          aria-invalid={badUrl || undefined}
          aria-describedby={badUrl ? urlErrorId : undefined}
        />
      </label>
      {/* Why Add stays disabled, rather than leaving the user to guess. */}
      {badUrl && <InlineError id={urlErrorId}>{off.text}</InlineError>}
      {fromLink && <KpmNotice tone="attention">This link came from a web page; check the address before you add it.</KpmNotice>}

      <div className="flex items-center gap-2">
        <span className="type-field-label flex-1">Headers</span>
        <Button
          variant="ghost"
          size="xs"
          disabled={busy}
          onClick={() => setRows((rs) => [...rs, { id: nextRow++, name: "", value: "", fromLink: false }])}
        >
          <Plus aria-hidden="true" />
          Add a header
        </Button>
      </div>
      {rows.length === 0 ? (
        <p className="type-small">Only needed when the repository's author gave you a key or token for its downloads.</p>
      ) : (
        <ul className="flex flex-col gap-2" aria-label="Headers">
          {rows.map((row, i) => (
            <li key={row.id} className="flex items-center gap-2">
              <Input
                aria-label="Header name"
                placeholder="Header name"
                className="font-mono"
                spellCheck={false}
                value={row.name}
                readOnly={row.fromLink}
                disabled={busy}
                onChange={(e) => setRow(row.id, { name: e.target.value })}
              />
              <Input
                ref={i === 0 ? firstValue : undefined}
                aria-label="Value"
                placeholder="Value"
                type="password"
                autoComplete="off"
                value={row.value}
                disabled={busy}
                onChange={(e) => setRow(row.id, { value: e.target.value })}
              />
              {!row.fromLink && (
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Remove header"
                  data-tooltip="Remove header"
                  disabled={busy}
                  onClick={() => setRows((rs) => rs.filter((r) => r.id !== row.id))}
                >
                  <X aria-hidden="true" />
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      <p className="type-small">
        Values are stored in your OS keyring, shared with the kpm command line tool. They are never part of a link.
      </p>

      <label
        className={mergeClasses(
          "flex cursor-pointer items-start gap-3 rounded-md border px-3.5 py-3",
          trusted ? "surface-selected border-brand" : "border-attention/40 bg-attention/[0.08]",
        )}
      >
        <Checkbox
          checked={trusted}
          disabled={busy}
          onCheckedChange={setTrusted}
          aria-label="I trust packages from this repository"
          className="mt-0.5"
        />
        <span className="flex flex-col gap-1">
          <span className="font-bold">I trust packages from this repository</span>
          <span className="text-[13px] text-text-secondary">
            Orvane does not run or review this repository. Its packages run Editor scripts as soon as Unity imports them. Once added, they
            install without asking again.
          </span>
        </span>
      </label>
      <KpmErrorBox title="Could not add the repository" error={error} />
    </KpmDialog>
  );
}
