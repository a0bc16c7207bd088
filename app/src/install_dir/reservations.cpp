#include "install_dir/reservations.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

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

std::optional<std::string> ReservationTable::busy_locked(const std::string& id, Job job) const {
  // A move copies the folder the game's other jobs write or remove, and
  // repoints the entry they would register or drop: the two never overlap.
  // The game's other jobs may meet each other (an install discards its own
  // partial files).
  for (const auto& e : entries_) {
    if (e.occupant.id != id || (e.job == Job::move) == (job == Job::move)) continue;
    const std::string_view what = e.job == Job::move ? "move" : e.job == Job::install ? "install" : "removal";
    return fmt::format("Wait for the {} of {} to finish, then try again.", what, e.occupant.name);
  }
  return std::nullopt;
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
