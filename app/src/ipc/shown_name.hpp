#pragma once
// Names a local program, a project folder or the service chose, as the
// launcher shows them to the user: characters that reorder or hide text
// (controls, bidirectional and other format characters, separators,
// everything default-ignorable and the blanks that draw nothing,
// ipc/hidden_characters.hpp) are written as "[U+XXXX]", so a file named
// with a right-to-left override or padded with invisible characters cannot
// read as another program.
//
//   events.notify(title, shown_name(*peer.image_name) + " is asking for access...");

#include <string>
#include <string_view>

namespace orvane::ipc {

// Any bytes; invalid UTF-8 comes out as U+FFFD.
std::string shown_name(std::string_view text);

}  // namespace orvane::ipc
