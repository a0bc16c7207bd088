// The realtime link's state, when it is not plainly up or off.
import { CircleAlert, Loader2, WifiOff } from "lucide-react";
import { useChat } from "./ChatProvider";
import { ChatBanner } from "./ChatBanner";

export function ChatConnectionBanner() {
  const { connection } = useChat();
  switch (connection.status) {
    case "connecting":
      return (
        <ChatBanner tone="neutral">
          <Loader2 className="animate-spin" aria-hidden="true" />
          Connecting to Tolmek chat…
        </ChatBanner>
      );
    case "disconnected":
      return (
        <ChatBanner tone="attention">
          <WifiOff aria-hidden="true" />
          Chat is offline. Reconnecting… New messages will appear once it's back.
        </ChatBanner>
      );
    case "unauthenticated":
      return (
        <ChatBanner tone="attention">
          <CircleAlert aria-hidden="true" />
          Tolmek refused this session. Sign out and back in to use chat.
        </ChatBanner>
      );
    case "no_access":
      return (
        <ChatBanner tone="attention">
          <CircleAlert aria-hidden="true" />
          Chat needs a Tolmek invite.
        </ChatBanner>
      );
    default:
      return null;
  }
}
