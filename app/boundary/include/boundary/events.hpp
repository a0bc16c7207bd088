#pragma once
// The name of every event the back end sends to the page, kept in one place:
// the build writes `page_events` into the page's command contract, which the
// page's tests check its subscriptions against. A new event is named here.

#include <array>
#include <string_view>

namespace boundary {

inline constexpr std::string_view login_finished_event = "login-finished";
inline constexpr std::string_view session_changed_event = "session-changed";
inline constexpr std::string_view peer_access_request_event = "peer-access-request";
inline constexpr std::string_view peer_access_withdrawn_event = "peer-access-withdrawn";
inline constexpr std::string_view peers_changed_event = "peers-changed";  // payload: null
inline constexpr std::string_view chat_open_event = "chat-open";
inline constexpr std::string_view chat_connection_event = "chat-connection";
inline constexpr std::string_view chat_event_event = "chat-event";  // payload: the realtime event, unchanged
inline constexpr std::string_view call_link_event = "call-link";    // payload: the call id as a JSON string
inline constexpr std::string_view update_progress_event = "update-progress";
inline constexpr std::string_view relocate_progress_event = "relocate-progress";
inline constexpr std::string_view game_exited_event = "game-exited";
inline constexpr std::string_view self_update_progress_event = "self-update-progress";
inline constexpr std::string_view kpm_progress_event = "kpm-progress";
inline constexpr std::string_view kpm_deep_link_event = "kpm-deep-link";
inline constexpr std::string_view kpm_refreshed_event = "kpm-refreshed";  // payload: null

namespace accelerator {
inline constexpr std::string_view progress_event = "accelerator-progress";
inline constexpr std::string_view changed_event = "accelerator-changed";  // payload: null
}  // namespace accelerator

inline constexpr std::array page_events = {
    login_finished_event,
    session_changed_event,
    peer_access_request_event,
    peer_access_withdrawn_event,
    peers_changed_event,
    chat_open_event,
    chat_connection_event,
    chat_event_event,
    call_link_event,
    update_progress_event,
    relocate_progress_event,
    game_exited_event,
    self_update_progress_event,
    kpm_progress_event,
    kpm_deep_link_event,
    kpm_refreshed_event,
    accelerator::progress_event,
    accelerator::changed_event,
};

}  // namespace boundary
