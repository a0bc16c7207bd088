import { invokeCommand } from "./bridge";

// Opens the address in the user's browser: `with` stays unset, so the
// system's handler opens it (the shell refuses a named program).
export async function openExternalUrl(url: string): Promise<void> {
  await invokeCommand("plugin:opener|open_url", { url });
}
