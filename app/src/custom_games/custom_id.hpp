#pragma once
// Ids of the custom games the user adds to the library.

#include <string>

namespace orvane::custom_games {

// "custom-" and 16 lower-case hexadecimal digits of a fresh random 64-bit
// value (23 characters). Not checked against existing ids: a collision is
// as likely as guessing the value.
std::string custom_id();

}  // namespace orvane::custom_games
