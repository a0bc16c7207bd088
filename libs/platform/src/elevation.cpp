/*
 * Runs a program with raised rights and gives one account write access to a folder. For a run,
 * command_for builds the argument list, with pkexec in front when a prompt is used, and the runner
 * starts it; run_elevated then turns pkexec's own exit codes into a cancelled outcome. The grant
 * opens the folder once, checks what was opened, and makes the permission calls through that
 * handle's /proc entry, so check and change hit the same folder. Both new permission lists are
 * complete and valid before the first is written.
 */
#include "platform/elevation.hpp"

#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <acl/libacl.h>
#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include <base/number.hpp>

namespace platform {
namespace fs = std::filesystem;

// A name with a slash is taken as it stands and not searched for; otherwise the first executable
// regular file in PATH order wins. PATH unset falls back to three standard folders, but PATH set
// to nothing finds nothing.
std::optional<fs::path> find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return ::access(name.c_str(), X_OK) == 0 ? std::optional<fs::path>(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty parts are passed over: "/a::/b" tries /a and then /b, where a shell would also try the
    // current folder.
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    struct stat st{};
    // Folders carry the execute bit too, so X_OK alone would let a folder of that name through.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The default runner: starts argv[0] with the rest as arguments and blocks until it ends. Failed
// covers an empty list, a failed start, a failed wait and death by signal; a program that exits
// with 3 gives Exited with 3.
ElevatedOutcome run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return {ElevatedOutcome::Kind::Failed, 0, "nothing to run"};
  SpawnOptions o;
  o.program = argv[0];
  o.args.assign(argv.begin() + 1, argv.end());
  auto child = spawn(o);
  if (!child) return {ElevatedOutcome::Kind::Failed, 0, child.error().message()};
  auto status = wait_for_exit(child->pid);
  if (!status) return {ElevatedOutcome::Kind::Failed, 0, "waiting on the elevated process failed"};
  if (status->signal) {
    return {ElevatedOutcome::Kind::Failed, 0, fmt::format("{} ended by signal {}", argv[0], *status->signal)};
  }
  return {ElevatedOutcome::Kind::Exited, static_cast<std::uint32_t>(status->code.value_or(0)), {}};
}

Elevation::Elevation() : Elevation(Options{}) {}

Elevation::Elevation(Options options)
    : runner_(options.runner ? std::move(options.runner) : ElevationRunner(run_and_wait)),
      is_root_(options.is_root.value_or(::geteuid() == 0)),
      pkexec_(options.pkexec ? options.pkexec : find_on_path("pkexec")) {}

std::vector<std::string> Elevation::command_for(const fs::path& program, const std::vector<std::string>& args) const {
  std::vector<std::string> argv;
  if (uses_prompt()) {
    // pkexec_ is read without a check here, so uses_prompt() may be true only while pkexec_ holds
    // a path.
    argv.push_back(pkexec_->string());
    // pkexec wants an absolute program path.
    auto resolved = program.is_absolute() ? std::optional<fs::path>(program) : find_on_path(program.string());
    argv.push_back(resolved ? resolved->string() : program.string());
  } else {
    argv.push_back(program.string());
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ElevatedOutcome Elevation::run_elevated(const fs::path& program, const std::vector<std::string>& args) const {
  // pkexec needs an absolute path; an unknown program must not come back
  // as a refused prompt.
  if (uses_prompt() && !program.is_absolute() && !find_on_path(program.string())) {
    return {ElevatedOutcome::Kind::Failed, 0,
            fmt::format("could not start {}: {}", program.string(), std::strerror(ENOENT))};
  }
  auto outcome = runner_(command_for(program, args));
  // pkexec: 126 when the dialog was dismissed, 127 when authorisation was
  // refused or could not be obtained.
  if (uses_prompt() && outcome.kind == ElevatedOutcome::Kind::Exited &&
      (outcome.exit_code == 126 || outcome.exit_code == 127)) {
    return {ElevatedOutcome::Kind::Cancelled, 0, {}};
  }
  return outcome;
}

std::string GrantError::full() const { return cause.empty() ? message : fmt::format("{}: {}", message, cause); }

std::expected<uid_t, std::string> parse_account(const std::string& text) {
  // (uid_t)-1 means "no account" to the system calls.
  const auto v = base::parse_unsigned<std::uint32_t>(text, base::Plus::refused);
  if (!v || *v == 0xffffffffU) return std::unexpected(fmt::format("{} is not a SID this system can parse", text));
  return static_cast<uid_t>(*v);
}

namespace {

// Owns one ACL and frees it when it goes out of scope. A copy would free the same list twice, so
// it is handed on by address.
struct Acl {
  acl_t acl = nullptr;
  ~Acl() {
    if (acl) acl_free(acl);
  }
};

std::string errno_text(int err) { return std::strerror(err); }

// Adds (or widens) the ACL_USER entry for uid to rwx, then recomputes the mask.
bool add_user_entry(acl_t* acl, uid_t uid) {
  acl_entry_t entry = nullptr;
  int id = ACL_FIRST_ENTRY;
  acl_entry_t found = nullptr;
  while (acl_get_entry(*acl, id, &entry) == 1) {
    id = ACL_NEXT_ENTRY;
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) return false;
    if (tag == ACL_USER) {
      // The qualifier is an allocated copy, so it is freed before the loop goes on.
      void* q = acl_get_qualifier(entry);
      bool same = q && *static_cast<uid_t*>(q) == uid;
      if (q) acl_free(q);
      if (same) {
        found = entry;
        break;
      }
    }
  }
  if (!found) {
    // May move the list and store its new address through acl, which is why the caller's own
    // pointer is passed in.
    if (acl_create_entry(acl, &found) != 0) return false;
    if (acl_set_tag_type(found, ACL_USER) != 0) return false;
    if (acl_set_qualifier(found, &uid) != 0) return false;
  }
  acl_permset_t perms;
  if (acl_get_permset(found, &perms) != 0) return false;
  acl_add_perm(perms, ACL_READ);
  acl_add_perm(perms, ACL_WRITE);
  acl_add_perm(perms, ACL_EXECUTE);
  if (acl_set_permset(found, perms) != 0) return false;
  // The mask caps what named users get: with group r-x and the new user rwx the mask must become
  // rwx, or the write bit would have no effect.
  return acl_calc_mask(acl) == 0;
}

}  // namespace

std::expected<void, GrantError> grant_write_access(const fs::path& folder, uid_t uid, const FinalPathCheck& check) {
  const std::string shown = folder.string();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(GrantError{fmt::format("failed to create {}", shown), ec.message()});

  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the S_ISLNK test below can
  // see it. Links in the parent folders are still followed; final_path shows where they led.
  UniqueFd handle(::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle) {
    return std::unexpected(
        GrantError{fmt::format("failed to open {} to grant write access", shown), errno_text(errno)});
  }
  struct stat st{};
  if (::fstat(handle.get(), &st) != 0) {
    return std::unexpected(GrantError{fmt::format("failed to read the attributes of {}", shown), errno_text(errno)});
  }
  if (S_ISLNK(st.st_mode)) {
    return std::unexpected(
        GrantError{fmt::format("refusing to grant write access to {}: it is a link, so the grant would land on "
                               "whatever it points at rather than on the directory that was checked",
                               shown),
                   {}});
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(
        GrantError{fmt::format("failed to open {} to grant write access", shown), errno_text(ENOTDIR)});
  }

  // What the handle really is, with every link on the way resolved.
  const fs::path via = fmt::format("/proc/self/fd/{}", handle.get());
  auto final_path = fs::read_symlink(via, ec);
  if (ec) {
    return std::unexpected(GrantError{"could not resolve what the opened install root actually is", ec.message()});
  }
  // check may be empty, and then this step is passed over; otherwise it judges the resolved path,
  // and its refusal becomes the message with no cause.
  if (check) {
    if (auto ok = check(final_path); !ok) return std::unexpected(GrantError{ok.error(), {}});
  }

  // The ACL calls take a path; the handle's /proc entry names exactly the
  // folder that was opened and checked.
  const std::string wrap = fmt::format("failed to grant write access on {}", shown);
  Acl access;
  access.acl = acl_get_file(via.c_str(), ACL_TYPE_ACCESS);
  if (!access.acl)
    return std::unexpected(
        GrantError{wrap, fmt::format("could not read the install root's existing permissions: {}", errno_text(errno))});
  Acl inherited;
  inherited.acl = acl_get_file(via.c_str(), ACL_TYPE_DEFAULT);
  if (!inherited.acl)
    return std::unexpected(
        GrantError{wrap, fmt::format("could not read the install root's existing permissions: {}", errno_text(errno))});
  if (acl_entries(inherited.acl) <= 0) {
    // No inheritable list yet: start it from the folder's own entries.
    acl_free(inherited.acl);
    // The default list needs owner, group and other entries to be valid, and the access list has
    // them. Only what is created in the folder later inherits it; existing contents keep their
    // permissions.
    inherited.acl = acl_dup(access.acl);
    if (!inherited.acl) return std::unexpected(GrantError{wrap, "could not build the install root's new permissions"});
  }
  if (!add_user_entry(&access.acl, uid) || !add_user_entry(&inherited.acl, uid) || acl_valid(access.acl) != 0 ||
      acl_valid(inherited.acl) != 0) {
    return std::unexpected(GrantError{wrap, "could not build the install root's new permissions"});
  }
  if (acl_set_file(via.c_str(), ACL_TYPE_ACCESS, access.acl) != 0 ||
      acl_set_file(via.c_str(), ACL_TYPE_DEFAULT, inherited.acl) != 0) {
    return std::unexpected(
        GrantError{wrap, fmt::format("could not apply the install root's new permissions: {}", errno_text(errno))});
  }
  return {};
}

}  // namespace platform
