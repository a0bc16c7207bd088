import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import hero from "../assets/hero.webp";
import { mergeClasses } from "./mergeClasses";

export interface GameHeroProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  name: ReactNode;
  subtitle?: ReactNode;
  raised?: boolean;
}

// The game's picture under its name, fading into the header colour.
export const GameHero = forwardRef<HTMLDivElement, GameHeroProps>(function GameHero(
  { name, subtitle, raised = false, className, style, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      className={mergeClasses("relative flex size-full bg-header bg-cover bg-center", raised ? "items-start" : "items-end", className)}
      style={{
        backgroundImage: `linear-gradient(to top, hsl(var(--header)) 0%, transparent 45%), url(${hero})`,
        ...style,
      }}
      {...props}
    >
      <div className={mergeClasses("flex min-w-0 flex-col px-page [text-shadow:0_4px_30px_rgb(0_0_0/0.6)]", raised ? "pt-8" : "pb-6")}>
        {/* Room below the baseline, so the truncating box keeps g, y and p whole. */}
        <h2 className="type-display truncate leading-[1.2]" data-tooltip={typeof name === "string" ? name : undefined}>
          {name}
        </h2>
        {subtitle && <div className="type-section-label text-text-secondary">{subtitle}</div>}
      </div>
    </div>
  );
});
