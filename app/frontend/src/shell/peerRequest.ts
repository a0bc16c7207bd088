// How a local program's access request is described in the dialog.
import type { PeerAccessRequest } from "../api/types";

const knownClients: Record<string, string> = { "tolmek-sdk": "Tolmek SDK" };

type Text = string | null | undefined;

interface RequestFields {
  identity?: {
    pid?: number;
    imageName?: Text;
    imagePath?: Text;
    projectPathFromCommandLine?: Text;
    signature?: { state?: Text; signer?: Text; reason?: Text };
  };
  clientName?: Text;
  clientVersion?: Text;
  purpose?: Text;
  projectPathClaimed?: Text;
  projectNameClaimed?: Text;
  canAlwaysAllow?: boolean;
}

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

const given = (t: Text): string | null => (t ? t : null);

export function projectNameOf(path: string): string {
  const segments = path.split(/[\\/]/).filter((s) => s !== "");
  return segments.length > 0 ? segments[segments.length - 1] : path;
}

export function describeRequest(request: PeerAccessRequest): RequestDescription {
  const r = request as unknown as RequestFields;
  const id = r.identity ?? {};
  const image = given(id.imageName);
  const program = image ? image.replace(/\.exe$/i, "") : `process ${id.pid ?? ""}`.trim();
  const client = given(r.clientName);
  const known = client ? knownClients[client] : undefined;
  const fromCommandLine = given(id.projectPathFromCommandLine);
  const projectPath = fromCommandLine ?? given(r.projectPathClaimed);
  const signed = id.signature?.state === "verified";
  return {
    program,
    who: known ? `${known} (${program})` : program,
    projectPath,
    projectVerified: fromCommandLine !== null,
    projectName: given(r.projectNameClaimed) ?? (projectPath ? projectNameOf(projectPath) : null),
    signed,
    signer: signed ? given(id.signature?.signer) : null,
    reason: signed ? null : given(id.signature?.reason),
    imagePath: given(id.imagePath),
    pid: typeof id.pid === "number" ? id.pid : null,
    clientName: client,
    clientVersion: given(r.clientVersion),
    purpose: given(r.purpose),
    canAlwaysAllow: r.canAlwaysAllow === true,
  };
}

export const moreWaitingText = (further: number): string | null =>
  further <= 0 ? null : `${further} more ${further === 1 ? "request" : "requests"} waiting.`;
