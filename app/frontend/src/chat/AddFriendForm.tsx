// Sends a friend request by username.
import { Loader2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { mergeClasses } from "../ui/mergeClasses";
import { useChat } from "./ChatProvider";
import { chatErrorText } from "./chatErrors";
import { chatRequest, toChatError } from "./chatRequest";

// Trimmed, with one leading "@" dropped.
export const friendName = (typed: string): string => typed.trim().replace(/^@/, "");

export function AddFriendForm({ onClose }: { onClose: () => void }) {
  const { refreshFriends, refreshRequests } = useChat();
  const [username, setUsername] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const send = async (e?: FormEvent) => {
    e?.preventDefault();
    const name = friendName(username);
    if (!name || busy) return;
    setBusy(true);
    setResult(null);
    try {
      await chatRequest("SocialSendFriendRequest", { username: name, message: message.trim() || null });
      await Promise.all([refreshRequests(), refreshFriends()]);
      setResult({ ok: true, text: `Friend request sent to @${name}.` });
      setUsername("");
      setMessage("");
    } catch (x) {
      const err = toChatError(x);
      setResult({ ok: false, text: err.code === "NOT_FOUND" ? `Nobody is called @${name}.` : chatErrorText(err) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="flex flex-col gap-2 rounded-md border border-line-card p-3" onSubmit={(e) => void send(e)}>
      <Input
        autoFocus
        aria-label="Tolmek username"
        placeholder="Tolmek username"
        maxLength={64}
        value={username}
        onChange={(e) => setUsername(e.target.value)}
      />
      <Input
        aria-label="Message to send with the request"
        placeholder="Message (optional)"
        maxLength={200}
        value={message}
        onChange={(e) => setMessage(e.target.value)}
      />
      {result && <p className={mergeClasses("text-[13px]", result.ok ? "text-info" : "text-attention-text")}>{result.text}</p>}
      <div className="flex justify-end gap-2">
        <Button variant="ghost" size="xs" onClick={onClose}>
          Close
        </Button>
        <Button type="submit" size="xs" disabled={busy || username.trim() === ""}>
          {busy && <Loader2 className="animate-spin" aria-hidden="true" />}
          Send request
        </Button>
      </div>
    </form>
  );
}
