// The "Groups" tab.
import { Button } from "../ui/button";
import { useChat } from "./ChatProvider";
import { listedGroups } from "./conversationLists";
import { GroupRow } from "./GroupRow";

export function GroupsList() {
  const chat = useChat();
  const shown = listedGroups(chat.conversations);
  return (
    <div className="flex flex-col gap-2">
      <h3 className="type-section-label px-3">Groups</h3>
      {shown.length === 0 ? (
        <p className="type-small px-3 py-4">No group chats yet. Groups you join in Tolmek show up here.</p>
      ) : (
        <div role="list" aria-label="Groups" className="flex flex-col">
          {shown.map((c) => (
            <div role="listitem" key={c.id}>
              <GroupRow conversation={c} active={c.id === chat.activeConversationId} onClick={() => chat.setActiveConversationId(c.id)} />
            </div>
          ))}
        </div>
      )}
      {chat.conversationsHasMore && (
        <Button variant="ghost" size="xs" onClick={() => void chat.loadMoreConversations()}>
          Load more
        </Button>
      )}
    </div>
  );
}
