// The chat service's empty answers by operation, for tests that mount the
// whole page: every list empty, nothing unread.
const emptyPage = { items: [], page_info: { end_cursor: null, has_next_page: false } };

export const emptyChatAnswers: Record<string, unknown> = {
  ChatViewer: { identity: { account: { id: "u1", username: "ada", display_name: "Ada" } } },
  ChatConversations: { chat: { conversations: emptyPage, unreadTotal: 0 } },
  ChatUnreadTotal: { chat: { unreadTotal: 0 } },
  ChatEmotes: { chat: { emotes: { personal: [] } } },
  SocialFriendsPresence: { social: { friendsPresence: [] } },
  SocialFriendRequests: { social: { requests: emptyPage } },
  InvitesMine: { invites: { mine: { generation: null, invited_by: null, codes: [] } } },
};

// A chat_request answer over `answers`; an operation without one fails as the
// service refuses a request.
export const chatRequestAnswer =
  (answers: Record<string, unknown> = emptyChatAnswers) =>
  ({ op }: Record<string, unknown>) =>
    op && (op as string) in answers
      ? answers[op as string]
      : Promise.reject({ code: "OTHER", reason: null, message: "the request was refused" });
