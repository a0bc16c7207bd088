#pragma once
// The build's facts. Their values live in a source written at build time, so
// a new commit recompiles that one file rather than everything including them.

namespace orvane::config::build_info {
extern const char* const app_version;
extern const char* const git_hash;
extern const bool git_dirty;
extern const char* const build_date;
}  // namespace orvane::config::build_info
