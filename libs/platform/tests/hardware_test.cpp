/*
 * Checks the readers of machine identifiers: the processor id, the machine id, the DMI fields and
 * the serial of the disk behind a device number. The file readers take a root folder, so the tests
 * lay out small copies of /etc, /sys and /run in a temporary directory and need no particular
 * hardware.
 */
#include "platform/hardware.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;

TEST(Hardware, ProcessorIdIsEdxThenEaxInHex) {
  // Each register fills eight digits, zeros included: 0x000906EA becomes 000906EA, which makes
  // sixteen in all.
  EXPECT_EQ(platform::format_processor_id(0xBFEBFBFF, 0x000906EA), "BFEBFBFF000906EA");
  EXPECT_EQ(platform::format_processor_id(0x178BFBFF, 0x00A20F12), "178BFBFF00A20F12");
#if defined(__x86_64__)
  auto id = platform::read_processor_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 16u);
  EXPECT_EQ(id->find_first_not_of("0123456789ABCDEF"), std::string::npos);
#endif
}

TEST(Hardware, FilesAreTrimmedAndMissingOnesAbsent) {
  test_support::TempDir root;
  EXPECT_EQ(platform::read_machine_id(root.path()), std::nullopt);
  EXPECT_EQ(platform::read_dmi("product_uuid", root.path()), std::nullopt);
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc/machine-id") << "0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(platform::read_machine_id(root.path()), "0123456789abcdef0123456789abcdef");
  fs::create_directories(root / "sys/class/dmi/id");
  std::ofstream(root / "sys/class/dmi/id/board_serial") << "   \n";
  EXPECT_EQ(platform::read_dmi("board_serial", root.path()), std::nullopt);  // blank is absent
}

TEST(Hardware, DiskSerialOfAPartitionComesFromItsDisk) {
  test_support::TempDir root;
  const fs::path disk = root / "sys/devices/pci0000:00/block/sda";
  fs::create_directories(disk / "sda1");
  std::ofstream(disk / "dev") << "8:0\n";
  std::ofstream(disk / "sda1/dev") << "8:1\n";
  // The partition's folder sits inside its disk's. From 8:1 the link leads to sda1, the parent's
  // dev file gives 8:0, and that number names the udev record b8:0.
  std::ofstream(disk / "sda1/partition") << "1\n";
  fs::create_directories(root / "sys/dev/block");
  fs::create_symlink("../../devices/pci0000:00/block/sda/sda1", root / "sys/dev/block/8:1");
  fs::create_directories(root / "run/udev/data");
  // ID_SERIAL comes first and begins with the same letters, so the wanted key has to be matched
  // whole.
  std::ofstream(root / "run/udev/data/b8:0")
      << "S:disk/by-id/ata-X\nE:ID_SERIAL=Model_S3R1AL\nE:ID_SERIAL_SHORT=S3R1AL\n";
  EXPECT_EQ(platform::disk_serial_of_device(8, 1, root.path()), "S3R1AL");

  // Without udev's record the driver's own serial file serves.
  fs::remove(root / "run/udev/data/b8:0");
  fs::create_directories(disk / "device");
  std::ofstream(disk / "device/serial") << "  DRV123 \n";
  EXPECT_EQ(platform::disk_serial_of_device(8, 1, root.path()), "DRV123");
  EXPECT_EQ(platform::disk_serial_of_device(9, 9, root.path()), std::nullopt);
}

}  // namespace
