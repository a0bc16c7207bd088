/*
 * Keeps secrets under a service and account pair, either in the desktop's Secret Service or in a
 * JSON file. open_credential_store picks one: the Secret Service if it can be opened, else the
 * file, with one warning per process. Each file operation takes the mutex, then a lock on a file
 * in the folder, and only then loads the entries. Changes rewrite the whole file through a
 * temporary one and a rename, so the lock must be held from load to save or another writer's entry
 * would be lost.
 */
#include "platform/credential_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "platform/durable_tree.hpp"
#include "platform/known_folders.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace platform {
namespace fs = std::filesystem;

std::string CredentialError::message() const {
  switch (kind) {
    case Kind::NotFound: return "no such entry in the credential store";
    case Kind::Store:
      return detail.empty() ? std::string("credential store error") : fmt::format("credential store error: {}", detail);
  }
  // Reached only if kind holds a value outside the enum.
  return "credential store error";
}

namespace {

CredentialError store_error(std::string detail) {
  return CredentialError{CredentialError::Kind::Store, std::move(detail)};
}
CredentialError not_found() { return CredentialError{CredentialError::Kind::NotFound, {}}; }

// ---- Secret Service -------------------------------------------------------

const SecretSchema* schema() {
  // libsecret matches the schema name as well as the attributes, so a changed name would no longer
  // find entries stored before. The attribute names must equal those passed in the calls below,
  // and the null name ends the list.
  static const SecretSchema s = {"com.orvane.launcher.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Takes ownership of the error: the text is copied before the free. Null is accepted and gives
// "unknown error".
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// True when a session bus address is known; without one GDBus would try to
// autolaunch a bus through X11, which we never want.
bool session_bus_known() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  // With no address set, the bus socket is looked for at its usual place: for a runtime folder
  // /run/user/1000 that is /run/user/1000/bus, and it must be a socket.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st{};
  return ::stat((fs::path(runtime) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SecretServiceStore final : public CredentialStore {
 public:
  // Takes over the caller's reference, which the destructor gives back.
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override { g_object_unref(service_); }

  std::string_view kind() const override { return "secret-service"; }

  std::expected<std::string, CredentialError> read(const CredentialKey& key) override {
    GError* error = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &error, "service", key.service.c_str(), "account",
                                            key.account.c_str(), nullptr);
    if (error) return std::unexpected(store_error(take_error(error)));
    // Null without an error means the lookup worked and matched nothing.
    if (!pw) return std::unexpected(not_found());
    std::string out(pw);
    secret_password_free(pw);
    return out;
  }

  std::expected<void, CredentialError> write(const CredentialKey& key, std::string_view secret) override {
    // libsecret takes a C string, which ends at the first NUL: "ab\0cd" would be stored as "ab"
    // and reported as a success.
    if (secret.find('\0') != std::string_view::npos) {
      return std::unexpected(store_error("the secret holds a NUL character"));
    }
    // A string_view need not end in NUL, so the call gets a copy that does.
    std::string pw(secret);
    std::string label = fmt::format("{} ({})", key.service, key.account);
    GError* error = nullptr;
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), pw.c_str(), nullptr, &error,
                                   "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
    std::fill(pw.begin(), pw.end(), '\0');
    if (error) return std::unexpected(store_error(take_error(error)));
    if (!ok) return std::unexpected(store_error("the Secret Service refused the entry"));
    return {};
  }

  std::expected<void, CredentialError> remove(const CredentialKey& key) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(), "account",
                                                  key.account.c_str(), nullptr);
    if (error) return std::unexpected(store_error(take_error(error)));
    // False without an error means that no entry matched, which callers can tell from a store
    // failure by its kind.
    if (!removed) return std::unexpected(not_found());
    return {};
  }

 private:
  SecretService* service_;
};

// ---- File store -----------------------------------------------------------

class FileStore final : public CredentialStore {
 public:
  // Nothing on disk is touched here; the folder is made or checked at the start of each operation.
  explicit FileStore(fs::path folder) : folder_(std::move(folder)) {}

  std::string_view kind() const override { return "file"; }

  std::expected<std::string, CredentialError> read(const CredentialKey& key) override {
    // The mutex comes first because lock_folder reads and sets the two flags of this object. The
    // folder lock is declared later, so it is released before the mutex.
    std::lock_guard guard(mutex_);
    // A shared lock lets other processes read at the same time but keeps writers out.
    auto lock = lock_folder(LOCK_SH);
    if (!lock) return std::unexpected(lock.error());
    auto entries = load();
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries) {
      // load passes on only entries whose three fields are strings, so value() cannot throw over a
      // wrong type here.
      if (e.value("service", "") == key.service && e.value("account", "") == key.account) {
        return e.value("secret", "");
      }
    }
    return std::unexpected(not_found());
  }

  std::expected<void, CredentialError> write(const CredentialKey& key, std::string_view secret) override {
    std::lock_guard guard(mutex_);
    auto lock = lock_folder(LOCK_EX);
    if (!lock) return std::unexpected(lock.error());
    auto entries = load();
    // A regular file that cannot be read may hold secrets the user can still
    // recover: never replaced. A folder or link at that name goes aside.
    if (!entries && move_aside_unless_file()) entries = nlohmann::json::array();
    if (!entries) return std::unexpected(entries.error());
    bool replaced = false;
    // The loop does not stop at the first match: should the file hold duplicates, all get the new
    // secret and read cannot return an old one.
    for (auto& e : *entries) {
      if (e.value("service", "") == key.service && e.value("account", "") == key.account) {
        e["secret"] = std::string(secret);
        replaced = true;
      }
    }
    if (!replaced) {
      entries->push_back({{"service", key.service}, {"account", key.account}, {"secret", std::string(secret)}});
    }
    return save(*entries);
  }

  std::expected<void, CredentialError> remove(const CredentialKey& key) override {
    std::lock_guard guard(mutex_);
    auto lock = lock_folder(LOCK_EX);
    if (!lock) return std::unexpected(lock.error());
    auto entries = load();
    if (!entries) return std::unexpected(entries.error());
    auto before = entries->size();
    nlohmann::json kept = nlohmann::json::array();
    for (auto& e : *entries) {
      if (!(e.value("service", "") == key.service && e.value("account", "") == key.account)) {
        kept.push_back(std::move(e));
      }
    }
    // An equal size means nothing matched, so the file is left unwritten. Of 3 entries with 1
    // match, 2 are kept and saved; a missing file loads as 0 entries and ends here too.
    if (kept.size() == before) return std::unexpected(not_found());
    return save(kept);
  }

 private:
  struct FolderLock {
    UniqueFd fd;
  };

  // The folder is private (0700): the names of the stored entries are secret
  // too. A folder this store made before it was private is tightened.
  std::expected<void, CredentialError> ensure_folder() {
    auto failed = [&](std::string_view why) {
      return std::unexpected(store_error(fmt::format("cannot create {}: {}", folder_.string(), why)));
    };
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) {
      if (folder_.has_parent_path()) {
        // Only the parents are made this way, since that helper uses mode 0777 less the umask. The
        // folder itself is made by the mkdir below, so it is private from its first moment.
        if (auto made = create_durable_directories(folder_.parent_path()); !made) {
          return failed(made.error().cause.message());
        }
      }
      // EEXIST is accepted because another process may have made the folder since the check. If a
      // plain file has that name, the flush below reports it.
      if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return failed(std::strerror(errno));
    }
    // The folder and the folders above it (made by whoever came first) are
    // on disk before the first entry is saved in it.
    if (!on_disk_) {
      if (auto flushed = create_durable_directories(folder_); !flushed) return failed(flushed.error().cause.message());
      // Set only after a success, so a failed flush is tried again by the next operation.
      on_disk_ = true;
    }
    if (!tightened_) {
      tightened_ = true;
      struct stat st{};
      // One of the store's own files must be there already; a folder without them may belong to
      // something else and keeps its mode.
      bool ours = fs::exists(credential_file_path(folder_), ec) || fs::exists(folder_ / ".credentials.lock", ec);
      // For mode 0755 the test gives 055, not zero, and the new mode is 0755 & 0700 = 0700. The
      // owner is checked since chmod is for the owner's folders.
      if (ours && ::stat(folder_.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::chmod(folder_.c_str(), st.st_mode & 0700);
      }
    }
    return {};
  }

  // Serialises writers of other processes too.
  std::expected<FolderLock, CredentialError> lock_folder(int how) {
    if (auto ok = ensure_folder(); !ok) return std::unexpected(ok.error());
    FolderLock lock;
    // The lock has a file of its own because save replaces the credential file by a rename: a lock
    // on that one would stay with the old file while the next process locked the new one.
    fs::path p = folder_ / ".credentials.lock";
    // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor would
    // keep the lock held after this store closed it.
    lock.fd = UniqueFd(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.fd)
      return std::unexpected(store_error(fmt::format("cannot open {}: {}", p.string(), std::strerror(errno))));
    // Waits until the lock is free; a signal only restarts the wait. Closing the descriptor, when
    // the FolderLock goes out of scope, gives the lock back.
    while (::flock(lock.fd.get(), how) != 0) {
      if (errno != EINTR)
        return std::unexpected(store_error(fmt::format("cannot lock {}: {}", p.string(), std::strerror(errno))));
    }
    return lock;
  }

  std::expected<nlohmann::json, CredentialError> load() {
    fs::path p = credential_file_path(folder_);
    auto read = read_file(p, {.follow_links = false});
    // No file yet is an empty store, not an error, so the first write can start from it.
    if (!read && read.error() == std::errc::no_such_file_or_directory) return nlohmann::json::array();
    if (!read)
      return std::unexpected(store_error(fmt::format("cannot read {}: {}", p.string(), read.error().message())));
    std::string text = std::move(*read);
    // The parser's own message may quote the text it read: leave it out.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // The order of the tests matters: indexing is only valid on an object, and contains() keeps
    // the index from adding a null entry.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array()) {
      return std::unexpected(store_error(fmt::format("{} is not a readable credential file", p.string())));
    }
    nlohmann::json entries = nlohmann::json::array();
    for (auto& e : doc["entries"]) {
      // An entry without these three strings is skipped rather than failing the whole file. Since
      // save writes just what load returned, it is gone after the next change.
      if (e.is_object() && e.contains("service") && e["service"].is_string() && e.contains("account") &&
          e["account"].is_string() && e.contains("secret") && e["secret"].is_string()) {
        entries.push_back(std::move(e));
      }
    }
    return entries;
  }

  bool move_aside_unless_file() {
    const fs::path p = credential_file_path(folder_);
    struct stat st{};
    // lstat looks at the name itself, so a link counts as a link even if it points to a regular
    // file. False makes write return the error from load.
    if (::lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    fs::path aside = p;
    // The time in seconds sets the new name apart from those put aside earlier. A rename keeps a
    // folder's content and a link's target as they were.
    aside += fmt::format(".unreadable-{}", ::time(nullptr));
    return ::rename(p.c_str(), aside.c_str()) == 0;
  }

  // Call with the exclusive folder lock held: every writer uses the same temporary name and would
  // otherwise remove the file of another.
  std::expected<void, CredentialError> save(const nlohmann::json& entries) {
    fs::path p = credential_file_path(folder_);
    fs::path tmp = p;
    tmp += ".tmp";
    // load expects this same shape, an object whose "entries" is an array.
    std::string text = nlohmann::json{{"entries", entries}}.dump();
    ::unlink(tmp.c_str());
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
      return std::unexpected(store_error(fmt::format("cannot create {}: {}", tmp.string(), std::strerror(errno))));
    auto fail = [&](const char* what) {
      // errno is kept first, since the close and the unlink may overwrite it before the message is
      // made.
      int err = errno;
      fd.reset();
      ::unlink(tmp.c_str());
      std::fill(text.begin(), text.end(), '\0');
      return std::unexpected(store_error(fmt::format("cannot {} {}: {}", what, tmp.string(), std::strerror(err))));
    };
    ::fchmod(fd.get(), 0600);  // whatever the umask did
    size_t off = 0;
    // A write may take only a part: of 100 bytes with 60 taken, off is 60 and the next round
    // offers the other 40.
    while (off < text.size()) {
      ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("write");
      off += static_cast<size_t>(n);
    }
    // The bytes must be on disk before the rename, or a power cut could leave the real name with
    // an incomplete file and every entry lost.
    if (::fsync(fd.get()) != 0) return fail("flush");
    std::fill(text.begin(), text.end(), '\0');
    // close gives up the descriptor even when it fails, so the destructor does not close it a
    // second time.
    if (!fd.close()) {
      ::unlink(tmp.c_str());
      return std::unexpected(store_error(fmt::format("cannot close {}", tmp.string())));
    }
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
      int err = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(store_error(fmt::format("cannot replace {}: {}", p.string(), std::strerror(err))));
    }
    // Flushes the new name into the folder. The result is not looked at, as the new file is
    // already in place by then.
    if (UniqueFd dfd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) ::fsync(dfd.get());
    return {};
  }

  fs::path folder_;
  // Set before the attempt, so the mode is looked at once per store object.
  bool tightened_ = false;
  bool on_disk_ = false;  // the folder's path has been flushed
  // Serialises the threads that share this store and guards both flags above.
  std::mutex mutex_;
};

fs::path default_folder() {
  if (auto state = known_folder(KnownFolder::StateHome)) return *state / "Orvane";
  // The user's number is part of the name, so that each user has a folder of their own under /tmp.
  return fs::path("/tmp") / fmt::format("orvane-{}", ::getuid());
}

// The line need not end in NUL, so its length is passed as the precision.
void default_warn(std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }

}  // namespace

fs::path credential_file_path(const fs::path& folder) { return folder / "credentials.json"; }

std::expected<std::unique_ptr<CredentialStore>, CredentialError> open_secret_service_store() {
  // Must come before the first libsecret call, which would make GDBus look for a bus.
  if (!session_bus_known()) return std::unexpected(store_error("no session bus"));
  GError* error = nullptr;
  // Asks for the session at once, so a service that cannot open one fails here, while the file
  // store can still be chosen, and not at the first read.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error || !service) {
    if (service) g_object_unref(service);
    return std::unexpected(store_error(take_error(error)));
  }
  return std::make_unique<SecretServiceStore>(service);
}

std::unique_ptr<CredentialStore> open_file_store(const fs::path& folder) { return std::make_unique<FileStore>(folder); }

std::unique_ptr<CredentialStore> open_credential_store(const CredentialStoreOptions& options) {
  fs::path folder = options.file_folder.empty() ? default_folder() : options.file_folder;
  const char* forced = std::getenv("ORVANE_CREDENTIAL_STORE");
  std::string reason;
  // Only the exact value "file" skips the Secret Service; with another value, or none, it is tried
  // as usual.
  if (forced && std::string_view(forced) == "file") {
    reason = "ORVANE_CREDENTIAL_STORE=file";
  } else {
    auto ss = open_secret_service_store();
    if (ss) return std::move(*ss);
    reason = fmt::format("no Secret Service on the session bus ({})", ss.error().detail);
  }
  // Shared by the whole process: later file stores open silently, even for another folder. Opening
  // the Secret Service returns earlier and does not use it up.
  static std::once_flag announced;
  std::call_once(announced, [&] {
    std::string line = fmt::format("credentials are kept in the file {} (mode 0600): {}",
                                   credential_file_path(folder).string(), reason);
    if (options.warn) {
      options.warn(line);
    } else {
      default_warn(line);
    }
  });
  return open_file_store(folder);
}

}  // namespace platform
