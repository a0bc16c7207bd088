// The one way the page writes text to the clipboard. Rejects when the web
// view refuses; callers decide what a failure shows.
export async function copyText(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error("the clipboard is not available");
  await navigator.clipboard.writeText(text);
}
