/*
 * Collects facts about the machine it runs on: the machine id, firmware fields, a processor id and
 * the serial of the disk behind the root folder. Each is read on its own, and one that is missing,
 * unreadable or blank is left empty without stopping the rest. The root argument shifts the files
 * looked up below another folder.
 */
#include "platform/hardware.hpp"

#include <cpuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include <fmt/format.h>

#include "platform/read_file.hpp"
#include <base/ascii.hpp>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Appending an absolute path to root would throw root away, so the leading slash is cut: "/r" and
// "/etc/x" give "/r/etc/x".
fs::path under(const fs::path& root, const std::string& abs) { return root / abs.substr(1); }

std::optional<std::string> read_trimmed(const fs::path& p) {
  auto read = read_file(p);
  if (!read) return std::nullopt;
  const std::string_view v = base::trim(*read, " \t\r\n");
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace

// Zero-padded to sixteen digits: edx 0x178BFBFF and eax 0x306A9 give "178BFBFF000306A9".
std::string format_processor_id(unsigned edx, unsigned eax) { return fmt::format("{:08X}{:08X}", edx, eax); }

std::optional<std::string> read_machine_id(const fs::path& root) {
  return read_trimmed(under(root, "/etc/machine-id"));
}

std::optional<std::string> read_dmi(const std::string& name, const fs::path& root) {
  return read_trimmed(under(root, "/sys/class/dmi/id/" + name));
}

std::optional<std::string> read_processor_id() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::nullopt;
  return format_processor_id(edx, eax);
#else
  return std::nullopt;
#endif
}

std::optional<std::string> disk_serial_of_device(unsigned major, unsigned minor, const fs::path& root) {
  std::error_code ec;
  // The link leads into the device tree: 8:1 may become .../block/sda/sda1, and one step up from
  // there is the whole disk.
  fs::path node = fs::canonical(under(root, fmt::format("/sys/dev/block/{}:{}", major, minor)), ec);
  if (ec) return std::nullopt;
  // A partition's folder sits inside its disk's folder.
  if (fs::exists(node / "partition", ec)) node = node.parent_path();

  // udev's record of the disk, then what the drivers publish themselves.
  std::string dev_numbers;
  if (auto dev = read_trimmed(node / "dev")) dev_numbers = *dev;
  if (!dev_numbers.empty()) {
    std::ifstream udev(under(root, "/run/udev/data/b" + dev_numbers));
    std::string line;
    std::optional<std::string> serial;
    while (std::getline(udev, line)) {
      if (line.starts_with("E:ID_SERIAL_SHORT=")) return line.substr(18);
      // Only a fallback: the loop reads on, since a later ID_SERIAL_SHORT line wins. The cuts at
      // 18 and 12 are the lengths of the two prefixes.
      if (line.starts_with("E:ID_SERIAL=")) serial = line.substr(12);
    }
    if (serial && !serial->empty()) return serial;
  }
  for (const char* rel : {"device/serial", "serial", "device/vpd_pg80"}) {
    if (auto v = read_trimmed(node / rel)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> read_system_disk_serial(const fs::path& root) {
  struct stat st{};
  // The device comes from the real "/" whatever root is; root only moves where its serial is
  // looked up.
  if (::stat("/", &st) != 0) return std::nullopt;
  if (::major(st.st_dev) == 0) return std::nullopt;  // overlay, tmpfs: no disk behind it
  return disk_serial_of_device(::major(st.st_dev), ::minor(st.st_dev), root);
}

HardwareFacts read_hardware_facts() {
  HardwareFacts f;
  f.machine_id = read_machine_id();
  f.smbios_uuid = read_dmi("product_uuid");
  f.board_serial = read_dmi("board_serial");
  f.processor_id = read_processor_id();
  f.system_disk_serial = read_system_disk_serial();
  return f;
}

}  // namespace platform
