// The chat store inside the launcher state on the real back end, its state
// shown as text.
import { createRoot } from "react-dom/client";
import { ChatProvider, useChat } from "../../src/chat/ChatProvider";
import { LauncherProvider, useLauncher } from "../../src/state/LauncherProvider";

function State() {
  const { view, isAuthenticated } = useLauncher();
  const chat = useChat();
  return (
    <dl>
      <dt>signed in</dt>
      <dd data-testid="authenticated">{String(isAuthenticated)}</dd>
      <dt>view</dt>
      <dd data-testid="view">{view}</dd>
      <dt>link</dt>
      <dd data-testid="connection">{chat.connection.status}</dd>
      <dt>unread</dt>
      <dd data-testid="unread">{chat.unreadTotal}</dd>
      <dt>conversations</dt>
      <dd data-testid="conversations">{chat.conversations.map((c) => c.id).join(",")}</dd>
      <dt>active</dt>
      <dd data-testid="active">{chat.activeConversationId ?? ""}</dd>
    </dl>
  );
}

createRoot(document.getElementById("root")!).render(
  <LauncherProvider>
    <ChatProvider>
      <State />
    </ChatProvider>
  </LauncherProvider>,
);
