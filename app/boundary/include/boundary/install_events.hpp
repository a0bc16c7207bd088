/*
 * Defines what the page is told during an install, a relocation and at a game's exit, and the JSON
 * form of each message. For an install, the installer's reports go through one shared
 * ProgressPayloads, whose methods return UpdateProgress values ready to be written. A Downloading
 * stage has to be reported before the chunks of that download, since it restarts the byte count,
 * which is the only state kept here. Relocation messages and GameExited are plain values. The
 * Codec specialisations below give the records their keys, and the two Tagged ones add the word
 * that tells the alternatives apart.
 */
#pragma once
// Payloads of the install, relocation and game-exit events. Written only.
//
//   boundary::ProgressPayloads payloads;          // one per install
//   emit("update-progress", records::to_text(payloads.chunk(path, 100, src)));

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/events.hpp"
#include "kdist-core/update/progress.hpp"
#include "records/records.hpp"

namespace boundary {

// One file of the install plan.
struct FilePlan {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t chunks = 0;
  // Held in 32 bits, so a chunk size stays below 4 GiB, while the file size and the number of
  // chunks have 64.
  std::uint32_t chunk_size = 0;
  bool expected_changed = false;

  friend bool operator==(const FilePlan&, const FilePlan&) = default;
};

// update-progress, tagged by "kind".
struct UpdatePlan {
  // Equality compares both lists element by element in order, so two plans with the same files in
  // another order are unequal.
  std::vector<FilePlan> files;
  std::vector<std::string> removed;
  friend bool operator==(const UpdatePlan&, const UpdatePlan&) = default;
};
struct FileCleaned {
  std::string path;
  friend bool operator==(const FileCleaned&, const FileCleaned&) = default;
};
struct StageStarted {
  // The initialiser keeps a default-constructed record from holding an indeterminate enumerator,
  // for which the Codec would have no word.
  kdist_core::update::Phase::Kind stage = kdist_core::update::Phase::Kind::Verifying;
  // The three totals have the same type and are filled by position in aggregate initialisation:
  // files, bytes, chunks. An exchange would compile unnoticed.
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t total_chunks = 0;
  friend bool operator==(const StageStarted&, const StageStarted&) = default;
};
struct FileVerified {
  std::string path;
  friend bool operator==(const FileVerified&, const FileVerified&) = default;
};
struct FileStarted {
  std::string path;
  // The size announced for the file, not an amount done; announcing a file leaves the running
  // total as it was.
  std::uint64_t file_size = 0;
  std::uint64_t chunk_count = 0;
  friend bool operator==(const FileStarted&, const FileStarted&) = default;
};
struct PatchStarted {
  std::string path;
  std::uint64_t bytes = 0;
  friend bool operator==(const PatchStarted&, const PatchStarted&) = default;
};
struct PatchProgress {
  std::string path;
  // Progress within this one patch, unlike the member of the same name in ChunkDone and
  // FileSkipped, which is the total of the whole stage. The two must not be added or compared.
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const PatchProgress&, const PatchProgress&) = default;
};
struct ChunkDone {
  std::string path;
  // This chunk's own share, already contained in bytes_done: a 100-byte chunk that follows 300
  // counted bytes carries bytes = 100 and bytes_done = 400.
  std::uint64_t bytes = 0;
  std::uint64_t bytes_done = 0;  // running total of the current Downloading stage
  std::string source;            // "cached", "reused", "downloaded", "patched"
  friend bool operator==(const ChunkDone&, const ChunkDone&) = default;
};
// A sample of the CDN traffic of a running job. Beside the bytes received so
// far it carries how long nothing has arrived and the requests under way and
// retrying, so that the page can tell a slow download from a silent CDN and
// from one being retried, and say which, instead of showing a still bar.
struct NetworkSample {
  // Counts traffic only. ChunkDone::bytes_done also advances for cached, reused and patched data
  // and for skipped files, so the two figures need not agree.
  std::uint64_t bytes_received = 0;
  std::uint64_t idle_ms = 0;   // since bytes_received last grew
  std::uint64_t requests = 0;  // CDN requests under way
  std::uint64_t retrying = 0;  // of those, waiting to try again after a failure
  friend bool operator==(const NetworkSample&, const NetworkSample&) = default;
};
struct FileCompleted {
  std::string path;
  friend bool operator==(const FileCompleted&, const FileCompleted&) = default;
};
struct FileSkipped {
  std::string path;
  std::string reason;  // "up_to_date", "moved", "user_modified"
  // Counted into bytes_done although the file is skipped, so the total moves on past it.
  std::uint64_t bytes = 0;
  std::uint64_t bytes_done = 0;  // running total of the current Downloading stage
  friend bool operator==(const FileSkipped&, const FileSkipped&) = default;
};
struct FileQuarantined {
  std::string path;
  // The failure in words. A quarantined file reports no byte count, and reporting it does not
  // change the running total.
  std::string error;
  friend bool operator==(const FileQuarantined&, const FileQuarantined&) = default;
};
using UpdateProgress =
    std::variant<UpdatePlan, FileCleaned, StageStarted, FileVerified, FileStarted, PatchStarted, PatchProgress,
                 ChunkDone, NetworkSample, FileCompleted, FileSkipped, FileQuarantined>;

// The source text for files produced whole by a patch: file_patched takes no ChunkSource from
// which a word could be derived.
inline constexpr std::string_view patched_source = "patched";

// Turns the installer's progress reports into update-progress payloads and
// keeps the running `bytes_done`: a Downloading stage sets it to 0; chunks,
// patched files and skipped files add their bytes, each with one atomic
// fetch-and-add, and report the total after their own addition. Callable from
// any thread at once; payloads of different callers may leave out of order.
class ProgressPayloads {
 public:
  // Not const, because a Downloading phase resets the count. If it were reported late, with 300
  // bytes already counted, the next 100-byte chunk would say 100 and not 400.
  UpdateProgress stage(const kdist_core::update::Phase& phase);
  // Const, so it cannot touch the count. The payload holds its path as a std::string, so the
  // caller's buffer only has to live for the duration of the call.
  UpdateProgress file_verified(std::string_view path) const;
  UpdateProgress file_cleaned(std::string_view path) const;
  // Announces the file without counting it; its bytes enter the total later, as its chunks are
  // reported. Adding file_size here would count them twice.
  UpdateProgress file_started(std::string_view path, std::uint64_t file_size, std::uint64_t chunks) const;
  // Adds the bytes whatever the source, so a cached chunk moves the total as much as a downloaded
  // one. Call it once per finished chunk, as a repeated call adds the same bytes again.
  UpdateProgress chunk(std::string_view path, std::uint64_t bytes, kdist_core::update::ChunkSource source);
  // Adds nothing, since the file's bytes were counted when its chunks or its patch were reported.
  UpdateProgress file_completed(std::string_view path) const;
  // Takes the size of the skipped file as well as the reason, because those bytes go into the
  // running total.
  UpdateProgress file_skipped(std::string_view path, kdist_core::update::SkipReason reason, std::uint64_t bytes);
  // The patch's own size is not reported: `bytes` is the file's size.
  UpdateProgress patch_started(std::string_view path, std::uint64_t file_size) const;
  // Const, so a patch under way leaves the total alone. Its bytes are counted once, by
  // file_patched; counting them here too would double them.
  UpdateProgress patch_progress(std::string_view path, std::uint64_t written, std::uint64_t total) const;
  // A file produced whole by a patch: a "patched" chunk of the file's size.
  UpdateProgress file_patched(std::string_view path, std::uint64_t file_size);
  // The error text, like the path, ends up in a std::string of the payload, so neither view has to
  // outlive the call.
  UpdateProgress file_quarantined(std::string_view path, std::string_view error) const;
  // Static, since a sample has nothing to do with the running total and can be made without an
  // instance. The parameters follow the member order of NetworkSample; those left out are 0, so
  // network(500) means 500 bytes received with nothing idle, under way or retrying.
  static UpdateProgress network(std::uint64_t bytes_received, std::uint64_t idle_ms = 0, std::uint64_t requests = 0,
                                std::uint64_t retrying = 0);

  // A snapshot: other threads may add to the total before the caller uses the value. A payload
  // takes its figure from add() instead.
  std::uint64_t bytes_done() const { return done_.load(); }

 private:
  // fetch_add returns the value before the addition, so adding `bytes` again gives the total just
  // after this call's own step: with 300 counted, add(100) returns 400. A separate load afterwards
  // could include another thread's bytes, and two callers could then report the same total.
  std::uint64_t add(std::uint64_t bytes) { return done_.fetch_add(bytes) + bytes; }

  // The atomic member makes the class neither copyable nor movable, so the callbacks of one
  // install have to share a single instance by reference or pointer; a second instance would keep
  // its own count.
  std::atomic<std::uint64_t> done_{0};
};

// relocate-progress, tagged by "stage"; `app_id` follows the tag in every stage.
struct RelocatePreparing {
  // Files come before bytes here, while RelocateCopying has its bytes first. The counters share
  // one type, so a positional initialiser written for one record and used for the other would not
  // be caught.
  std::string app_id;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  friend bool operator==(const RelocatePreparing&, const RelocatePreparing&) = default;
};
struct RelocateCopying {
  std::string app_id;
  // Two pairs of done and total, bytes first and then files. They advance separately: a large file
  // can move the bytes for a long time while files_done stands still.
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::string current_file;
  friend bool operator==(const RelocateCopying&, const RelocateCopying&) = default;
};
struct RelocateVerifying {
  std::string app_id;
  // This stage is counted in files alone and has no byte figures, so a view that shows bytes while
  // copying has to change over here.
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::string current_file;
  friend bool operator==(const RelocateVerifying&, const RelocateVerifying&) = default;
};
struct RelocateCleaning {
  // The stage has no counters; beyond the tag, the app id is all it tells.
  std::string app_id;
  friend bool operator==(const RelocateCleaning&, const RelocateCleaning&) = default;
};
struct RelocateDone {
  std::string app_id;
  std::string new_install_dir;  // text
  friend bool operator==(const RelocateDone&, const RelocateDone&) = default;
};
struct RelocateError {
  std::string app_id;
  // The failure in words. No other member says which stage it came from or how far the work had
  // got.
  std::string message;
  friend bool operator==(const RelocateError&, const RelocateError&) = default;
};
using RelocateProgress =
    std::variant<RelocatePreparing, RelocateCopying, RelocateVerifying, RelocateCleaning, RelocateDone, RelocateError>;

// game-exited.
struct GameExited {
  // from_exit_code sets both members together and keeps them consistent: 0 gives {0, false}, -1
  // gives {-1, true} and no value gives {null, true}. Its test for an empty optional comes first,
  // so the code is dereferenced only when there is one. Filling the members by hand can break that
  // pairing.
  std::optional<std::int32_t> exit_code;  // null when waiting for the process failed
  bool crashed = false;

  // A failed wait and any code but 0 count as a crash.
  static GameExited from_exit_code(std::optional<std::int32_t> code) { return {code, !code || *code != 0}; }
  friend bool operator==(const GameExited&, const GameExited&) = default;
};

// The payload type is the variant, so a single record such as FileCleaned is sent as one
// alternative of UpdateProgress, which is what gives it its `kind`.
inline constexpr Event<UpdateProgress> update_progress_event{"update-progress"};
inline constexpr Event<RelocateProgress> relocate_progress_event{"relocate-progress"};
// GameExited is one record and not a variant, so this payload has no tag, unlike those of the
// other two events.
inline constexpr Event<GameExited> game_exited_event{"game-exited"};

}  // namespace boundary

namespace records {

// Stands ahead of the UpdatePlan codec because a plan contains a list of these, and a
// specialisation must be declared before its first use.
template <>
struct Codec<boundary::FilePlan> : Record<boundary::FilePlan> {
  using T = boundary::FilePlan;
  static constexpr std::string_view name = "FilePlan";
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::size>("size"), field<&T::chunks>("chunks"),
                 field<&T::chunk_size>("chunk_size"), field<&T::expected_changed>("expected_changed"));
};

template <>
struct Codec<boundary::UpdatePlan> : Record<boundary::UpdatePlan> {
  using T = boundary::UpdatePlan;
  // The name is the variant's short name, not the C++ type's, and it returns after
  // "UpdateProgress::" in `expecting`. Both are literals, so a renaming has to touch the two of
  // them.
  static constexpr std::string_view name = "Plan";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::Plan";
  static constexpr auto fields = std::tuple(field<&T::files>("files"), field<&T::removed>("removed"));
};
template <>
struct Codec<boundary::FileCleaned> : Record<boundary::FileCleaned> {
  using T = boundary::FileCleaned;
  static constexpr std::string_view name = "FileCleaned";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileCleaned";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};
// The installer's phase, written in exactly these four words.
template <>
struct Codec<kdist_core::update::Phase::Kind> : Words<kdist_core::update::Phase::Kind> {
  using E = kdist_core::update::Phase::Kind;
  static constexpr std::string_view name = "StageName";
  // Capitalised, unlike the lower-case tag words further down: this is the value of a field, and
  // the page compares exact texts. A phase added to the installer's enum needs its pair here.
  static constexpr std::array words = {Word<E>{E::Verifying, "Verifying"}, Word<E>{E::Cleaning, "Cleaning"},
                                       Word<E>{E::Downloading, "Downloading"}, Word<E>{E::Finalizing, "Finalizing"}};
};
template <>
struct Codec<boundary::StageStarted> : Record<boundary::StageStarted> {
  using T = boundary::StageStarted;
  static constexpr std::string_view name = "Stage";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::Stage";
  // The key `stage` can be used inside this record because UpdateProgress is tagged by `kind`: a
  // message begins {"kind":"stage","stage":"Downloading", and the totals follow.
  static constexpr auto fields =
      std::tuple(field<&T::stage>("stage"), field<&T::total_files>("total_files"),
                 field<&T::total_bytes>("total_bytes"), field<&T::total_chunks>("total_chunks"));
};
template <>
struct Codec<boundary::FileVerified> : Record<boundary::FileVerified> {
  using T = boundary::FileVerified;
  static constexpr std::string_view name = "FileVerified";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileVerified";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};
template <>
struct Codec<boundary::FileStarted> : Record<boundary::FileStarted> {
  using T = boundary::FileStarted;
  static constexpr std::string_view name = "FileStarted";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileStarted";
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::file_size>("file_size"), field<&T::chunk_count>("chunk_count"));
};
template <>
struct Codec<boundary::PatchStarted> : Record<boundary::PatchStarted> {
  using T = boundary::PatchStarted;
  static constexpr std::string_view name = "PatchStarted";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::PatchStarted";
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::bytes>("bytes"));
};
template <>
struct Codec<boundary::PatchProgress> : Record<boundary::PatchProgress> {
  using T = boundary::PatchProgress;
  static constexpr std::string_view name = "PatchProgress";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::PatchProgress";
  // `bytes_done` is the same key as in the chunk and file_skipped messages but has another
  // meaning, so the page has to look at `kind` before using it.
  static constexpr auto fields =
      std::tuple(field<&T::path>("path"), field<&T::bytes_done>("bytes_done"), field<&T::total_bytes>("total_bytes"));
};
template <>
struct Codec<boundary::ChunkDone> : Record<boundary::ChunkDone> {
  using T = boundary::ChunkDone;
  static constexpr std::string_view name = "Chunk";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::Chunk";
  // A file made by a patch is written through this record too, and is told apart only by `source`
  // being "patched".
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::bytes>("bytes"),
                                            field<&T::bytes_done>("bytes_done"), field<&T::source>("source"));
};
template <>
struct Codec<boundary::NetworkSample> : Record<boundary::NetworkSample> {
  using T = boundary::NetworkSample;
  static constexpr std::string_view name = "Network";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::Network";
  static constexpr auto fields = std::tuple(field<&T::bytes_received>("bytes_received"), field<&T::idle_ms>("idle_ms"),
                                            field<&T::requests>("requests"), field<&T::retrying>("retrying"));
};
template <>
struct Codec<boundary::FileCompleted> : Record<boundary::FileCompleted> {
  using T = boundary::FileCompleted;
  static constexpr std::string_view name = "FileCompleted";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileCompleted";
  static constexpr auto fields = std::tuple(field<&T::path>("path"));
};
template <>
struct Codec<boundary::FileSkipped> : Record<boundary::FileSkipped> {
  using T = boundary::FileSkipped;
  static constexpr std::string_view name = "FileSkipped";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileSkipped";
  // `reason` stands ahead of the two byte counts, as in the struct, while ChunkDone has its text
  // last.
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::reason>("reason"),
                                            field<&T::bytes>("bytes"), field<&T::bytes_done>("bytes_done"));
};
template <>
struct Codec<boundary::FileQuarantined> : Record<boundary::FileQuarantined> {
  using T = boundary::FileQuarantined;
  static constexpr std::string_view name = "FileQuarantined";
  static constexpr std::string_view expecting = "struct variant UpdateProgress::FileQuarantined";
  static constexpr auto fields = std::tuple(field<&T::path>("path"), field<&T::error>("error"));
};
template <>
struct Codec<boundary::UpdateProgress> : Tagged<boundary::UpdateProgress> {
  static constexpr std::string_view name = "UpdateProgress";
  // The tag lies in the same object as the record's own keys, so none of the twelve records may
  // have a field called `kind`.
  static constexpr std::string_view tag = "kind";
  // Matched to the variant by position: ChunkDone is the eighth alternative and "chunk" the eighth
  // word. The words have no link to the types, so a new alternative needs its word at the same
  // place and the size raised; reordering only one of the lists would mislabel messages without a
  // compile error.
  static constexpr std::array<std::string_view, 12> words = {
      "plan",           "file_cleaned", "stage",   "file_verified",  "file_started", "patch_started",
      "patch_progress", "chunk",        "network", "file_completed", "file_skipped", "file_quarantined"};
};

template <>
struct Codec<boundary::RelocatePreparing> : Record<boundary::RelocatePreparing> {
  using T = boundary::RelocatePreparing;
  static constexpr std::string_view name = "Preparing";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Preparing";
  static constexpr auto fields = std::tuple(field<&T::app_id>("app_id"), field<&T::total_files>("total_files"),
                                            field<&T::total_bytes>("total_bytes"));
};
template <>
struct Codec<boundary::RelocateCopying> : Record<boundary::RelocateCopying> {
  using T = boundary::RelocateCopying;
  static constexpr std::string_view name = "Copying";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Copying";
  // The order of the keys follows this tuple, with `app_id` first, as in each relocation record,
  // so that it comes straight after the tag.
  static constexpr auto fields =
      std::tuple(field<&T::app_id>("app_id"), field<&T::bytes_done>("bytes_done"),
                 field<&T::total_bytes>("total_bytes"), field<&T::files_done>("files_done"),
                 field<&T::total_files>("total_files"), field<&T::current_file>("current_file"));
};
template <>
struct Codec<boundary::RelocateVerifying> : Record<boundary::RelocateVerifying> {
  using T = boundary::RelocateVerifying;
  static constexpr std::string_view name = "Verifying";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Verifying";
  static constexpr auto fields =
      std::tuple(field<&T::app_id>("app_id"), field<&T::files_done>("files_done"),
                 field<&T::total_files>("total_files"), field<&T::current_file>("current_file"));
};
template <>
struct Codec<boundary::RelocateCleaning> : Record<boundary::RelocateCleaning> {
  using T = boundary::RelocateCleaning;
  static constexpr std::string_view name = "Cleaning";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Cleaning";
  static constexpr auto fields = std::tuple(field<&T::app_id>("app_id"));
};
template <>
struct Codec<boundary::RelocateDone> : Record<boundary::RelocateDone> {
  using T = boundary::RelocateDone;
  static constexpr std::string_view name = "Done";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Done";
  static constexpr auto fields = std::tuple(field<&T::app_id>("app_id"), field<&T::new_install_dir>("new_install_dir"));
};
template <>
struct Codec<boundary::RelocateError> : Record<boundary::RelocateError> {
  using T = boundary::RelocateError;
  // The short name "Error" belongs to this alternative only; the page sees the tag word "error"
  // with the text under `message`.
  static constexpr std::string_view name = "Error";
  static constexpr std::string_view expecting = "struct variant RelocateProgress::Error";
  static constexpr auto fields = std::tuple(field<&T::app_id>("app_id"), field<&T::message>("message"));
};
template <>
struct Codec<boundary::RelocateProgress> : Tagged<boundary::RelocateProgress> {
  static constexpr std::string_view name = "RelocateProgress";
  // Here `stage` is the tag itself, so no relocation record may have a field of that name, whereas
  // in update-progress it is an ordinary key of one record.
  static constexpr std::string_view tag = "stage";
  // Also matched by position, so the third alternative, RelocateVerifying, is "verifying". This
  // lower-case word is separate from the installer's "Verifying" phase above, and the two never
  // stand in the same event.
  static constexpr std::array<std::string_view, 6> words = {"preparing", "copying", "verifying",
                                                            "cleaning",  "done",    "error"};
};

template <>
struct Codec<boundary::GameExited> : Record<boundary::GameExited> {
  using T = boundary::GameExited;
  static constexpr std::string_view name = "GameExited";
  // After a failed wait this gives {"exit_code":null,"crashed":true}, so the page can tell that
  // case from a process that ended with a code of its own.
  static constexpr auto fields = std::tuple(field<&T::exit_code>("exit_code"), field<&T::crashed>("crashed"));
};

}  // namespace records
