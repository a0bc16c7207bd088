/*
 * Maps the progress enums to fixed text and hands out one shared plain ProgressSink. The returned
 * views point at string literals, so they stay valid for the whole run.
 */
#include "kdist-core/update/progress.hpp"

namespace kdist_core::update {

std::string_view display_name(Phase::Kind kind) {
  switch (kind) {
    case Phase::Kind::Verifying: return "Verifying";
    case Phase::Kind::Cleaning: return "Cleaning";
    case Phase::Kind::Downloading: return "Downloading";
    case Phase::Kind::Finalizing: return "Finalizing";
  }
  // Reached only by a value outside the listed enumerators, which reads as the first name.
  return "Verifying";
}

std::string_view name(ChunkSource s) {
  switch (s) {
    case ChunkSource::Cached: return "cached";
    case ChunkSource::Reused: return "reused";
    case ChunkSource::Downloaded: return "downloaded";
  }
  return "cached";
}

std::string_view name(SkipReason r) {
  switch (r) {
    case SkipReason::UpToDate: return "up_to_date";
    case SkipReason::Moved: return "moved";
    case SkipReason::UserModified: return "user_modified";
  }
  return "up_to_date";
}

std::shared_ptr<ProgressSink> null_progress_sink() {
  // Built once, on the first call, even when threads race to it; later calls share the same
  // object.
  static const auto sink = std::make_shared<ProgressSink>();
  return sink;
}

}  // namespace kdist_core::update
