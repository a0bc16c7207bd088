#pragma once
// The folders that jobs under way hold: an install from the moment it chose
// its folder until its task ends, a relocation's old and new folders until
// the old one is gone, a removal until the folder is gone, a launch from its
// path check until its process exists and then, as the game's running
// record, until that process ends. One table for the process, as there is
// one registry; a job that dies with the process holds nothing after a
// restart. A game's own jobs meet here too: while it is moved nothing else
// of it starts, and it is not moved while anything else of it runs, so only
// the job that holds its folder changes its entry; one install runs a game
// at a time; and a game that starts or runs is neither moved, removed nor
// written over.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install_dir/failure.hpp"
#include "install_dir/folder_rule.hpp"

namespace orvane::install_dir {

// Held by a job; the folder is free again when it is destroyed.
class Reservation {
 public:
  Reservation() = default;
  Reservation(Reservation&& o) noexcept;
  Reservation& operator=(Reservation&& o) noexcept;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation();

  // Frees the folder now (the job registered it, or gave it up).
  void release();

 private:
  friend class ReservationTable;
  explicit Reservation(std::uint64_t serial) : serial_(serial) {}
  std::uint64_t serial_ = 0;
};

// What a job does with the folder it holds.
enum class Job { install, removal, move, launch };

class ReservationTable {
 public:
  static ReservationTable& process();

  // Chooses and reserves in one step, under the table's lock, so two jobs
  // never both see a folder free: `choose` gets the folders reserved by
  // games other than `id` and answers the folder to take, or why not.
  // Refused first as `busy` ("Wait for the move of ... to finish, then try
  // again.") when the game's own jobs are under way and may not meet this one.
  template <class Choose>
  auto reserve(const std::string& id, const std::string& name, Job job, Choose choose)
      -> std::expected<std::pair<std::filesystem::path, Reservation>, InstallDirError> {
    std::lock_guard lock(mutex_);
    if (auto busy = busy_locked(id, job)) return core::fail(InstallDirFailure::busy, std::move(*busy));
    std::expected<std::filesystem::path, InstallDirError> chosen = choose(held_by_others_locked(id));
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return std::pair{*chosen, add_locked(id, name, job, *chosen)};
  }

  // The folders reserved by games other than `id`.
  std::vector<Occupant> held_by_others(const std::string& id);

  // The launch that holds `launch` started its process: from now on the
  // game's other jobs are refused with the words for a running game.
  void started(const Reservation& launch, std::string process, std::uint32_t pid);

 private:
  friend class Reservation;
  struct Process {
    std::string name;
    std::uint32_t pid = 0;
  };
  struct Entry {
    std::uint64_t serial;
    Job job;
    Occupant occupant;
    std::optional<Process> process = std::nullopt;  // a launch's, once started
  };
  std::optional<std::string> busy_locked(const std::string& id, Job job) const;
  std::vector<Occupant> held_by_others_locked(const std::string& id) const;
  Reservation add_locked(const std::string& id, const std::string& name, Job job, const std::filesystem::path& folder);
  void remove(std::uint64_t serial);

  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace orvane::install_dir
