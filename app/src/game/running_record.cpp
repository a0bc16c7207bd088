#include "game/running_record.hpp"

#include "game/launch.hpp"

namespace orvane::game {

std::shared_ptr<install_dir::Reservation> running_record(install_dir::Reservation hold, const platform::Child& child,
                                                         const std::filesystem::path& executable) {
  // The name the system gives the process, as a look at the processes would.
  auto entry = platform::process_entry(child.pid);
  std::string name = entry ? entry->second : file_name_text(executable.string());
  install_dir::ReservationTable::process().started(hold, std::move(name), static_cast<std::uint32_t>(child.pid));
  return std::make_shared<install_dir::Reservation>(std::move(hold));
}

}  // namespace orvane::game
