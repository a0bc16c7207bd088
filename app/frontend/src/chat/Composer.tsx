// The message field: emote suggestions while a ":shortcode" is typed, the
// emote picker, the send button and the length counter.
import { textAreaFocus } from "../ui/input";
import { SendHorizontal } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { mergeClasses } from "../ui/mergeClasses";
import { useChat } from "./ChatProvider";
import { EmoteImage } from "./EmoteImage";
import { EmotePicker } from "./EmotePicker";
import { emoteEntries, suggestEmotes, type EmoteEntry } from "./emotes";
import { MAX_BODY } from "./conversationState";

export const SUGGESTIONS_SHOWN = 8;
const COUNTER_FROM = MAX_BODY - 200;
const SUGGEST_AT = /(?:^|[^A-Za-z0-9_:<]):([A-Za-z0-9_]{2,32})$/;

export interface ComposerProps {
  title: string;
  onDraftChange: (draft: string) => void;
  onBlur: () => void;
  // False when the draft was refused and stays.
  onSend: (draft: string, chosen: ReadonlyMap<string, EmoteEntry>) => boolean;
}

export function Composer({ title, onDraftChange, onBlur, onSend }: ComposerProps) {
  const { emoteSet } = useChat();
  const [draft, setDraft] = useState("");
  const [suggestion, setSuggestion] = useState<{ start: number; query: string } | null>(null);
  const [selected, setSelected] = useState(0);
  const chosen = useRef(new Map<string, EmoteEntry>());
  const field = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);

  const suggestions = suggestion ? suggestEmotes(emoteEntries(emoteSet), suggestion.query, SUGGESTIONS_SHOWN) : [];
  const showing = suggestions.length > 0;

  const findSuggestion = (text: string, caret: number) => {
    const m = SUGGEST_AT.exec(text.slice(0, caret));
    if (!m) return setSuggestion(null);
    setSuggestion({ start: caret - m[1].length - 1, query: m[1] });
    setSelected(0);
  };

  const change = (text: string, caret: number) => {
    setDraft(text);
    onDraftChange(text);
    findSuggestion(text, caret);
  };

  const placeCaret = (at: number) =>
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(at, at);
    });

  const insertSuggestion = (entry: EmoteEntry) => {
    if (!suggestion) return;
    chosen.current.set(entry.shortcode.toLowerCase(), entry);
    const caret = field.current?.selectionStart ?? draft.length;
    const inserted = `:${entry.shortcode}: `;
    const text = draft.slice(0, suggestion.start) + inserted + draft.slice(caret);
    setDraft(text);
    onDraftChange(text);
    setSuggestion(null);
    placeCaret(suggestion.start + inserted.length);
  };

  const insertPicked = (entry: EmoteEntry) => {
    chosen.current.set(entry.shortcode.toLowerCase(), entry);
    const from = field.current?.selectionStart ?? draft.length;
    const to = field.current?.selectionEnd ?? from;
    const space = from > 0 && /[A-Za-z0-9_]/.test(draft[from - 1]) ? " " : "";
    const inserted = `${space}:${entry.shortcode}: `;
    const text = draft.slice(0, from) + inserted + draft.slice(to);
    setDraft(text);
    onDraftChange(text);
    setSuggestion(null);
    placeCaret(from + inserted.length);
  };

  const send = () => {
    if (!onSend(draft, chosen.current)) return;
    setDraft("");
    setSuggestion(null);
    chosen.current = new Map();
  };

  const keyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (showing) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const step = e.key === "ArrowDown" ? 1 : -1;
        setSelected((i) => (i + step + suggestions.length) % suggestions.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        insertSuggestion(suggestions[selected] ?? suggestions[0]);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setSuggestion(null);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey && !composing.current && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  const over = draft.length > MAX_BODY;
  const rows = Math.min(6, Math.max(1, draft.split("\n").length));
  const listId = "emote-suggestions";
  return (
    <div className="relative flex flex-col gap-1 px-4 pb-4">
      {showing && (
        <div
          role="listbox"
          id={listId}
          aria-label="Insert an emote"
          className="absolute bottom-full left-4 right-4 mb-1 max-h-[240px] overflow-y-auto rounded-md border border-line-control bg-modal p-1 shadow-dialog"
        >
          {suggestions.map((entry, i) => (
            // The focus stays in the text box, which names the chosen option (aria-activedescendant).
            // eslint-disable-next-line jsx-a11y/interactive-supports-focus
            <div
              key={`${entry.emote.id}-${entry.source}`}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              onMouseDown={(e) => {
                e.preventDefault();
                insertSuggestion(entry);
              }}
              className={mergeClasses("flex items-center gap-2 rounded-sm px-2 py-1", i === selected && "bg-raised")}
            >
              <EmoteImage emote={entry.emote} shortcode={entry.shortcode} size="suggestion" />
              <span className="font-mono font-bold">:{entry.shortcode}:</span>
              <span className="ml-auto text-[12px] text-text-label">{entry.source}</span>
            </div>
          ))}
        </div>
      )}
      <div className="flex items-end gap-2">
        <textarea
          ref={field}
          role="combobox"
          aria-expanded={showing}
          aria-controls={showing ? listId : undefined}
          aria-activedescendant={showing ? `${listId}-${selected}` : undefined}
          aria-label={`Message ${title}`}
          placeholder={`Message ${title}`}
          aria-invalid={over ? true : undefined}
          rows={rows}
          value={draft}
          onChange={(e) => change(e.target.value, e.target.selectionStart)}
          onSelect={(e) => findSuggestion(e.currentTarget.value, e.currentTarget.selectionStart)}
          onKeyDown={keyDown}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onBlur={onBlur}
          className={mergeClasses(
            "min-h-[46px] flex-1 resize-none rounded-sm border border-line-control bg-control px-3 py-3 text-[14px] outline-none placeholder:truncate placeholder:text-text-label",
            textAreaFocus,
            over && "border-attention focus-visible:border-attention",
          )}
        />
        <EmotePicker onPick={insertPicked} />
        <button
          type="button"
          aria-label="Send message"
          disabled={draft.trim() === "" || over}
          onClick={send}
          className="inline-flex size-[46px] items-center justify-center rounded-sm bg-brand text-white hover:bg-brand/90 disabled:opacity-50"
        >
          <SendHorizontal className="size-5" aria-hidden="true" />
        </button>
      </div>
      {draft.length > COUNTER_FROM && (
        <div
          data-testid="draft-counter"
          className={mergeClasses("self-end font-mono text-[12px]", over ? "text-attention-text" : "text-text-label")}
        >
          {draft.length}/{MAX_BODY}
        </div>
      )}
    </div>
  );
}
