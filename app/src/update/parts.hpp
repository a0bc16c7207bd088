#pragma once
// What the update side keeps for the whole run.

#include "update/versions.hpp"

namespace orvane::update {

struct UpdateParts {
  // Download estimates already made, for the run's life.
  EstimateCache estimates;
};

}  // namespace orvane::update
