// The user's invite codes: copy a code or its link, revoke unused ones.
import { Copy, Link, Loader2, RefreshCw, Ticket, UserPlus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { copyText } from "../api/clipboard";
import { withoutScheme } from "../api/endpoints";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { buildSettings } from "../buildSettings";
import { useClock } from "../state/clock";
import { errorText } from "../api/errorText";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Card, SectionLabel } from "../ui/card";
import { EmptyState } from "../ui/emptyState";
import { Badge } from "../ui/tag";
import { inviteErrorText } from "./chatErrors";
import { toChatError } from "./chatRequest";
import { CopyButton } from "./CopyButton";
import { inviteDate } from "./inviteDate";
import { inviteLink, inviterName, invitesApi, inviteStatus } from "./invitesApi";
import { SpentCodeRow } from "./SpentCodeRow";
import { chatQueries } from "./chatQueries";

export const COPIED_MS = 1_500;

type CopyKind = "code" | "link";

function revokeFailureText(e: unknown): string {
  const err = toChatError(e);
  return err.reason === "INVITE_CODE_INVALID" ? "That code was already used or revoked." : inviteErrorText(err);
}

export function InviteCodesPanel() {
  const clock = useClock();
  const invitesQuery = useQuery(chatQueries.invites);
  const invites = invitesQuery.data ?? null;
  const loading = invitesQuery.loading;
  const [copyError, setCopyError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const clearCopied = useRef<(() => void) | null>(null);
  const revocation = useMutation(async (code: string) => ({ code, done: await invitesApi.revoke(code) }), {
    exclusive: true,
    onSuccess: ({ code, done }) => {
      // Only a shown list has codes to revoke.
      invitesQuery.setData((i) => ({ ...i!, codes: i!.codes.map((c) => (c.code === code ? { ...c, revoked_at: done.revoked_at } : c)) }));
      setConfirming(null);
    },
    // The list may have changed under the failed call.
    onError: () => void invitesQuery.refresh(),
  });
  const revoking = revocation.busy ? revocation.variables?.[0] : null;
  const loadError = !loading && invitesQuery.error ? inviteErrorText(toChatError(invitesQuery.error)) : null;
  const error = copyError ?? (revocation.error ? revokeFailureText(revocation.error) : loadError);

  useEffect(() => () => clearCopied.current?.(), []);

  const load = () => {
    setCopyError(null);
    revocation.reset();
    void invitesQuery.refresh();
  };

  const copy = async (code: string, kind: CopyKind) => {
    try {
      await copyText(kind === "code" ? code : inviteLink(code));
    } catch (e) {
      setCopyError(`Could not copy: ${errorText(e)}`);
      return;
    }
    clearCopied.current?.();
    setCopied(`${code}:${kind}`);
    clearCopied.current = clock.after(COPIED_MS, () => {
      clearCopied.current = null;
      setCopied(null);
    });
  };

  const revoke = async (code: string) => {
    setCopyError(null);
    await revocation.run(code);
  };

  const codes = invites?.codes ?? [];
  const unused = codes.filter((c) => inviteStatus(c) === "unused");
  const spent = codes.filter((c) => inviteStatus(c) !== "unused");

  return (
    <div className="flex flex-col">
      <header
        className="flex flex-col gap-3 px-page py-8"
        style={{
          backgroundImage:
            "radial-gradient(ellipse at top left, hsl(var(--lilac) / 0.18), transparent 60%), linear-gradient(135deg, hsl(var(--brand-blue) / 0.25), hsl(var(--brand) / 0.1) 60%, transparent)",
        }}
      >
        <div className="flex items-center gap-3">
          <UserPlus className="size-6 text-lilac" aria-hidden="true" />
          <h2 className="text-[24px] font-extrabold">Invite friends</h2>
          <Button variant="secondary" size="xs" className="ml-auto" disabled={loading} onClick={load}>
            {loading ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
            Refresh
          </Button>
        </div>
        <p className="max-w-[720px] text-text-secondary">
          Tolmek is invite only. Each code lets one friend in: send them the code to enter in the launcher, or the link to redeem it on{" "}
          {withoutScheme(buildSettings.gameWebSite)}. You can revoke a code nobody has used yet.
        </p>
        {invites && (
          <div className="flex flex-wrap items-center gap-4 text-[13px]">
            <Badge>
              {unused.length} {unused.length === 1 ? "code" : "codes"} available
            </Badge>
            {invites.generation !== null && (
              <span>
                <span className="text-text-label">Generation</span> {invites.generation}
              </span>
            )}
            {invites.invited_by && (
              <span>
                <span className="text-text-label">Invited by</span> {inviterName(invites.invited_by)}
              </span>
            )}
          </div>
        )}
      </header>
      <div className="flex max-w-[900px] flex-col gap-4 px-page py-6">
        {error && <Alert variant="destructive">{error}</Alert>}
        {loading && !invites && (
          <div className="flex items-center gap-2 text-text-secondary">
            <Loader2 className="size-4 animate-spin" aria-hidden="true" />
            Loading your invites…
          </div>
        )}
        {invites && (
          <section aria-label="Your codes" className="flex flex-col gap-2">
            <SectionLabel>Your codes</SectionLabel>
            {unused.length === 0 ? (
              <EmptyState
                mark="white"
                title="You have no unused invite codes right now."
                description="New codes are handed out from time to time; check back later."
              />
            ) : (
              <Card className="flex flex-col divide-y divide-line-card">
                {unused.map((c) => (
                  <div key={c.code} className="flex flex-wrap items-center gap-4 px-4 py-3">
                    <Ticket className="size-5 text-text-muted" aria-hidden="true" />
                    <div className="flex min-w-0 flex-1 flex-col">
                      <span className="select-all font-mono text-[18px] tracking-[0.15em]">{c.code}</span>
                      <span className="type-small">Created {inviteDate(c.created_at)}</span>
                    </div>
                    <span className="text-[13px] font-bold text-info">Unused</span>
                    {confirming === c.code ? (
                      <div className="flex gap-2">
                        <Button variant="destructive" size="xs" disabled={revoking === c.code} onClick={() => void revoke(c.code)}>
                          {revoking === c.code && <Loader2 className="animate-spin" aria-hidden="true" />}
                          Revoke
                        </Button>
                        <Button variant="ghost" size="xs" onClick={() => setConfirming(null)}>
                          Keep
                        </Button>
                      </div>
                    ) : (
                      <div className="flex gap-2">
                        <CopyButton
                          variant="secondary"
                          icon={Copy}
                          label="Copy code"
                          done={copied === `${c.code}:code`}
                          onClick={() => void copy(c.code, "code")}
                        />
                        <CopyButton
                          variant="default"
                          icon={Link}
                          label="Copy link"
                          done={copied === `${c.code}:link`}
                          onClick={() => void copy(c.code, "link")}
                        />
                        <Button variant="danger" size="xs" onClick={() => setConfirming(c.code)}>
                          Revoke
                        </Button>
                      </div>
                    )}
                  </div>
                ))}
              </Card>
            )}
          </section>
        )}
        {spent.length > 0 && (
          <section aria-label="Used and revoked" className="flex flex-col gap-2">
            <SectionLabel>Used and revoked</SectionLabel>
            <Card className="flex flex-col divide-y divide-line-card">
              {spent.map((c) => (
                <SpentCodeRow key={c.code} code={c} />
              ))}
            </Card>
          </section>
        )}
      </div>
    </div>
  );
}
