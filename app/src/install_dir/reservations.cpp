#include "install_dir/reservations.hpp"

#include <algorithm>
#include <utility>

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

std::vector<Occupant> ReservationTable::held_by_others_locked(const std::string& id) const {
  std::vector<Occupant> out;
  for (const auto& e : entries_)
    if (e.occupant.id != id) out.push_back(e.occupant);
  return out;
}

Reservation ReservationTable::add_locked(const std::string& id, const std::string& name,
                                         const std::filesystem::path& folder) {
  const std::uint64_t serial = next_++;
  entries_.push_back({serial, {id, name, folder}});
  return Reservation(serial);
}

void ReservationTable::remove(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.serial == serial; });
}

}  // namespace orvane::install_dir
