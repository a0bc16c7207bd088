/*
 * Serialises a list of entries into a zip archive in memory, or into a file through write().
 * bytes() makes one pass: each entry's local header and data go to the output while its directory
 * record collects in a second string, which is appended after the last entry and followed by the
 * end record. The stated size, mode and name come from the entry unchecked, while the checksum and
 * compressed size come from the real content.
 */
#pragma once

// Zip archives written byte by byte, so a test can make the central
// directory say what it likes: sizes that lie, huge declared sizes without
// the data, Unix modes such as symbolic links, raw name bytes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace zip_fixture {

struct Entry {
  std::string name;                       // raw bytes; a trailing "/" makes a folder
  std::string data;                       // the content
  // May differ from data.size(); both the local header and the directory state it, and the content
  // written stays the same.
  std::optional<std::uint64_t> declared;  // uncompressed size the directory states (default: data's)
  std::uint32_t mode = 0;                 // Unix mode; 0 picks 0100644 or 040755 from the name
  bool deflate = false;                   // raw deflate instead of stored
};

inline Entry file(std::string name, std::string data) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}
// With no data the entry has checksum 0 and compressed size 0, whatever size it declares, so a
// huge claim costs only a few header bytes.
inline Entry sized(std::string name, std::uint64_t declared) {
  Entry e;
  e.name = std::move(name);
  e.declared = declared;
  return e;
}

namespace detail {

// Zip fields are little-endian, so the low byte goes first: 0x0821 becomes 21 08. Bits above the
// 16th are dropped.
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, which zip's method 8 does not
  // have.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the stream;
  // total_out then trims the buffer.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace detail

inline std::string bytes(const std::vector<Entry>& entries) {
  using namespace detail;
  constexpr std::uint32_t max32 = 0xFFFFFFFF;
  std::string out;
  std::string directory;
  for (const Entry& e : entries) {
    const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
    const std::uint64_t size = e.declared.value_or(e.data.size());
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // 0xFFFFFFFF itself counts as too large, because in a 32-bit size field it means "look in the
    // zip64 extra field". A declared 5000000000 takes this path, 4294967294 does not.
    const bool zip64 = size >= max32;
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Must be taken before the local header is appended: the directory record points at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::uint32_t mode = e.mode;
    if (mode == 0) mode = !e.name.empty() && e.name.back() == '/' ? 040755 : 0100644;

    out += "PK\x03\x04";
    put16(out, zip64 ? 45 : 20);
    // Bit 11 stays clear, so names are not marked as UTF-8 whatever bytes they hold.
    put16(out, 0);  // flags
    put16(out, method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    put32(out, zip64 ? max32 : static_cast<std::uint32_t>(stored.size()));
    put32(out, zip64 ? max32 : static_cast<std::uint32_t>(size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    // 2 bytes of id, 2 of length and two 8-byte sizes make 20; a local zip64 field carries both
    // sizes.
    put16(out, zip64 ? 20 : 0);
    out += e.name;
    if (zip64) {
      put16(out, 1);
      put16(out, 16);
      put64(out, size);
      put64(out, stored.size());
    }
    out += stored;

    directory += "PK\x01\x02";
    put16(directory, (3u << 8) | 45);  // made by Unix
    put16(directory, zip64 ? 45 : 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, zip64 ? max32 : static_cast<std::uint32_t>(size));
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    // Here only the uncompressed size is replaced by the marker, so the field holds one 8-byte
    // value: 4 + 8 = 12.
    put16(directory, zip64 ? 12 : 0);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // Unix readers take the mode from the upper 16 bits of the external attributes: 0100644 is
    // 0x81A4, stored as 0x81A40000.
    put32(directory, mode << 16);
    put32(directory, offset);
    directory += e.name;
    if (zip64) {
      put16(directory, 1);
      put16(directory, 8);
      put64(directory, size);
    }
  }
  // Taken before the directory is appended, so it is where the directory starts.
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk, then in total. There is no zip64 end record, so keep the list below
  // 65535 entries.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

inline std::filesystem::path write(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  // The temporary stream is flushed and closed at the end of this statement, so the file can be
  // read once the path is returned. The parent folder must exist already.
  std::ofstream(path, std::ios::binary) << bytes(entries);
  return path;
}

}  // namespace zip_fixture
