import { invoke } from "./bridge";

// Opens the address in the user's browser: `with` stays unset, so the
// system's handler opens it (the shell refuses a named program).
export function openExternalUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}
