#include "event_payloads.hpp"

#include <array>
#include <string>
#include <vector>

#include "boundary/accelerator_records.hpp"
#include "boundary/chat_records.hpp"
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

void no_payload(records::Shapes& s) { s.simple("null"); }

template <class T>
constexpr EventPayload carries(std::string_view event) {
  return {event, &records::shape_of<T>};
}

constexpr std::array payloads = {
    carries<boundary::LoginFinished>(boundary::login_finished_event),
    carries<boundary::SessionChanged>(boundary::session_changed_event),
    carries<boundary::AccessRequest>(boundary::peer_access_request_event),
    carries<boundary::AccessWithdrawn>(boundary::peer_access_withdrawn_event),
    EventPayload{boundary::peers_changed_event, &no_payload},
    carries<boundary::ChatTarget>(boundary::chat_open_event),
    carries<boundary::ChatConnectionStatus>(boundary::chat_connection_event),
    // The realtime event as the chat service sent it.
    carries<records::Value>(boundary::chat_event_event),
    carries<std::string>(boundary::call_link_event),
    carries<boundary::UpdateProgress>(boundary::update_progress_event),
    carries<boundary::RelocateProgress>(boundary::relocate_progress_event),
    carries<boundary::GameExited>(boundary::game_exited_event),
    carries<boundary::SelfUpdateProgress>(boundary::self_update_progress_event),
    carries<kpm::ProgressPayload>(boundary::kpm_progress_event),
    carries<kpm::links::KpmLink>(boundary::kpm_deep_link_event),
    EventPayload{boundary::kpm_refreshed_event, &no_payload},
    carries<boundary::accelerator::AcceleratorProgress>(boundary::accelerator::progress_event),
    EventPayload{boundary::accelerator::changed_event, &no_payload},
    EventPayload{shell::kFocusEvent, &no_payload},
    EventPayload{shell::kBlurEvent, &no_payload},
    // The links of one start, as the shell hands them on.
    carries<std::vector<std::string>>(shell::kDeepLinkEvent),
};

}  // namespace

std::span<const EventPayload> event_payloads() { return payloads; }

}  // namespace orvane
