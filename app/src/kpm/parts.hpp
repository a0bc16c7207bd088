#pragma once
// What the package and project side keeps for the whole run. Held through
// declarations only, so the many files that take the parts do not parse what
// each member is made of; the file that uses a member includes its header
// (kpm/job_cancel.hpp, kpm/links.hpp, kpm/update_notices.hpp,
// kpm-core/listing_memo.hpp, runtime/async_mutex.hpp).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kpm/config_lock.hpp"

namespace runtime {
class AsyncMutex;
}
namespace kpm_core::repo {
class ListingMemo;
}
namespace orvane::kpm::links {
struct PendingLink;
}

namespace orvane::kpm {

inline constexpr std::string_view default_unity_release_base = "https://services.api.unity.com";

struct LauncherParts;
class JobCancel;
class UpdateNotices;

struct KpmParts {
  KpmParts();
  ~KpmParts();
  KpmParts(const KpmParts&) = delete;
  KpmParts& operator=(const KpmParts&) = delete;

  // One project create, change, migration or delete at a time.
  const std::unique_ptr<runtime::AsyncMutex> project_lock;
  // Around every load-change-save of config.json.
  ConfigLock config_lock;
  // Set while the Hub installs editor modules: one install at a time.
  std::atomic<bool> module_install{false};
  // Set once setup started the start-up sweep; the per-project checks wait for it.
  std::atomic<bool> background_sweeps{false};
  // Who hears of project-update changes; set by setup before any task runs,
  // empty in a back end that has no listener.
  std::shared_ptr<UpdateNotices> update_notices;
  // Who checks a project the package side recorded as opened (the
  // Accelerator); set by setup before any task runs, empty in a back end
  // without it.
  std::function<void(const LauncherParts&, std::string project)> project_opened;
  // What kpm_cancel ends: the jobs whose progress the page shows.
  const std::unique_ptr<JobCancel> jobs;
  // The parsed listing cache files, shared by every command's loads.
  const std::shared_ptr<kpm_core::repo::ListingMemo> listing_memo;
  // Shared with the link route, which stores into it from the shell's thread.
  const std::shared_ptr<links::PendingLink> pending_link;

  // The Unity release service's base address (a test harness points it at a
  // loopback server).
  std::string unity_release_base() const {
    std::lock_guard lock(release_base_mutex_);
    return release_base_;
  }
  void set_unity_release_base(std::string base) {
    std::lock_guard lock(release_base_mutex_);
    release_base_ = std::move(base);
  }

 private:
  mutable std::mutex release_base_mutex_;
  std::string release_base_{default_unity_release_base};
};

}  // namespace orvane::kpm
