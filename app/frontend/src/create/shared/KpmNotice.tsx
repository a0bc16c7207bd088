import type { ReactNode } from "react";
import { mergeClasses } from "../../ui/mergeClasses";

export type KpmNoticeTone = "default" | "info" | "attention";

const tones: Record<KpmNoticeTone, string> = {
  default: "border-line-strong bg-raised text-text-secondary",
  info: "border-info/30 bg-info/[0.08] text-info",
  attention: "border-attention/40 bg-attention/[0.12] text-attention-text",
};

export function KpmNotice({ tone = "default", children }: { tone?: KpmNoticeTone; children: ReactNode }) {
  return <div className={mergeClasses("rounded-md border px-3.5 py-2.5 text-[13px]", tones[tone])}>{children}</div>;
}
