// A date of an invite code as the user reads it.
export function inviteDate(at: string | null | undefined): string {
  if (!at) return "-";
  const when = new Date(at);
  return Number.isNaN(when.getTime()) ? at : when.toLocaleDateString();
}
