#include "event_payloads.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "boundary/accelerator_records.hpp"
#include "boundary/chat_event.hpp"
#include "boundary/chat_records.hpp"
#include "boundary/connectivity_records.hpp"
#include "boundary/events.hpp"
#include "boundary/install_events.hpp"
#include "boundary/ipc_records.hpp"
#include "boundary/peer_records.hpp"
#include "boundary/shell.hpp"
#include "kpm/links.hpp"
#include "kpm/progress.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"

namespace orvane {

namespace {

template <class T>
void shape_of(records::Shapes& s) {
  if constexpr (std::is_same_v<T, boundary::NoPayload>)
    s.simple("null");
  else
    records::shape_of<T>(s);
}

// The declaration an emitter sends through, so the contract describes what
// is sent.
template <class T>
constexpr EventPayload declared(const boundary::Event<T>& event) {
  return {event.name, &shape_of<T>};
}

// A shell event: the shell sends it itself.
template <class T>
constexpr EventPayload from_shell(std::string_view event) {
  return {event, &shape_of<T>};
}

// In the order the contract lists them. scripts/check-typed-events holds
// this list to one `declared` row for each boundary::Event declaration.
constexpr std::array payloads = {
    declared(boundary::login_finished_event),
    declared(boundary::session_changed_event),
    declared(boundary::peer_access_request_event),
    declared(boundary::peer_access_withdrawn_event),
    declared(boundary::peers_changed_event),
    declared(boundary::chat_open_event),
    declared(boundary::chat_connection_event),
    declared(boundary::chat_event_event),
    declared(boundary::call_link_event),
    declared(boundary::update_progress_event),
    declared(boundary::relocate_progress_event),
    declared(boundary::game_exited_event),
    declared(boundary::self_update_progress_event),
    declared(kpm::progress_event),
    declared(kpm::links::deep_link_event),
    declared(boundary::kpm_refreshed_event),
    declared(boundary::accelerator::progress_event),
    declared(boundary::accelerator::changed_event),
    declared(boundary::connectivity_event),
    from_shell<boundary::NoPayload>(shell::kFocusEvent),
    from_shell<boundary::NoPayload>(shell::kBlurEvent),
    // The links of one start, as the shell hands them on.
    from_shell<std::vector<std::string>>(shell::kDeepLinkEvent),
};

}  // namespace

std::span<const EventPayload> event_payloads() { return payloads; }

}  // namespace orvane
