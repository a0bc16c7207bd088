import { forwardRef, useState, type HTMLAttributes } from "react";
import markWhite from "../assets/mark-white.svg";
import { firstTwo } from "./initials";
import { mergeClasses } from "./mergeClasses";

export type StatusTone = "info" | "attention" | "lilac" | "brand" | "offline";

const toneFill: Record<StatusTone, string> = {
  info: "bg-info",
  attention: "bg-attention",
  lilac: "bg-lilac",
  brand: "bg-brand",
  offline: "bg-text-label",
};

export interface StatusDotProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: StatusTone;
}

export const StatusDot = forwardRef<HTMLSpanElement, StatusDotProps>(function StatusDot({ tone = "info", className, ...props }, ref) {
  return <span ref={ref} className={mergeClasses("inline-block size-2 rounded-full", toneFill[tone], className)} {...props} />;
});

// Letters drawn as decoration, never as text: a control's accessible name
// then holds its whole visible text (the name beside the initials).
export function Decoration({ text, className, ...props }: { text: string } & HTMLAttributes<HTMLSpanElement>) {
  return <span aria-hidden="true" data-text={text} className={mergeClasses("before:content-[attr(data-text)]", className)} {...props} />;
}

export type AvatarSize = 24 | 32 | 36 | 40 | 72 | 112;

// Box, corner radius and initials text of each size, in pixels.
const sizes: Record<AvatarSize, [number, number, number]> = {
  24: [24, 5, 10],
  32: [32, 7, 12],
  36: [36, 8, 13],
  40: [40, 8, 13],
  72: [72, 14, 20],
  112: [112, 20, 30],
};

export interface AvatarProps {
  src?: string | null;
  initials?: string | null;
  size?: AvatarSize;
  dot?: StatusTone;
  ring?: boolean;
  faded?: boolean;
  alt?: string;
  onImageError?: (src: string) => void;
  className?: string;
}

export function Avatar({ src, initials, size = 32, dot, ring = false, faded = false, alt = "", onImageError, className }: AvatarProps) {
  // The address that last failed here; another address is tried again.
  const [failed, setFailed] = useState<string | null>(null);
  const [box, radius, text] = sizes[size];
  const showImage = !!src && src !== failed;
  const letters = firstTwo(initials ?? "");
  return (
    <span className={mergeClasses("relative inline-flex shrink-0", faded && "opacity-45", className)} style={{ width: box, height: box }}>
      <span
        className={mergeClasses(
          "flex size-full items-center justify-center overflow-hidden font-extrabold text-white",
          showImage ? "bg-raised" : letters ? "bg-brand-blue" : "bg-brand",
          ring && "ring-2 ring-brand",
        )}
        style={{ borderRadius: radius, fontSize: text }}
      >
        {showImage ? (
          <img
            src={src!}
            alt={alt}
            draggable={false}
            className="size-full object-cover"
            onError={() => {
              setFailed(src!);
              onImageError?.(src!);
            }}
          />
        ) : letters ? (
          <Decoration text={letters} className="whitespace-nowrap" />
        ) : (
          <img src={markWhite} alt={alt} draggable={false} style={{ width: "62%" }} />
        )}
      </span>
      {dot && <StatusDot tone={dot} className="absolute -bottom-0.5 -right-0.5 size-2.5 ring-2 ring-panel" />}
    </span>
  );
}
