#include "chat/operations.hpp"

#include <array>
#include <cstddef>

namespace orvane::chat {

namespace {

// One canonical layout fixes every byte: two blanks per level, one field a
// line, the fragment of ChatConversations after one empty line.
constexpr std::string_view chat_viewer = R"gql(query ChatViewer {
  identity {
    account {
      id
      username
      display_name
      picture_url
    }
  }
}
)gql";

constexpr std::string_view chat_conversations =
    R"gql(query ChatConversations($filter: ConversationFilter, $first: Int, $after: String) {
  chat {
    conversations(filter: $filter, first: $first, after: $after) {
      items {
        ...ChatConversationFields
      }
      page_info {
        end_cursor
        has_next_page
      }
    }
    unreadTotal
  }
}

fragment ChatConversationFields on Conversation {
  id
  kind
  group {
    id
    name
    icon_url
    member_count
  }
  other_user {
    user_id
    username
    display_name
    picture_url
  }
  last_seq
  last_read_seq
  unread_count
  last_message {
    id
    seq
    author_user_id
    body
    deleted
    created_at
  }
  last_message_at
  prefs {
    notify
    muted
    pinned
    hidden
  }
  viewer_can_send
  viewer_can_moderate
}
)gql";

constexpr std::string_view chat_conversation = R"gql(query ChatConversation($id: ID!) {
  chat {
    conversation(id: $id) {
      id
      kind
      group {
        id
        name
        icon_url
        member_count
      }
      other_user {
        user_id
        username
        display_name
        picture_url
      }
      last_seq
      last_read_seq
      unread_count
      last_message {
        id
        seq
        author_user_id
        body
        deleted
        created_at
      }
      last_message_at
      prefs {
        notify
        muted
        pinned
        hidden
      }
      viewer_can_send
      viewer_can_moderate
    }
  }
}
)gql";

constexpr std::string_view chat_unread_total = R"gql(query ChatUnreadTotal {
  chat {
    unreadTotal
  }
}
)gql";

constexpr std::string_view chat_messages =
    R"gql(query ChatMessages($conversation_id: ID!, $before_seq: String, $after_seq: String, $first: Int) {
  chat {
    messages(conversation_id: $conversation_id, before_seq: $before_seq, after_seq: $after_seq, first: $first) {
      items {
        id
        conversation_id
        seq
        author_user_id
        author {
          user_id
          username
          display_name
          picture_url
        }
        body
        mention_user_ids
        created_at
        deleted
        deleted_as
        emotes {
          id
          name
          shortcode
          download_url
          frames
          fps
          columns
          rows
        }
      }
      page_info {
        end_cursor
        has_next_page
      }
    }
  }
}
)gql";

constexpr std::string_view chat_send_message =
    R"gql(mutation ChatSendMessage($conversation_id: ID!, $body: String!, $idempotency_key: String!) {
  chat {
    sendMessage(conversation_id: $conversation_id, body: $body, idempotency_key: $idempotency_key) {
      id
      conversation_id
      seq
      author_user_id
      author {
        user_id
        username
        display_name
        picture_url
      }
      body
      mention_user_ids
      created_at
      deleted
      deleted_as
      emotes {
        id
        name
        shortcode
        download_url
        frames
        fps
        columns
        rows
      }
    }
  }
}
)gql";

constexpr std::string_view chat_start_direct = R"gql(mutation ChatStartDirect($user_id: ID!) {
  chat {
    startDirect(user_id: $user_id) {
      id
    }
  }
}
)gql";

constexpr std::string_view chat_delete_message = R"gql(mutation ChatDeleteMessage($id: ID!) {
  chat {
    deleteMessage(id: $id) {
      id
      seq
      deleted
      deleted_as
    }
  }
}
)gql";

constexpr std::string_view chat_mark_read = R"gql(mutation ChatMarkRead($conversation_id: ID!, $seq: String!) {
  chat {
    markRead(conversation_id: $conversation_id, seq: $seq) {
      id
      last_read_seq
      unread_count
    }
  }
}
)gql";

constexpr std::string_view chat_set_prefs =
    R"gql(mutation ChatSetPrefs($conversation_id: ID!, $input: ConversationPrefsInput!) {
  chat {
    setConversationPrefs(conversation_id: $conversation_id, input: $input) {
      id
      prefs {
        notify
        muted
        pinned
        hidden
      }
    }
  }
}
)gql";

constexpr std::string_view chat_set_typing = R"gql(mutation ChatSetTyping($conversation_id: ID!, $typing: Boolean!) {
  chat {
    setTyping(conversation_id: $conversation_id, typing: $typing)
  }
}
)gql";

constexpr std::string_view chat_notification = R"gql(query ChatNotification($id: ID!) {
  notifications {
    notification(id: $id) {
      id
      kind
      title
      body
      data
      read_at
      created_at
    }
  }
}
)gql";

constexpr std::string_view chat_emotes = R"gql(query ChatEmotes {
  chat {
    emotes {
      personal {
        id
        name
        shortcode
        download_url
        frames
        fps
        columns
        rows
      }
      published {
        id
        name
        shortcode
        download_url
        frames
        fps
        columns
        rows
      }
      groups {
        group_id
        group_name
        group_icon_url
        emotes {
          shortcode
          emote {
            id
            name
            shortcode
            download_url
            frames
            fps
            columns
            rows
          }
        }
      }
    }
  }
}
)gql";

constexpr std::string_view social_friends_presence = R"gql(query SocialFriendsPresence {
  social {
    friendsPresence {
      user {
        user_id
        username
        display_name
        picture_url
        status_text
      }
      since
      presence {
        state
        instance_id
        place_id
        place_name
        joinable
        since
      }
    }
  }
}
)gql";

constexpr std::string_view social_friend_presence = R"gql(query SocialFriendPresence($user_id: ID!) {
  social {
    friendPresence(user_id: $user_id) {
      state
      instance_id
      place_id
      place_name
      joinable
      since
    }
  }
}
)gql";

constexpr std::string_view social_friend_requests =
    R"gql(query SocialFriendRequests($direction: RequestDirection!, $first: Int, $after: String) {
  social {
    requests(direction: $direction, first: $first, after: $after) {
      items {
        id
        from {
          user_id
          username
          display_name
          picture_url
        }
        to {
          user_id
          username
          display_name
          picture_url
        }
        message
        created_at
      }
      page_info {
        end_cursor
        has_next_page
      }
    }
  }
}
)gql";

constexpr std::string_view social_send_friend_request =
    R"gql(mutation SocialSendFriendRequest($username: String!, $message: String) {
  social {
    sendFriendRequest(username: $username, message: $message) {
      id
    }
  }
}
)gql";

constexpr std::string_view social_accept_friend_request = R"gql(mutation SocialAcceptFriendRequest($request_id: ID!) {
  social {
    acceptFriendRequest(request_id: $request_id) {
      since
    }
  }
}
)gql";

constexpr std::string_view social_decline_friend_request = R"gql(mutation SocialDeclineFriendRequest($request_id: ID!) {
  social {
    declineFriendRequest(request_id: $request_id)
  }
}
)gql";

constexpr std::string_view social_cancel_friend_request = R"gql(mutation SocialCancelFriendRequest($request_id: ID!) {
  social {
    cancelFriendRequest(request_id: $request_id)
  }
}
)gql";

constexpr std::string_view social_remove_friend = R"gql(mutation SocialRemoveFriend($user_id: ID!) {
  social {
    removeFriend(user_id: $user_id)
  }
}
)gql";

constexpr std::string_view invites_mine = R"gql(query InvitesMine {
  invites {
    mine {
      generation
      invited_by {
        id
        username
      }
      codes {
        code
        created_at
        redeemed_at
        revoked_at
        from_wave
        redeemed_by {
          id
          username
        }
      }
    }
  }
}
)gql";

constexpr std::string_view invites_redeem = R"gql(mutation InvitesRedeem($code: String!) {
  invites {
    redeem(code: $code) {
      id
      has_access
      invite_generation
    }
  }
}
)gql";

constexpr std::string_view invites_revoke = R"gql(mutation InvitesRevoke($code: String!) {
  invites {
    revoke(code: $code) {
      code
      revoked_at
    }
  }
}
)gql";

constexpr std::string_view calls_call = R"gql(query CallsCall($id: ID!) {
  calls {
    call(id: $id) {
      id
      created_by
      status
      participants {
        user_id
        status
        invited_by
      }
    }
  }
}
)gql";

constexpr std::string_view calls_ringing = R"gql(query CallsRinging {
  calls {
    mine(status: RINGING) {
      id
      created_by
      status
      participants {
        user_id
        status
        invited_by
      }
    }
  }
}
)gql";

constexpr std::string_view calls_decline = R"gql(mutation CallsDecline($call_id: ID!) {
  calls {
    decline(call_id: $call_id) {
      id
      status
    }
  }
}
)gql";

// In the order of boundary::ChatOperation.
constexpr std::array<std::string_view, 27> documents = {
    chat_viewer,
    chat_conversations,
    chat_conversation,
    chat_unread_total,
    chat_messages,
    chat_send_message,
    chat_start_direct,
    chat_delete_message,
    chat_mark_read,
    chat_set_prefs,
    chat_set_typing,
    chat_notification,
    chat_emotes,
    social_friends_presence,
    social_friend_presence,
    social_friend_requests,
    social_send_friend_request,
    social_accept_friend_request,
    social_decline_friend_request,
    social_cancel_friend_request,
    social_remove_friend,
    invites_mine,
    invites_redeem,
    invites_revoke,
    calls_call,
    calls_ringing,
    calls_decline,
};

}  // namespace

std::string_view document(boundary::ChatOperation op) { return documents[static_cast<std::size_t>(op)]; }

}  // namespace orvane::chat
