#pragma once
// Every module's own part the run holds (core/module_parts.hpp), named once:
// make_app_state builds each of them and the start-up test asks for each, so
// a part a module reads but setup never adds fails a test, not a command.
// A module that gains a part adds its type here; make_app_state builds it
// with its default constructor unless it says how.

#include "core/module_parts.hpp"

namespace orvane::accelerator {
struct AcceleratorParts;
}
namespace orvane::calls {
struct PendingCallLink;
}
namespace orvane::chat {
class ChatHub;
}
namespace orvane::ipc {
struct IpcParts;
}
namespace orvane::kpm {
struct KpmParts;
}
namespace orvane::self_update {
struct SelfUpdateState;
}
namespace orvane::shortcuts {
struct ShortcutParts;
}
namespace orvane::steamvr {
struct SteamVrParts;
}
namespace orvane::update {
struct UpdateParts;
}

namespace orvane {

// In the order they are built.
using ModulePartList =
    core::PartList<ipc::IpcParts, kpm::KpmParts, steamvr::SteamVrParts, shortcuts::ShortcutParts, update::UpdateParts,
                   chat::ChatHub, self_update::SelfUpdateState, calls::PendingCallLink, accelerator::AcceleratorParts>;

}  // namespace orvane
