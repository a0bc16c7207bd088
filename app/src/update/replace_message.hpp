#pragma once
// The text of an update run that left files it could not bring up to date:
// "Couldn't replace {path} ({error}) and {n} more", then what stopped the
// file named and what the user can do about it.

#include <string>
#include <vector>

#include "kdist-core/error.hpp"

namespace orvane::update {

// `files` is not empty. A full or read-only disk is named before any other
// file, since it stops every file after it.
std::string replace_message(const std::vector<kdist_core::QuarantinedFile>& files);

}  // namespace orvane::update
