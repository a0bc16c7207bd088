import type { AppliedOutcome } from "../kpmTypes";

// The one-line summary of an applied change.
export function describeChange(outcome: Pick<AppliedOutcome, "installed" | "removed" | "unchanged">): string {
  const parts: string[] = [];
  if (outcome.installed.length > 0) parts.push("installed " + outcome.installed.map(([name, version]) => `${name} ${version}`).join(", "));
  if (outcome.removed.length > 0) parts.push("removed " + outcome.removed.join(", "));
  if (parts.length === 0) return `Up to date (${outcome.unchanged} packages)`;
  const text = parts.join("; ");
  return text.charAt(0).toUpperCase() + text.slice(1);
}
