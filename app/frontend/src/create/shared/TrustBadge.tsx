import { BadgeCheck, Globe, Users } from "lucide-react";
import type { ComponentType } from "react";
import type { Origin } from "../kpmTypes";
import { mergeClasses } from "../../ui/mergeClasses";

interface OriginLook {
  label: string;
  tooltip: string;
  icon: ComponentType<{ className?: string; "aria-hidden"?: boolean }>;
  look: string;
}

export const origins: Record<Origin, OriginLook> = {
  official: {
    label: "Official",
    tooltip: "Published by Orvane and signed",
    icon: BadgeCheck,
    look: "border-brand bg-brand/10 text-lilac",
  },
  verified: { label: "Verified", tooltip: "From a publisher Orvane verified", icon: BadgeCheck, look: "border-info/50 text-info" },
  community: {
    label: "Community",
    tooltip: "From an unverified publisher on the Orvane registry",
    icon: Users,
    look: "border-attention/55 text-attention-text",
  },
  "third-party": {
    label: "Third-party",
    tooltip: "From a repository Orvane does not run",
    icon: Globe,
    look: "border-line-strong bg-chip text-text-secondary",
  },
};

export function TrustBadge({ origin }: { origin: Origin }) {
  const o = origins[origin] ?? origins["third-party"];
  const Icon = o.icon;
  return (
    <span
      data-tooltip={o.tooltip}
      className={mergeClasses(
        "inline-flex items-center gap-1 whitespace-nowrap rounded-full border px-2 py-0.5 text-[11px] font-bold",
        o.look,
      )}
    >
      <Icon aria-hidden className="size-3" />
      {o.label}
    </span>
  );
}
