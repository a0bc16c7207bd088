#pragma once
// Why a local program's question about its project has no answer: the
// peer's "not a project" answer, told from a failure without reading the text.

#include "core/error.hpp"

namespace orvane::kpm {

enum class PeerProjectFailure { not_a_project, failed };
using PeerProjectError = core::Error<PeerProjectFailure>;

}  // namespace orvane::kpm
