// Redeems a code that adds a game or unlocks an add-on. The service checks
// the code; the page sends what was typed.
import { CircleAlert, CircleCheck, Loader2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { accountApi } from "../state/accountApi";
import { useMutation } from "../api/mutation";
import { showToast } from "../api/toasts";
import { serviceErrorText } from "../api/serviceError";
import { useLauncher } from "../state/LauncherProvider";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Card, SectionLabel } from "../ui/card";
import { Input } from "../ui/input";

export function RedeemCodeCard() {
  const { refreshLibrary, selectGame } = useLauncher((l) => ({ refreshLibrary: l.refreshLibrary, selectGame: l.selectGame }));
  const [code, setCode] = useState("");
  const [result, setResult] = useState<string | null>(null);
  // What the code gave is told, and the game selected, even when the view went meanwhile.
  const redeeming = useMutation(
    async (typed: string) => {
      const r = await accountApi.redeemCode(typed);
      await refreshLibrary();
      if (r.kind !== "game") return "Code redeemed - the add-on was unlocked for your game.";
      const text = "Code redeemed - the game was added to your library.";
      // Selecting the game leaves this view: the toast keeps the answer in sight.
      showToast({ kind: "ok", message: text });
      selectGame(r.game_id);
      return text;
    },
    {
      exclusive: true,
      onSuccess: (text) => {
        setResult(text);
        setCode("");
      },
    },
  );
  const busy = redeeming.busy;
  const error = redeeming.error ? serviceErrorText(redeeming.error) : null;

  const redeem = (e?: FormEvent) => {
    e?.preventDefault();
    const trimmed = code.trim();
    if (!trimmed || busy) return;
    setResult(null);
    void redeeming.run(trimmed);
  };

  return (
    <section aria-label="Redeem a code" className="flex flex-col gap-2">
      <SectionLabel>Redeem a code</SectionLabel>
      <Card className="p-4">
        <form className="flex flex-col gap-3" onSubmit={redeem}>
          <label htmlFor="redeem-code" className="text-text-secondary">
            Have a code? Redeem it to add a game to your library or unlock an add-on.
          </label>
          <div className="flex gap-2">
            <Input
              id="redeem-code"
              placeholder="Enter your code"
              autoComplete="off"
              autoCapitalize="off"
              spellCheck={false}
              disabled={busy}
              value={code}
              onChange={(e) => setCode(e.target.value)}
              className="font-mono text-[15px] tracking-[0.12em]"
            />
            <Button type="submit" variant="action" disabled={busy || code.trim() === ""}>
              {busy && <Loader2 className="animate-spin" aria-hidden="true" />}
              {busy ? "Redeeming…" : "Redeem"}
            </Button>
          </div>
          {error && (
            <Alert variant="destructive" icon={<CircleAlert aria-hidden="true" />}>
              {error}
            </Alert>
          )}
          {result && (
            <Alert variant="info" icon={<CircleCheck aria-hidden="true" />}>
              {result}
            </Alert>
          )}
        </form>
      </Card>
    </section>
  );
}
