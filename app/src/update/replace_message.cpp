/*
 * Builds the text for files an update could not replace: it picks one to name, counts the rest and
 * adds advice. The system error behind the named file decides the advice first; the kind of
 * download failure matters only when that error is none of the known refusals.
 */
#include "update/replace_message.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_write.hpp"

namespace orvane::update {

namespace kc = kdist_core;

namespace {

// What stopped the file, and what to do: after "Couldn't replace {} ({}){}".
std::string reason_of(const kc::QuarantinedFile& file) {
  // Each text brings its own leading ": " or ". ", because it is joined straight onto the path or
  // the count.
  const std::error_code& cause = file.cause;
  if (platform::is_storage_refusal(cause)) {
    // Any storage refusal other than a read-only file system is told as a full disk.
    return cause == std::errc::read_only_file_system ? ": the disk is read-only. Make it writable, then choose Repair."
                                                     : ": the disk is full. Free some space, then choose Repair.";
  }
  if (platform::is_permission_refusal(cause)) {
    return ": permission denied. Give your user write access to the game's folder (an immutable file needs "
           "chattr -i), then choose Repair.";
  }
  if (platform::is_held_by_another_process(cause)) {
    return ". Another program has it open - usually the game still running in the background (check the system "
           "monitor) or antivirus. Close it, then choose Repair.";
  }
  switch (file.kind) {
    case kc::DistErrorKind::CdnStatus: return ": the CDN refused to send it. Try again later, then choose Repair.";
    case kc::DistErrorKind::CdnRetriesExhausted:
      return ": the CDN kept failing, so the download gave up. Check your connection, then choose Repair.";
    case kc::DistErrorKind::DecryptionFailed:
      return ": the CDN sent data that could not be decrypted. Try again later, then choose Repair.";
    default: return ". Choose Repair to try again.";
  }
}

}  // namespace

std::string replace_message(const std::vector<kc::QuarantinedFile>& files) {
  const auto refused = std::find_if(files.begin(), files.end(),
                                    [](const kc::QuarantinedFile& f) { return platform::is_storage_refusal(f.cause); });
  // Without a storage refusal the first file is named, which is why the list must not be empty.
  const auto& named = refused != files.end() ? *refused : files.front();
  // Three files give " and 2 more"; a single file adds nothing.
  const std::string more = files.size() > 1 ? fmt::format(" and {} more", files.size() - 1) : std::string();
  // A download the CDN never let finish: the transport's text (its URL, the
  // last failure) is in the log; the user is told what it means.
  if (named.kind == kc::DistErrorKind::CdnRetriesExhausted && !platform::is_storage_refusal(named.cause) &&
      !platform::is_permission_refusal(named.cause) && !platform::is_held_by_another_process(named.cause))
    return fmt::format("Couldn't download {}{}{}", named.path, more, reason_of(named));
  // One locked file a.pak reads "Couldn't replace a.pak (its error). Another program has it open",
  // then the advice.
  return fmt::format("Couldn't replace {} ({}){}{}", named.path, named.error, more, reason_of(named));
}

}  // namespace orvane::update
