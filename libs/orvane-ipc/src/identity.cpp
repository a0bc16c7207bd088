// A peer's identity from /proc, through the platform's process reader.
#include "orvane-ipc/identity.hpp"

#include <unistd.h>

#include "platform/process.hpp"
#include "records/utf8.hpp"

namespace orvane_ipc::identity {

namespace {

// The user is the effective uid in decimal, so uid 1000 becomes "1000". A uid that could not be
// read stays absent, not an empty text that might equal another.
std::optional<std::string> user_of(const platform::ProcessInfo& info) {
  if (!info.effective_uid) return std::nullopt;
  return std::to_string(*info.effective_uid);
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    // The space depends on the text so far, not on the index: {"a", "", "b"} gives "a", two spaces
    // and "b", while a leading empty argument leaves no space.
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

// Only a failed process inspection makes this fail. A missing path, signature or command line is
// recorded as such in the identity, and the policy decides what that means.
std::expected<PeerIdentity, std::string> PeerIdentity::of_process(std::uint32_t pid) {
  auto info = platform::inspect_process(static_cast<pid_t>(pid));
  if (!info) return std::unexpected(std::move(info.error()));
  PeerIdentity id;
  id.pid = pid;
  id.started_at = info->start_time;
  if (info->image_path) {
    id.image_path = records::utf8_lossy(info->image_path->string());
    const auto name = info->image_path->filename();
    // A path that ends in a separator has an empty filename; the name then stays absent.
    if (!name.empty()) id.image_name = records::utf8_lossy(name.string());
  }
  auto signer = signer_of(pid);
  if (signer) {
    id.signature = SignatureVerified{std::move(*signer)};
  } else {
    // An unsigned program is a result here, not an error; the reason is kept for the refusal text
    // or the log.
    id.signature = SignatureUnsigned{signer.error().reason()};
  }
  // The argument list itself decides the project, never a re-split text.
  if (info->command_line) {
    id.command_line = records::utf8_lossy(joined(*info->command_line));
    if (auto project = project_path_argument(*info->command_line))
      id.project_path_from_command_line = records::utf8_lossy(*project);
  }
  id.same_logon_session = platform::same_login_session(platform::login_session_of(::getpid()), info->login_session);
  const auto own_user = process_user_sid(static_cast<std::uint32_t>(::getpid()));
  const auto peer_user = user_of(*info);
  // Both users must be known. Two unreadable uids would compare equal as optionals, so each is
  // tested before the values are compared.
  id.same_user = own_user && peer_user && *own_user == *peer_user;
  return id;
}

std::optional<std::string> process_user_sid(std::uint32_t pid) {
  auto info = platform::inspect_process(static_cast<pid_t>(pid));
  if (!info) return std::nullopt;
  return user_of(*info);
}

// This is the same start_time that of_process stores, so the two can be compared directly.
std::expected<std::uint64_t, std::string> process_start_time(std::uint32_t pid) {
  auto info = platform::inspect_process(static_cast<pid_t>(pid));
  if (!info) return std::unexpected(std::move(info.error()));
  return info->start_time;
}

std::optional<std::string> project_path_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "-projectPath" has 12 characters, so arguments of another length are passed over before the
    // name comparison.
    if (args[i].size() != 12 || !platform::image_name_matches(args[i], "-projectPath")) continue;
    // The first flag found decides. {"-projectPath", "/w/my game"} gives "/w/my game" with its
    // space; a flag that is last, or followed by an empty argument, gives nothing and later flags
    // are not tried.
    if (i + 1 < args.size() && !args[i + 1].empty()) return args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

bool still_running(std::uint32_t pid, std::uint64_t started_at) {
  return platform::still_running(static_cast<pid_t>(pid), started_at);
}

std::optional<std::pair<std::uint32_t, std::string>> process_entry(std::uint32_t pid) {
  auto entry = platform::process_entry(static_cast<pid_t>(pid));
  if (!entry) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(entry->first), std::move(entry->second)};
}

std::optional<std::uint32_t> find_process(std::string_view parent_name, std::string_view child_name) {
  auto pid = platform::find_process(parent_name, child_name);
  if (!pid) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

bool image_name_matches(std::string_view a, std::string_view b) { return platform::image_name_matches(a, b); }

}  // namespace orvane_ipc::identity
