import { Check, Loader2, ShieldCheck, TriangleAlert } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useMutation } from "../api/mutation";
import type { PeerAccessDecision } from "../state/LauncherProvider";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { shownIdentity } from "../ui/shownName";
import { Dialog, DialogDescription, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../ui/dialog";
import { describeRequest, moreWaitingText } from "./peerRequest";

function Fact({ label, tooltip, children }: { label: string; tooltip?: string; children: ReactNode }) {
  return (
    <div className="flex gap-3 py-2 text-[13px]" data-tooltip={tooltip}>
      <dt className="w-[84px] shrink-0 font-bold text-text-label">{label}</dt>
      <dd className="min-w-0 flex-1 [overflow-wrap:anywhere]">{children}</dd>
    </div>
  );
}

// What the program sent, inside the launcher's own sentence: one line at most, cut with an ellipsis.
function PeerText({ children }: { children: ReactNode }) {
  return <bdi className="inline-block max-w-full truncate align-bottom">{children}</bdi>;
}

// The back end's reason ("the file is not signed") as a sentence of its own.
function sentence(text: string | null): string {
  const t = (text ?? "").trim();
  if (!t) return "";
  const first = t[0].toUpperCase() + t.slice(1);
  return /[.!?]$/.test(first) ? first : `${first}.`;
}

export function PeerAccessDialog() {
  const { peerRequests, session, respondPeerAccess } = useLauncher((l) => ({
    peerRequests: l.peerRequests,
    session: l.session,
    respondPeerAccess: l.respondPeerAccess,
  }));
  const answering = useMutation(respondPeerAccess);
  const busy = answering.busy;
  const [details, setDetails] = useState(false);
  const request = peerRequests[0];
  const requestId = request?.requestId;
  useEffect(() => setDetails(false), [requestId]);
  if (!request) return null;

  const d = describeRequest(request);
  const answer = (decision: PeerAccessDecision) => answering.run(request.requestId, decision);
  const acting = session.user_handle ? `as ${shownIdentity(session.user_handle)}` : "with your account";
  const more = moreWaitingText(peerRequests.length - 1);

  return (
    <Dialog open>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface
            role="alertdialog"
            className="w-[460px] max-w-[460px]"
            // Hover texts of what the program sent stay inside the body, off the title and the answers.
            data-tooltip-bounds="[data-part=body]"
            onEscapeKeyDown={(e) => e.preventDefault()}
            onPointerDownOutside={(e) => e.preventDefault()}
            onOpenAutoFocus={(e) => {
              // Allowing an unsigned program must be a deliberate click.
              e.preventDefault();
              const surface = e.currentTarget as HTMLElement;
              const primary = d.signed ? surface.querySelector<HTMLButtonElement>("button[data-primary]") : null;
              (primary ?? surface).focus();
            }}
          >
            {/* The launcher's own words stay in sight above anything the program sent:
                its name takes at most one line of the banner and of the title, and only
                the body between the title and the answers scrolls. */}
            <div className="relative z-10 flex shrink-0 flex-col bg-modal">
              {!d.signed && (
                <div className="flex items-center gap-2 bg-attention/15 px-[18px] py-2.5 text-[13px] font-bold text-attention-text">
                  <TriangleAlert aria-hidden="true" className="size-4 shrink-0" />
                  <span className="min-w-0">
                    <PeerText>{d.program}</PeerText> is not signed
                  </span>
                </div>
              )}
              <div className="flex flex-col gap-3 px-[18px] pt-4">
                {d.signed && (
                  <span className="flex size-10 items-center justify-center rounded-md bg-info/15 text-info">
                    <ShieldCheck aria-hidden="true" className="size-5" />
                  </span>
                )}
                <DialogTitle size="alert" className="min-w-0">
                  <PeerText>{d.who}</PeerText> wants to use your Orvane account
                </DialogTitle>
              </div>
            </div>
            <div data-part="body" className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-[18px] pb-2 pt-3 [&>*]:shrink-0">
              <DialogDescription className="text-[14px]">
                It will act {acting} to upload and manage content until it closes or you revoke it in Settings.
              </DialogDescription>
              <dl className="divide-y divide-line-card border-y border-line-card">
                <Fact label="Program" tooltip={d.imagePath ?? undefined}>
                  {d.signed ? (
                    <>
                      <span className="flex items-center gap-1.5 font-semibold">
                        <Check aria-hidden="true" className="size-3.5 text-info" />
                        <bdi>{d.program}</bdi>, signed by <bdi>{d.signer}</bdi>
                      </span>
                      <span className="text-text-muted">Signature checked by the launcher on this computer.</span>
                    </>
                  ) : (
                    <>
                      <span className="font-semibold text-attention-text">Not signed</span>
                      <span className="block text-text-muted">
                        {sentence(d.reason)} Shown only because developer mode is on. Refuse unless you built it yourself.
                      </span>
                    </>
                  )}
                </Fact>
                {d.projectPath && (
                  <Fact label="Project" tooltip={d.projectPath}>
                    <bdi className="font-semibold">{d.projectName}</bdi>
                    <span className="block text-text-muted">
                      {d.projectVerified ? "Read from how Unity was started." : "As reported by the program, not verified."}
                    </span>
                  </Fact>
                )}
              </dl>
              <Button variant="link" size="xs" className="self-start px-0" onClick={() => setDetails((v) => !v)}>
                {details ? "Hide details" : "Details"}
              </Button>
              {details && (
                <dl className="divide-y divide-line-card rounded-md border border-line-card px-3">
                  <Fact label="Program">
                    <bdi className="font-mono">{d.imagePath ?? "Path unavailable"}</bdi>
                  </Fact>
                  {d.projectPath && (
                    <Fact label="Project">
                      <bdi className="font-mono">{d.projectPath}</bdi>
                    </Fact>
                  )}
                  {d.clientName && (
                    <Fact label="Says it is">
                      <bdi>{d.clientVersion ? `${d.clientName} ${d.clientVersion}` : d.clientName}</bdi>
                    </Fact>
                  )}
                  {d.purpose && (
                    <Fact label="Asked for">
                      <bdi>{d.purpose}</bdi>
                    </Fact>
                  )}
                  <Fact label="Process id">
                    <span className="font-mono">{d.pid}</span>
                  </Fact>
                  <Fact label="If allowed">
                    Once: until this program closes. Always: this project for 30 days, then you are asked again.
                  </Fact>
                </dl>
              )}
              {more && <p className="text-[13px] text-text-muted">{more}</p>}
            </div>
            <div className="relative z-10 flex shrink-0 items-center gap-2 border-t border-line-card bg-modal px-[18px] pb-[18px] pt-3">
              <Button variant="ghost" disabled={busy} onClick={() => void answer("deny")}>
                Refuse
              </Button>
              <span className="flex-1" />
              {d.canAlwaysAllow && (
                <Button
                  variant="secondary"
                  disabled={busy}
                  data-tooltip={`Remember ${d.projectName ?? "this project"} and let it in without asking next time`}
                  onClick={() => void answer("always")}
                >
                  Always allow this project
                </Button>
              )}
              <Button variant={d.signed ? "default" : "destructive"} data-primary disabled={busy} onClick={() => void answer("once")}>
                {busy && <Loader2 aria-hidden="true" className="animate-spin" />}
                Allow once
              </Button>
            </div>
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}
