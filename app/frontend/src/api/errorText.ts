// The text of a rejection as the page shows it.
export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));
