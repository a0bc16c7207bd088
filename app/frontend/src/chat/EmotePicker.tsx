// The emote button beside the composer and its panel of the catalogue.
import { FaceSlightlySmiling } from "lucide-react";
import { useEffect, useRef, useState, type FocusEvent } from "react";
import { useChat } from "./ChatProvider";
import { EmoteImage } from "./EmoteImage";
import { emoteGroups, type EmoteEntry } from "./emotes";

export function EmotePicker({ onPick }: { onPick: (entry: EmoteEntry) => void }) {
  const { emoteSet } = useChat();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setOpen(false);
    // Closed from the keyboard, the focus goes back to the button that opened it.
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      toggle.current?.focus();
    };
    document.addEventListener("mousedown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", press);
      document.removeEventListener("keydown", key);
    };
  }, [open]);

  // Focus that leaves the picker closes it; focus that would land nowhere
  // stays on the button.
  const left = (e: FocusEvent<HTMLDivElement>) => {
    if (!open || (e.relatedTarget instanceof Node && box.current?.contains(e.relatedTarget))) return;
    setOpen(false);
    if (e.relatedTarget === null) toggle.current?.focus();
  };

  const groups = emoteGroups(emoteSet);
  return (
    <div ref={box} className="relative" onBlur={left}>
      <button
        ref={toggle}
        type="button"
        aria-label="Insert an emote"
        data-tooltip="Emotes"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex size-[46px] items-center justify-center rounded-sm border border-line-control bg-control hover:bg-chip"
      >
        <FaceSlightlySmiling className="size-5" aria-hidden="true" />
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Emotes"
          tabIndex={-1}
          className="absolute bottom-full right-0 z-20 mb-2 max-h-[320px] w-[320px] overflow-y-auto rounded-md border border-line-control bg-modal p-3 shadow-dialog"
        >
          {!emoteSet ? (
            <p className="type-small">Reading your emotes…</p>
          ) : groups.length === 0 ? (
            <p className="type-small">No emotes yet. Upload your own on the Tolmek website, or join a group that has some.</p>
          ) : (
            groups.map((g) => (
              <section key={g.key} className="mb-2">
                <h3 className="type-section-label mb-1">{g.label}</h3>
                <div className="grid grid-cols-[repeat(7,40px)] gap-0.5">
                  {g.entries.map((entry) => (
                    <button
                      key={`${g.key}-${entry.emote.id}-${entry.shortcode}`}
                      type="button"
                      aria-label={`:${entry.shortcode}:`}
                      data-tooltip={`:${entry.shortcode}:`}
                      onClick={() => {
                        onPick(entry);
                        setOpen(false);
                      }}
                      className="flex size-10 min-w-0 items-center justify-center overflow-hidden rounded-sm px-0.5 hover:bg-raised"
                    >
                      <EmoteImage emote={entry.emote} shortcode={entry.shortcode} size="picker" />
                    </button>
                  ))}
                </div>
              </section>
            ))
          )}
        </div>
      )}
    </div>
  );
}
