// The page for an account without access to the VR game: redeem an invite
// code here, or on the game's web site.
import { Loader2, Ticket } from "lucide-react";
import { useState, type FormEvent } from "react";
import { withoutScheme } from "../api/endpoints";
import { openExternalUrl } from "../api/links";
import { useMutation } from "../api/mutation";
import { buildSettings } from "../buildSettings";
import { inviteErrorText } from "./chatErrors";
import { toChatError } from "./chatRequest";
import { invitesApi } from "./invitesApi";
import { useLauncher } from "../state/LauncherProvider";
import { isVrGame } from "../state/vrGame";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { ActionStrip } from "../ui/actionStrip";

export function InviteGate() {
  const { config, refreshProfile, refreshLibrary, selectGame } = useLauncher((l) => ({
    config: l.config,
    refreshProfile: l.refreshProfile,
    refreshLibrary: l.refreshLibrary,
    selectGame: l.selectGame,
  }));
  const [code, setCode] = useState("");

  const refresh = async () => {
    await refreshProfile();
    const library = await refreshLibrary();
    const vr = library?.find((g) => isVrGame(g.id, config));
    if (vr) selectGame(vr.id);
  };

  const redemption = useMutation(
    async (typed: string) => {
      try {
        await invitesApi.redeem(typed);
      } catch (x) {
        if (toChatError(x).reason === "INVITE_ALREADY_HAS_ACCESS") await refresh();
        throw x;
      }
      setCode("");
      await refresh();
    },
    { exclusive: true },
  );
  const redeeming = redemption.busy;
  const error = redemption.error ? inviteErrorText(toChatError(redemption.error)) : null;

  const redeem = (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = code.trim();
    if (trimmed && !redeeming) void redemption.run(trimmed);
  };

  return (
    <div className="flex min-h-full flex-col">
      <section
        aria-label="Tolmek"
        className="relative flex h-[320px] shrink-0 items-end px-page pb-6"
        style={{
          backgroundImage:
            "linear-gradient(to top, hsl(var(--header)) 0%, transparent 45%), linear-gradient(135deg, hsl(var(--tile)) 0%, hsl(var(--brand-blue)) 55%, hsl(var(--brand)) 100%)",
        }}
      >
        <h2 className="type-display">Tolmek</h2>
      </section>
      <ActionStrip>
        <div className="flex items-center gap-2 rounded-sm border border-dashed border-line-strong px-4 py-3 font-extrabold uppercase tracking-[0.08em] text-text-secondary">
          <Ticket className="size-4" aria-hidden="true" />
          Invite only
        </div>
      </ActionStrip>
      <div className="mx-auto flex w-full max-w-[520px] flex-col items-center gap-4 px-6 py-10 text-center">
        <h3 className="text-[22px] font-extrabold">You need an invite to play Tolmek</h3>
        <p className="text-text-secondary">
          Tolmek is invite only for now. Ask a friend who plays Tolmek for an invite code, then enter it here.
        </p>
        <form className="flex w-full flex-col gap-2" onSubmit={redeem}>
          <label htmlFor="invite-code" className="type-field-label">
            Have an invite code?
          </label>
          <div className="flex gap-2">
            <Input
              id="invite-code"
              value={code}
              onChange={(e) => {
                setCode(e.target.value);
                redemption.reset();
              }}
              placeholder="TK-XXXX-XXXX"
              autoComplete="off"
              autoCapitalize="characters"
              spellCheck={false}
              aria-invalid={error ? true : undefined}
              className="h-12 text-center font-mono text-[18px] uppercase"
            />
            <Button type="submit" size="lg" disabled={redeeming || code.trim() === ""}>
              {redeeming ? (
                <>
                  <Loader2 className="animate-spin" aria-hidden="true" />
                  Redeeming…
                </>
              ) : (
                "Redeem"
              )}
            </Button>
          </div>
          {error && <Alert variant="destructive">{error}</Alert>}
        </form>
        <Button variant="secondary" onClick={() => void openExternalUrl(buildSettings.invitePage).catch(() => {})}>
          <Ticket aria-hidden="true" />
          Have a code? Redeem it at {withoutScheme(buildSettings.invitePage)}
        </Button>
      </div>
    </div>
  );
}
