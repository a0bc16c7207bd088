#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// An entry is named by a service and an account ("com.orvane.launcher" /
// "orvane-session", "kpm" / "api_key", ...).
struct CredentialKey {
  std::string service;
  std::string account;
};

// Secrets have no size limit here: neither the Secret Service nor the file
// store has the Windows store's 2,560 bytes, and our entries stay far below.

// The error texts never carry a secret.
struct CredentialError {
  enum class Kind {
    NotFound,  // no entry under that key
    Store,     // the store could not be reached or refused the call
  };
  Kind kind = Kind::Store;
  std::string detail;  // for Store: what went wrong

  std::string message() const;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // "secret-service" or "file".
  virtual std::string_view kind() const = 0;
  virtual std::expected<std::string, CredentialError> read(const CredentialKey& key) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, CredentialError> write(const CredentialKey& key, std::string_view secret) = 0;
  // NotFound when nothing was stored under the key.
  virtual std::expected<void, CredentialError> remove(const CredentialKey& key) = 0;
};

// One line for the log at warn level; there is no logging library at this
// layer, so the caller routes it. The default writes the line to stderr.
using WarnSink = std::function<void(std::string_view line)>;

struct CredentialStoreOptions {
  // Folder of the file-backed store; empty means the user data folder
  // ${XDG_STATE_HOME:-~/.local/state}/Orvane.
  std::filesystem::path file_folder;
  WarnSink warn;
};

// The Secret Service when the session bus offers one, else the file store
// (announced once per process through `warn`). ORVANE_CREDENTIAL_STORE=file
// forces the file store.
std::unique_ptr<CredentialStore> open_credential_store(const CredentialStoreOptions& options = {});

// The two stores on their own, for callers and tests that need one kind.
std::expected<std::unique_ptr<CredentialStore>, CredentialError> open_secret_service_store();
std::unique_ptr<CredentialStore> open_file_store(const std::filesystem::path& folder);

// The file the file store keeps in `folder`.
std::filesystem::path credential_file_path(const std::filesystem::path& folder);

}  // namespace platform
