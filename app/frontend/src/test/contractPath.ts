// Where the build leaves the command contract.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The page's folder (from the module's own address as text: jsdom's URL is
// not Node's).
export const frontendDir = join(dirname(fileURLToPath(import.meta.url)), "../..");

// CTest names the build's file; a build by hand leaves it in build/.
export function contractPath(): string {
  return process.env.ORVANE_COMMAND_CONTRACT ?? join(frontendDir, "../../build/command-contract.json");
}
