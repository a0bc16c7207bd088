// Sends a friend request by username.
import { Loader2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useMutation } from "../api/mutation";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { mergeClasses } from "../ui/mergeClasses";
import { useChat } from "./ChatProvider";
import { chatErrorText } from "./chatErrors";
import { chatRequest, toChatError } from "./chatRequest";

// Trimmed, with one leading "@" dropped.
export const friendName = (typed: string): string => typed.trim().replace(/^@/, "");

function failureText(x: unknown, name: string): string {
  const err = toChatError(x);
  return err.code === "NOT_FOUND" ? `Nobody is called @${name}.` : chatErrorText(err);
}

export function AddFriendForm({ onClose }: { onClose: () => void }) {
  const { refreshFriends, refreshRequests } = useChat();
  const [username, setUsername] = useState("");
  const [message, setMessage] = useState("");
  // The name a request went to, shown until the next one starts.
  const [sentTo, setSentTo] = useState<string | null>(null);
  const sending = useMutation(
    async (name: string) => {
      await chatRequest("SocialSendFriendRequest", { username: name, message: message.trim() || null });
      await Promise.all([refreshRequests(), refreshFriends()]);
      return name;
    },
    {
      exclusive: true,
      onSuccess: (name) => {
        setSentTo(name);
        setUsername("");
        setMessage("");
      },
    },
  );
  const busy = sending.busy;
  const result = sending.error
    ? { ok: false, text: failureText(sending.error, sending.variables?.[0] ?? "") }
    : sentTo !== null
      ? { ok: true, text: `Friend request sent to @${sentTo}.` }
      : null;

  const send = (e?: FormEvent) => {
    e?.preventDefault();
    const name = friendName(username);
    if (!name || busy) return;
    setSentTo(null);
    void sending.run(name);
  };

  return (
    <form className="flex flex-col gap-2 rounded-md border border-line-card p-3" onSubmit={send}>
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
