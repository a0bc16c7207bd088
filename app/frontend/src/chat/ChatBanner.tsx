// One line across the chat view.
import type { ReactNode } from "react";
import { mergeClasses } from "../ui/mergeClasses";

export function ChatBanner({ tone, children }: { tone: "attention" | "neutral"; children: ReactNode }) {
  return (
    <div
      role="status"
      className={mergeClasses(
        "flex items-center gap-2 border-b px-4 py-2 text-[13px] font-semibold [&_svg]:size-4 [&_svg]:shrink-0",
        tone === "attention"
          ? "border-attention/40 bg-attention/[0.12] text-attention-text"
          : "border-line-card bg-raised text-text-secondary",
      )}
    >
      {children}
    </div>
  );
}
