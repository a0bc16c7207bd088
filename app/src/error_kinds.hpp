#pragma once
// The failures (and a job's waits) the page tells apart by their words, each
// with the texts the back end formats it from (`{}` marks a value). The command contract lists
// them, so the page's classifiers read the words from here and a re-worded
// text reaches the page with the build.

#include <span>
#include <string_view>
#include <vector>

namespace orvane {

struct ErrorKind {
  std::string_view kind;
  // One text, or the several a kind is told by (see each row).
  std::vector<std::string_view> texts;
};

std::span<const ErrorKind> error_kinds();

}  // namespace orvane
