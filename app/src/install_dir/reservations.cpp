#include "install_dir/reservations.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "orvane-launcher-core/game_running.hpp"

namespace orvane::install_dir {

Reservation::Reservation(Reservation&& o) noexcept : serial_(std::exchange(o.serial_, 0)) {}

Reservation& Reservation::operator=(Reservation&& o) noexcept {
  if (this != &o) {
    release();
    serial_ = std::exchange(o.serial_, 0);
  }
  return *this;
}

Reservation::~Reservation() { release(); }

void Reservation::release() {
  if (serial_ != 0) ReservationTable::process().remove(std::exchange(serial_, 0));
}

ReservationTable& ReservationTable::process() {
  static ReservationTable table;
  return table;
}

std::vector<Occupant> ReservationTable::held_by_others(const std::string& id) {
  std::lock_guard lock(mutex_);
  return held_by_others_locked(id);
}

namespace {

// Whether a game's two jobs may run at once. A move copies the folder the
// other jobs write, remove or run from, and repoints the entry they would
// register or drop; two installs would write one folder's part and staging
// files at once; a game that starts or runs is not written over nor removed.
// An install and a removal may meet (an install discards its own partial
// files), and so may two launches.
bool exclusive(Job held, Job asked) {
  if ((held == Job::move) != (asked == Job::move)) return true;
  if (held == Job::install && asked == Job::install) return true;
  if ((held == Job::launch) != (asked == Job::launch)) return true;
  return false;
}

std::string_view job_name(Job job) {
  switch (job) {
    case Job::move: return "move";
    case Job::install: return "install";
    case Job::launch: return "launch";
    case Job::removal: break;
  }
  return "removal";
}

}  // namespace

std::optional<std::string> ReservationTable::busy_locked(const std::string& id, Job job) const {
  for (const auto& e : entries_) {
    if (e.occupant.id != id || !exclusive(e.job, job)) continue;
    if (e.process)
      return orvane_launcher_core::game::still_running_text(e.occupant.name, e.process->name, e.process->pid);
    return fmt::format("Wait for the {} of {} to finish, then try again.", job_name(e.job), e.occupant.name);
  }
  return std::nullopt;
}

void ReservationTable::started(const Reservation& launch, std::string process, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) {
    if (e.serial == launch.serial_ && e.job == Job::launch) {
      e.process = Process{std::move(process), pid};
      return;
    }
  }
}

std::vector<Occupant> ReservationTable::held_by_others_locked(const std::string& id) const {
  std::vector<Occupant> out;
  for (const auto& e : entries_)
    if (e.occupant.id != id) out.push_back(e.occupant);
  return out;
}

Reservation ReservationTable::add_locked(const std::string& id, const std::string& name, Job job,
                                         const std::filesystem::path& folder) {
  const std::uint64_t serial = next_++;
  entries_.push_back({serial, job, {id, name, folder}});
  return Reservation(serial);
}

void ReservationTable::remove(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.serial == serial; });
}

}  // namespace orvane::install_dir
