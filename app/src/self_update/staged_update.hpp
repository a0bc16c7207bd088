#pragma once
// The launcher's own update: the staged build and the lock that lets one
// download or install run at a time.

#include <mutex>
#include <optional>
#include <string>

#include "runtime/async_mutex.hpp"
#include "self_update/installer_file.hpp"

namespace platform {
class SingleInstance;
}

namespace orvane::self_update {

// A build the feed offers, as the check read it.
struct LauncherUpdate {
  std::string version;  // canonical: leading 'v's dropped
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked, unused
  std::string download_url;
  std::string signature;  // base64 of a minisign signature file
};

// A downloaded and verified build, kept on disk until it is installed.
struct StagedUpdate {
  LauncherUpdate update;
  InstallerFile installer;
};

struct SelfUpdateState {
  std::mutex staged_mutex;
  std::optional<StagedUpdate> staged;  // empty at start
  runtime::AsyncMutex op_lock;
  // Released before the installer starts, so the new build can take it; the
  // run owns it (none without the lock).
  platform::SingleInstance* instance = nullptr;
};

}  // namespace orvane::self_update
