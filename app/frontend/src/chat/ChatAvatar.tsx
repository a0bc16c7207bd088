// The small avatar of chat lists and headers: the picture, or the name's
// first letter when there is none or it failed to load.
import { useState } from "react";
import type { StatusTone } from "../ui/avatar";
import { mergeClasses } from "../ui/mergeClasses";

export type ChatAvatarSize = "xs" | "sm" | "md" | "lg";

const sizes: Record<ChatAvatarSize, [number, number, number]> = {
  xs: [30, 7, 12],
  sm: [32, 7, 12],
  md: [36, 8, 13],
  lg: [38, 8, 14],
};

const dots: Record<StatusTone, string> = {
  info: "bg-info",
  attention: "bg-attention",
  lilac: "bg-lilac",
  brand: "bg-brand",
  offline: "bg-text-label",
};

export interface ChatAvatarProps {
  name: string;
  src?: string | null;
  size?: ChatAvatarSize;
  dot?: StatusTone;
  ring?: boolean;
  faded?: boolean;
  square?: boolean;
  tooltip?: string;
}

export function ChatAvatar({ name, src, size = "md", dot, ring = false, faded = false, square = false, tooltip }: ChatAvatarProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const [side, radius, letter] = sizes[size];
  const showImage = !!src && src !== failed;
  const initial = [...name.trim()][0]?.toUpperCase() ?? "?";
  return (
    <span
      className={mergeClasses("relative inline-flex shrink-0", faded && "opacity-50")}
      style={{ width: side, height: side }}
      data-tooltip={tooltip}
    >
      <span
        className={mergeClasses(
          "flex size-full items-center justify-center overflow-hidden font-extrabold text-white",
          square ? "bg-brand" : "bg-brand-blue",
          ring && "ring-2 ring-brand",
        )}
        style={{ borderRadius: radius, fontSize: letter }}
      >
        {showImage ? <img src={src} alt="" draggable={false} className="size-full object-cover" onError={() => setFailed(src)} /> : initial}
      </span>
      {dot && (
        <span
          aria-hidden="true"
          className={mergeClasses("absolute -bottom-0.5 -right-0.5 size-2.5 rounded-full ring-2 ring-canvas", dots[dot])}
        />
      )}
    </span>
  );
}
