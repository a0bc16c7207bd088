// One emote: its picture (or sprite animation) as a background, or its
// ":shortcode:" text when there is no usable address or it failed to load.
import { mergeClasses } from "../ui/mergeClasses";
import { useEffect, useState, type CSSProperties } from "react";
import { useChat } from "./ChatProvider";
import type { Emote } from "./chatTypes";
import { cssUrl, ensureKeyframes, keyframesName } from "./emoteStyle";
import { spriteLayout } from "./emotes";

export type EmoteSize = "inline" | "jumbo" | "picker" | "suggestion";

const sizes: Record<EmoteSize, CSSProperties> = {
  inline: { width: "1.375em", height: "1.375em", verticalAlign: "-0.3em" },
  jumbo: { width: "3rem", height: "3rem" },
  picker: { width: "2rem", height: "2rem" },
  suggestion: { width: "1.5rem", height: "1.5rem" },
};

export function EmoteImage({ emote, shortcode, size = "inline" }: { emote: Emote; shortcode?: string; size?: EmoteSize }) {
  const { emoteUrls, emoteImageFailed } = useChat();
  const code = shortcode ?? emote.shortcode;
  const label = `:${code}:`;
  const address = emoteUrls[emote.id] ?? emote.download_url ?? null;
  const url = cssUrl(address);
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    if (!url || !address) return;
    let gone = false;
    const probe = new Image();
    probe.onerror = () => {
      if (gone) return;
      setFailed(address);
      emoteImageFailed();
    };
    probe.src = address;
    return () => void (gone = true);
  }, [url, address, emoteImageFailed]);

  if (!url || failed === address)
    return (
      <span
        // In the picker's small cell the code is cut short rather than drawn over its neighbours.
        className={mergeClasses("font-mono text-[0.9em] text-text-muted", size === "picker" && "block max-w-full truncate text-[10px]")}
        data-tooltip={label}
      >
        {label}
      </span>
    );

  const layout = spriteLayout(emote);
  const grid = layout.frames > 1 || layout.columns > 1 || layout.rows > 1;
  const style: CSSProperties = {
    ...sizes[size],
    display: "inline-block",
    backgroundImage: url,
    backgroundRepeat: "no-repeat",
    ...(grid
      ? { backgroundSize: `${layout.columns * 100}% ${layout.rows * 100}%`, backgroundPosition: "0% 0%" }
      : { backgroundSize: "contain", backgroundPosition: "center" }),
  };
  if (layout.framesShown > 1) {
    const name = keyframesName(emote.id, layout);
    ensureKeyframes(name, layout);
    style.animation = `${name} ${layout.framesShown / layout.fps}s step-end infinite`;
  }
  return <span role="img" aria-label={label} data-tooltip={label} className="motion-reduce:!animate-none" style={style} />;
}
