// A message's text with its emotes. The text stays text: line breaks are
// kept by CSS, never by building markup.
import { Fragment } from "react";
import type { Emote } from "./chatTypes";
import { EmoteImage } from "./EmoteImage";
import { isEmoteOnly, parseEmoteTokens } from "./emotes";

export function MessageBody({ body, emotes }: { body: string; emotes?: Emote[] }) {
  const parts = parseEmoteTokens(body, emotes ?? []);
  if (isEmoteOnly(parts))
    return (
      <div className="flex flex-wrap gap-1">
        {parts.map((p, i) => p.type === "emote" && p.emote && <EmoteImage key={i} emote={p.emote} shortcode={p.shortcode} size="jumbo" />)}
      </div>
    );
  return (
    <div className="whitespace-pre-wrap break-words [overflow-wrap:anywhere]">
      {parts.map((p, i) => (
        <Fragment key={i}>
          {p.type === "text" ? p.text : p.emote ? <EmoteImage emote={p.emote} shortcode={p.shortcode} /> : `:${p.shortcode}:`}
        </Fragment>
      ))}
    </div>
  );
}
