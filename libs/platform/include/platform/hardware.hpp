#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The raw machine identifiers; hashing and normalising is the caller's.
// A value this user cannot read is absent.
struct HardwareFacts {
  std::optional<std::string> machine_id;          // /etc/machine-id
  std::optional<std::string> smbios_uuid;         // /sys/class/dmi/id/product_uuid
  std::optional<std::string> board_serial;        // /sys/class/dmi/id/board_serial
  std::optional<std::string> processor_id;        // CPUID leaf 1, EDX then EAX, 16 hex digits
  std::optional<std::string> system_disk_serial;  // serial of the disk holding /
};

HardwareFacts read_hardware_facts();

// The parts on their own; `root` relocates /etc, /sys and /run for tests.
std::optional<std::string> read_machine_id(const std::filesystem::path& root = "/");
std::optional<std::string> read_dmi(const std::string& name, const std::filesystem::path& root = "/");
std::optional<std::string> read_processor_id();
std::optional<std::string> read_system_disk_serial(const std::filesystem::path& root = "/");
// The disk serial of a block device number; `root` as above.
std::optional<std::string> disk_serial_of_device(unsigned major, unsigned minor,
                                                 const std::filesystem::path& root = "/");

// CPUID leaf 1 registers in the form Windows reports as ProcessorId.
std::string format_processor_id(unsigned edx, unsigned eax);

}  // namespace platform
