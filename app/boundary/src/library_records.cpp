/*
 * Decodes the library and branches replies, each one JSON array; an entry that does not fit fails
 * the whole reply.
 */
#include "boundary/library_records.hpp"

namespace boundary {

std::expected<std::vector<LibraryGame>, records::Error> read_library_reply(std::string_view body) {
  return records::from_text<std::vector<LibraryGame>>(body);
}

std::expected<std::vector<ClientBranch>, records::Error> read_branches_reply(std::string_view body) {
  return records::from_text<std::vector<ClientBranch>>(body);
}

}  // namespace boundary
