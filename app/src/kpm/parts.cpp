/*
 * Builds and destroys the run-long state out of line, where the types that parts.hpp only declares
 * are complete, as the unique_ptr members' deleters require.
 */
#include "kpm/parts.hpp"

#include "kpm-core/listing_memo.hpp"
#include "kpm/job_cancel.hpp"
#include "kpm/links.hpp"
#include "kpm/update_notices.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::kpm {

KpmParts::KpmParts()
    : project_lock(std::make_unique<runtime::AsyncMutex>()),
      jobs(std::make_unique<JobCancel>()),
      listing_memo(std::make_shared<kpm_core::repo::ListingMemo>()),
      pending_link(std::make_shared<links::PendingLink>()) {}

KpmParts::~KpmParts() = default;

}  // namespace orvane::kpm
