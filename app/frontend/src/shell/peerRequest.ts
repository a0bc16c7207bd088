// How a local program's access request is described in the dialog.
import type { PeerAccessRequest } from "../api/types";
import { shownIdentity } from "../ui/shownName";

const knownClients: Record<string, string> = { "tolmek-sdk": "Tolmek SDK" };

type Text = string | null | undefined;

export interface RequestDescription {
  program: string;
  who: string;
  projectPath: string | null;
  projectVerified: boolean;
  projectName: string | null;
  signed: boolean;
  signer: string | null;
  reason: string | null;
  imagePath: string | null;
  pid: number | null;
  clientName: string | null;
  clientVersion: string | null;
  purpose: string | null;
  canAlwaysAllow: boolean;
}

// What the program, its folder or its signer chose, shown as it is spelt.
const given = (t: Text): string | null => (t ? shownIdentity(t) : null);

export function projectNameOf(path: string): string {
  const segments = path.split(/[\\/]/).filter((s) => s !== "");
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

export function describeRequest(r: PeerAccessRequest): RequestDescription {
  const id = r.identity;
  const image = given(id.imageName);
  const program = image ? image.replace(/\.exe$/i, "") : `process ${id.pid}`;
  const client = given(r.clientName);
  const known = client ? knownClients[client] : undefined;
  const fromCommandLine = given(id.projectPathFromCommandLine);
  const projectPath = fromCommandLine ?? given(r.projectPathClaimed);
  const signature = id.signature;
  const signed = signature.state === "verified";
  return {
    program,
    // Named by the file the launcher found; what it says it is is its own claim.
    who: known ? `${program} (says it is ${known})` : program,
    projectPath,
    projectVerified: fromCommandLine !== null,
    projectName: given(r.projectNameClaimed) ?? (projectPath ? projectNameOf(projectPath) : null),
    signed,
    signer: signature.state === "verified" ? given(signature.signer) : null,
    reason: signature.state === "verified" ? null : given(signature.reason),
    imagePath: given(id.imagePath),
    pid: id.pid,
    clientName: client,
    clientVersion: given(r.clientVersion),
    purpose: given(r.purpose),
    canAlwaysAllow: r.canAlwaysAllow,
  };
}

export const moreWaitingText = (further: number): string | null =>
  further <= 0 ? null : `${further} more ${further === 1 ? "request" : "requests"} waiting.`;
