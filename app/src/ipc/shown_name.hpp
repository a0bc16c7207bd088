#pragma once
// Names a local program, a project folder or the service chose, as the
// launcher shows them to the user: characters that reorder or hide text
// (bidirectional controls, zero-width and other invisible formatting,
// control characters) are written as "[U+XXXX]", so a file named with a
// right-to-left override cannot read as another program.
//
//   events.notify(title, shown_name(*peer.image_name) + " is asking for access...");

#include <string>
#include <string_view>

namespace orvane::ipc {

// Any bytes; invalid UTF-8 comes out as U+FFFD.
std::string shown_name(std::string_view text);

}  // namespace orvane::ipc
