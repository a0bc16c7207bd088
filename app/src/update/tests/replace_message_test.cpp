// The text of a run that left files behind names what stopped them.
#include "update/replace_message.hpp"

#include <system_error>

#include <gtest/gtest.h>

namespace {

namespace kc = kdist_core;
using Kind = kc::DistErrorKind;

// Checks the exact sentence replace_message builds from a list of quarantined files. The files'
// error kind and, for I/O failures, their error code select the advice at the end, while the
// stored error text is quoted in brackets unless the download ran out of retries. The helper puts
// one portable error condition into both the text and the code, so the two agree. The tests go
// from a single file per cause to lists, where one file is named and the others are counted.
kc::QuarantinedFile io(std::errc e) {
  return {"data/levels.pak", "io: " + std::make_error_code(e).message(), std::make_error_code(e), Kind::Io};
}

TEST(ReplaceMessage, EachCauseGetsItsOwnText) {
  const std::string url = "https://cdn.example/depot/win/c/ab";
  const std::string held =
      ". Another program has it open - usually the game still running in the background (check the system monitor) "
      "or antivirus. Close it, then choose Repair.";
  const std::string permission =
      ": permission denied. Give your user write access to the game's folder (an immutable file needs chattr -i), "
      "then choose Repair.";
  // The reason carries its own leading punctuation, because some causes continue the sentence
  // after a colon and others begin a new one.
  struct Case {
    kc::QuarantinedFile file;
    std::string reason;
  };
  // Three lock-like codes share one text and two access codes another. Entries that are not I/O
  // errors have an empty code, so their kind alone must select the text. The last two rows get
  // only the plain advice to repair.
  const std::vector<Case> cases = {
      {io(std::errc::text_file_busy), held},
      {io(std::errc::device_or_resource_busy), held},
      {io(std::errc::no_lock_available), held},
      {io(std::errc::permission_denied), permission},
      {io(std::errc::operation_not_permitted), permission},
      {io(std::errc::no_space_on_device), ": the disk is full. Free some space, then choose Repair."},
      {io(std::errc::read_only_file_system), ": the disk is read-only. Make it writable, then choose Repair."},
      {{"data/levels.pak", "cdn error: 404 for " + url, {}, Kind::CdnStatus},
       ": the CDN refused to send it. Try again later, then choose Repair."},
      {{"data/levels.pak", "decryption failed", {}, Kind::DecryptionFailed},
       ": the CDN sent data that could not be decrypted. Try again later, then choose Repair."},
      {{"data/levels.pak", "root hash mismatch after assembly", {}, Kind::RootHashMismatch},
       ". Choose Repair to try again."},
      {io(std::errc::io_error), ". Choose Repair to try again."},
  };
  for (const auto& c : cases) {
    // The quoted part comes from the file's own error, so this comparison does not depend on how
    // the system words a code.
    EXPECT_EQ(orvane::update::replace_message({c.file}),
              "Couldn't replace data/levels.pak (" + c.file.error + ")" + c.reason);
  }
}

// A download the CDN never let finish is told in words that fit a card; the
// transport's text, with its long URL, stays in the log.
TEST(ReplaceMessage, AGaveUpDownloadLeavesTheTransportTextOut) {
  const std::string url = "http://127.0.0.1:38481/depot/win/c/HiBERGkRH33MzpfvMW7uwb99DO-aYA0SI03P-sil4rRBhQ";
  const kc::QuarantinedFile gave_up{"data/levels.pak",
                                    "cdn exhausted retries for " + url + ": no data received for 30000 ms",
                                    {},
                                    Kind::CdnRetriesExhausted};
  EXPECT_EQ(orvane::update::replace_message({gave_up}),
            "Couldn't download data/levels.pak: the CDN kept failing, so the download gave up. Check your connection, "
            "then choose Repair.");
  // The count is the list size less the one named, so three entries give "and 2 more"; entries
  // with the same path are not merged.
  EXPECT_EQ(orvane::update::replace_message({gave_up, gave_up, gave_up}),
            "Couldn't download data/levels.pak and 2 more: the CDN kept failing, so the download gave up. Check your "
            "connection, then choose Repair.");
}

// A full disk stops every file after it: it is named, whatever came first.
TEST(ReplaceMessage, AFullDiskIsNamedBeforeTheFirstFile) {
  // The full disk sits in the middle, so neither the first nor the last entry would give the
  // expected name.
  std::vector<kc::QuarantinedFile> files = {{"a.bin", "cdn error: 404 for x", {}, Kind::CdnStatus},
                                            io(std::errc::no_space_on_device),
                                            {"c.bin", "decryption failed", {}, Kind::DecryptionFailed}};
  EXPECT_EQ(orvane::update::replace_message(files),
            "Couldn't replace data/levels.pak (io: No space left on device) and 2 more: the disk is full. Free some "
            "space, then choose Repair.");
  // Without the disk error the first file is named again with its own cause, and the decryption
  // failure is only counted.
  files.erase(files.begin() + 1);
  EXPECT_EQ(orvane::update::replace_message(files),
            "Couldn't replace a.bin (cdn error: 404 for x) and 1 more: the CDN refused to send it. Try again later, "
            "then choose Repair.");
}

}  // namespace
