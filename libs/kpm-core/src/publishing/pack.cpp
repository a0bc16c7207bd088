// Packing a package folder into the archive the registry stores. The zip is
// written by hand so that nothing about the machine or the moment leaks into
// it: names sorted by bytes, one fixed time, one fixed mode, Deflate level 6,
// no extra fields unless an entry needs ZIP64.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "kpm-core/archive.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/sha256.hpp"
#include "platform/unique_fd.hpp"
#include "support/temp_name.hpp"
#include "support/text.hpp"

namespace kpm_core::archive {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::IoError;

namespace {

constexpr std::array<std::string_view, 7> skipped_names = {".git",       ".github",     ".DS_Store",     "Thumbs.db",
                                                           ".gitignore", "desktop.ini", ".gitattributes"};
// Starts the name of the temporary archive that pack() creates in the output folder. The same
// prefix goes to the entry filter, because the output folder may lie inside the folder being
// packed.
constexpr std::string_view pack_prefix = ".kpm-pack-";
constexpr std::size_t buffer_size = 8uz * 1024;
// The largest size the 32-bit header fields can hold. 0xFFFFFFFF is reserved to say that the real
// value is in the ZIP64 extra field, so 4294967294 bytes still take a classic entry and 4294967295
// need ZIP64.
constexpr std::uint64_t zip64_above = 0xFFFFFFFEULL;
// The day sits in the low five bits, the month in the next four and the years since 1980 above
// them: 0x0021 is (1 << 5) | 1, so month 1, day 1, year 0.
constexpr std::uint32_t dos_date = 0x0021;  // 1980-01-01
constexpr std::uint32_t dos_time = 0;
constexpr std::uint32_t unix_mode = 0100644;
constexpr std::uint16_t made_by = (3U << 8) | 20U;  // Unix, 2.0

std::unexpected<Error> io_errno(int errnum, const stdfs::path& path) {
  return std::unexpected(Error::io(IoError::from_errno(errnum), path));
}

// A name part as UTF-8 text; bytes that start no valid sequence become U+FFFD.
std::string name_text(const std::string& native) {
  if (text::valid_utf8(native)) return native;
  std::string out;
  std::size_t i = 0;
  while (i < native.size()) {
    std::size_t len = 1;
    const char32_t c = text::decode_at(native, i, len);
    // Only a length of 1 marks a bad byte. A U+FFFD really present in the name is three bytes long
    // and is copied like other text. Each bad byte gets its own replacement, so two in a row give
    // two.
    if (c == 0xFFFD && len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(native, i, len);
    }
    i += len;
  }
  return out;
}

// ZIP numbers are little-endian, so the low byte goes first, whatever the byte order of the
// machine. The wider versions build on this one: put32 of 0x04034b50 appends 50 4B 03 04.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFULL));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The archive file behind an 8 KiB buffer; headers are patched in place
// once an entry's sizes are known.
class Output {
 public:
  // Takes ownership of `fd`. Nothing is flushed on destruction, so the last buffered bytes reach
  // the file only through close(), flush() or patch().
  Output(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) { buffer_.reserve(buffer_size); }

  // Counts the buffered bytes too, so the result is the position the next written byte will have
  // in the file, whether or not anything was flushed.
  std::uint64_t offset() const { return written_ + buffer_.size(); }

  std::expected<void, Error> write(std::string_view bytes) {
    while (!bytes.empty()) {
      // Never zero: a buffer that becomes full is flushed before the loop goes round, so each pass
      // moves at least one byte.
      const std::size_t room = buffer_size - buffer_.size();
      const std::size_t n = std::min(room, bytes.size());
      buffer_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (buffer_.size() == buffer_size) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
    }
    return {};
  }

  std::expected<void, Error> flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // A write may take only part of the buffer, so the loop goes on from `done`. `written_`
      // moves only after the whole buffer is out, which keeps offset() right, since it adds the
      // two.
      const ssize_t n = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return io_errno(errno, path_);
      }
      done += static_cast<std::size_t>(n);
    }
    written_ += buffer_.size();
    buffer_.clear();
    return {};
  }

  // Overwrites bytes already written at `at`.
  std::expected<void, Error> patch(std::uint64_t at, std::string_view bytes) {
    // The bytes to overwrite may still be in the buffer, as with a small entry whose header and
    // data fit in 8 KiB. Without this flush they would land on the file later and undo the patch.
    // pwrite leaves the file position alone, so later writes still go to the end.
    if (auto flushed = flush(); !flushed) return flushed;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return io_errno(errno, path_);
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::expected<void, Error> close() {
    if (auto flushed = flush(); !flushed) return flushed;
    if (!fd_.close()) return io_errno(errno, path_);
    return {};
  }

 private:
  platform::UniqueFd fd_;
  stdfs::path path_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// What the central directory needs to know about one entry. add_entry fills in the offset, the
// checksum and the sizes while it writes the data, and write_zip keeps the entries until all data
// is out. `zip64` must be settled before the first header is written, because it decides how long
// that header is.
struct CentralEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t offset = 0;
  bool zip64 = false;
};

// Built twice for each entry, first with zero checksum and sizes, then with the real ones. Both
// must have the same length: 30 bytes plus the name, plus 20 with ZIP64. For a classic
// "package.json" that is 42 bytes both times.
std::string local_header(const CentralEntry& e) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, e.zip64 ? 45 : 20);
  // Bit 11 tells readers that the name is UTF-8. It is set only for names that need it, and plain
  // ASCII names read the same either way.
  put16(h, is_ascii(e.name) ? 0 : 0x0800);
  put16(h, 8);
  put16(h, dos_time);
  put16(h, dos_date);
  put32(h, e.crc);
  put32(h, e.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(e.compressed));
  put32(h, e.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(e.uncompressed));
  put16(h, static_cast<std::uint32_t>(e.name.size()));
  put16(h, e.zip64 ? 20 : 0);
  h += e.name;
  if (e.zip64) {
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, e.uncompressed);
    put64(h, e.compressed);
  }
  return h;
}

std::string central_header(const CentralEntry& e) {
  // The offset is judged apart from the sizes: a small file that starts beyond 4 GiB needs only
  // its offset in the extra field. The extra field then holds 8 bytes for the offset, 16 for the
  // two sizes, or 24 for both, always with the sizes first.
  const bool big_offset = e.offset >= 0xFFFFFFFFULL;
  std::string extra;
  if (e.zip64) {
    put64(extra, e.uncompressed);
    put64(extra, e.compressed);
  }
  if (big_offset) put64(extra, e.offset);
  std::string h;
  put32(h, 0x02014b50);
  put16(h, made_by);
  put16(h, (e.zip64 || big_offset) ? 45 : 20);
  put16(h, is_ascii(e.name) ? 0 : 0x0800);
  put16(h, 8);
  put16(h, dos_time);
  put16(h, dos_date);
  put32(h, e.crc);
  put32(h, e.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(e.compressed));
  put32(h, e.zip64 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(e.uncompressed));
  put16(h, static_cast<std::uint32_t>(e.name.size()));
  // The 4 added bytes are the extra field's own tag and length, which are written after the name
  // and are not part of `extra`.
  put16(h, extra.empty() ? 0 : static_cast<std::uint32_t>(extra.size() + 4));
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  // The upper 16 bits of the external attributes carry the Unix mode, here a regular file with
  // rw-r--r--. The mode on disk is not consulted, so an executable bit is not kept.
  put32(h, unix_mode << 16);
  put32(h, big_offset ? 0xFFFFFFFFU : static_cast<std::uint32_t>(e.offset));
  h += e.name;
  if (!extra.empty()) {
    put16(h, 0x0001);
    put16(h, static_cast<std::uint32_t>(extra.size()));
    h += extra;
  }
  return h;
}

// One entry's data through raw Deflate at level 6.
class Deflater {
 public:
  explicit Deflater(const std::string& archive) : archive_(archive) {
    // The negative window size asks zlib for raw Deflate, without the zlib header and trailer that
    // a ZIP entry must not have. A constructor cannot return an error, so the outcome is kept for
    // start() to report and for the destructor, which may end only a stream that was begun.
    ok_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }

  std::expected<void, Error> start() const {
    if (!ok_) return std::unexpected(Error::rejected(fmt::format("{}: cannot start the deflate stream", archive_)));
    return {};
  }

  // Feeds input (or finishes when `last`) and writes what comes out.
  std::expected<void, Error> feed(std::string_view in, bool last, Output& out, CentralEntry& entry) {
    // crc32 with no buffer answers its initial value, so empty input is skipped.
    if (!in.empty()) {
      entry.crc = static_cast<std::uint32_t>(
          crc32_z(entry.crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<z_size_t>(in.size())));
    }
    entry.uncompressed += in.size();
    // zlib's input pointer is not const in its default interface, hence the cast; deflate only
    // reads through it.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    std::array<char, buffer_size> chunk{};
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z_.avail_out = static_cast<uInt>(chunk.size());
      const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is let through on purpose. If the output filled the chunk exactly, the loop
      // calls deflate once more, and with nothing left to do it answers with that code, produces
      // no bytes and lets the loop end.
      if (rc == Z_STREAM_ERROR) {
        return std::unexpected(Error::rejected(fmt::format("{}: the deflate stream failed", archive_)));
      }
      const std::size_t produced = chunk.size() - z_.avail_out;
      entry.compressed += produced;
      if (auto written = out.write(std::string_view(chunk.data(), produced)); !written) return written;
      // Without `last`, a chunk with room left shows that zlib has no more output waiting for this
      // input. With `last`, only Z_STREAM_END will do, since the final block may take several
      // chunks to come out.
      if (last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
    }
    return {};
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  std::string archive_;
};

struct FileEntry {
  std::string name;
  stdfs::path path;
};

// Walks the tree with a stack instead of recursion and returns files only, so an empty folder
// leaves no trace in the archive. A symlink that was not filtered out fails the whole pack,
// whether it points to a file or a folder.
std::expected<std::vector<FileEntry>, Error> collect_files(const stdfs::path& folder, const EntryFilter& include) {
  std::vector<FileEntry> files;
  std::vector<std::pair<stdfs::path, std::string>> stack{{folder, std::string()}};
  while (!stack.empty()) {
    auto [dir, prefix] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(Error::io(ec, dir));
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const stdfs::path& child = it->path();
      const std::string native = child.filename().native();
      // Both filters run before the type is looked at. A skipped folder is therefore never
      // entered, and a symlink that would not be packed anyway does not fail the pack.
      if (never_packed(native)) continue;
      const std::string part = name_text(native);
      std::string name = prefix.empty() ? part : fmt::format("{}/{}", prefix, part);
      if (include && !include(name)) continue;
      std::error_code type_ec;
      const auto status = stdfs::symlink_status(child, type_ec);
      if (type_ec) return std::unexpected(Error::io(type_ec, child));
      if (stdfs::is_symlink(status)) {
        return std::unexpected(Error::message(
            fmt::format("{} is a symlink; archives may not contain links", errors::display_path(child))));
      }
      if (stdfs::is_directory(status)) {
        stack.emplace_back(child, std::move(name));
      } else {
        files.push_back({std::move(name), child});
      }
    }
    // An increment that fails turns the iterator into the end iterator, so the loop just stops.
    // This check keeps a folder that was read only in part from passing as complete.
    if (ec) return std::unexpected(Error::io(ec, dir));
  }
  // Directory order differs between file systems, so the full names are sorted, comparing bytes as
  // unsigned. "a.txt" comes before "a/b", because '.' is 0x2E and '/' is 0x2F.
  std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  return files;
}

// Writes a provisional header, then the compressed data, then the real header over the first.
// `next_chunk` returns a piece of data, or an empty optional at the end. Each piece is used up
// before the next is asked for, so the callback may reuse its buffer. The caller must have set the
// entry's name and `zip64`.
std::expected<void, Error> add_entry(
    Output& out, const std::string& archive_text, CentralEntry& entry,
    const std::function<std::expected<std::optional<std::string_view>, Error>()>& next_chunk) {
  entry.offset = out.offset();
  if (auto written = out.write(local_header(entry)); !written) return written;
  Deflater deflater(archive_text);
  if (auto started = deflater.start(); !started) return started;
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    const bool last = !chunk->has_value();
    // The end is fed as an empty piece with `last` set. An empty file thus still gets a complete
    // Deflate stream, with a checksum of 0.
    if (auto fed = deflater.feed(chunk->value_or(std::string_view()), last, out, entry); !fed) return fed;
    if (last) break;
  }
  // The header's length was fixed before the data was read, and there is no room to add a ZIP64
  // field now. This catches a file that grew after its size was taken, and also data just under
  // the limit that Deflate made slightly larger.
  if (!entry.zip64 && (entry.uncompressed > zip64_above || entry.compressed > zip64_above)) {
    return std::unexpected(
        Error::rejected(fmt::format("{}: entry {} grew past 4 GiB while it was written", archive_text, entry.name)));
  }
  return out.patch(entry.offset, local_header(entry));
}

// The rewritten manifest: the keys normalize_for_pack keeps, in its order,
// each with its value's text as the file spells it (numbers and escapes
// unchanged). A renamed `mpmDependencies` brings its own text.
std::string rewrite_manifest(std::string_view bytes, const manifest::PackageManifest& manifest) {
  const records::Object kept = manifest::normalize_for_pack(manifest);
  // A UTF-8 byte order mark is dropped before the text is parsed as JSON.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  auto raw = records::from_text<records::OrderedMap<records::RawJson>>(bytes);
  if (!raw) return json::to_pretty_json(kept);
  const bool renamed = !manifest.raw.contains("kpmDependencies");
  records::OrderedMap<records::RawJson> out;
  for (const auto& member : kept.members()) {
    // `kept` uses the new key, while a manifest with only the old one has the text under
    // "mpmDependencies". The lookup uses the old key and the result is stored under the new one.
    // If any text cannot be found, the whole manifest is written from the parsed values instead.
    const std::string_view source =
        member.key == "kpmDependencies" && renamed ? std::string_view("mpmDependencies") : std::string_view(member.key);
    const records::RawJson* text = raw->find(source);
    if (text == nullptr) return json::to_pretty_json(kept);
    out.insert_or_assign(member.key, *text);
  }
  auto compact = records::to_text(out);
  if (!compact) return json::to_pretty_json(kept);
  return json::finish_text(*compact);
}

}  // namespace

// Compares one name part, exactly and with case: ".git" matches, ".gitkeep" does not.
// collect_files asks for each child, so the rule holds for files and folders at every depth.
bool never_packed(std::string_view name) {
  return std::find(skipped_names.begin(), skipped_names.end(), name) != skipped_names.end();
}

std::string slash_entry_name(const stdfs::path& relative) {
  std::string out = name_text(relative.native());
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

namespace {

// The package manifest as rewritten for the archive, from memory.
std::expected<void, Error> add_text_entry(Output& out, const std::string& archive_text, CentralEntry& entry,
                                          std::string_view text) {
  // The whole text is in memory, so its size is exact and cannot change between this choice and
  // the writing.
  entry.zip64 = text.size() > zip64_above;
  std::string_view rest = text;
  bool done = false;
  auto next = [&]() -> std::expected<std::optional<std::string_view>, Error> {
    if (done) return std::optional<std::string_view>();
    if (rest.empty()) {
      done = true;
      return std::optional<std::string_view>();
    }
    // Hands out views into `text`, without copying. A text of 20000 bytes goes out as 8192, 8192
    // and 3616 bytes, and the next call reports the end.
    const std::string_view piece = rest.substr(0, std::min(rest.size(), buffer_size));
    rest.remove_prefix(piece.size());
    return std::optional<std::string_view>(piece);
  };
  return add_entry(out, archive_text, entry, next);
}

std::expected<void, Error> add_file_entry(Output& out, const std::string& archive_text, CentralEntry& entry,
                                          const FileEntry& file) {
  struct stat st{};
  if (::stat(file.path.c_str(), &st) != 0) return io_errno(errno, file.path);
  // The size on disk picks the header form before any data is read. Reading does not stop at this
  // size: it goes on to the end of the file, and add_entry refuses a classic entry that turns out
  // too large.
  entry.zip64 = static_cast<std::uint64_t>(st.st_size) > zip64_above;
  // Non-blocking, so a FIFO cannot stall the pack.
  const int in = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return io_errno(errno, file.path);
  std::array<char, buffer_size> chunk{};
  auto next = [&]() -> std::expected<std::optional<std::string_view>, Error> {
    for (;;) {
      const ssize_t n = ::read(in, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return io_errno(errno, file.path);
      if (n == 0) return std::optional<std::string_view>();
      return std::optional<std::string_view>(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
  };
  // The result is held so that the descriptor is closed on success and failure alike. An early
  // return here would leak one descriptor per failed pack.
  auto added = add_entry(out, archive_text, entry, next);
  ::close(in);
  return added;
}

// The end of the central directory, with the zip64 record and locator
// before it when a count, size or offset does not fit the classic one.
std::string directory_end(std::size_t count, std::uint64_t cd_start, std::uint64_t cd_size, std::uint64_t record_at) {
  // The limits themselves already count as too large, because 0xFFFF and 0xFFFFFFFF mean "see the
  // ZIP64 record". An archive of 65534 entries can stay classic; one of 65535 cannot.
  const bool zip64_end = count >= 0xFFFF || cd_start >= 0xFFFFFFFFULL || cd_size >= 0xFFFFFFFFULL;
  std::string tail;
  if (zip64_end) {
    put32(tail, 0x06064b50);
    // The record's length leaves out its signature and this length field, 12 bytes in all: two
    // 2-byte fields, two 4-byte fields and four 8-byte fields follow, which makes 44.
    put64(tail, 44);
    put16(tail, 45);
    put16(tail, 45);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, count);
    put64(tail, count);
    put64(tail, cd_size);
    put64(tail, cd_start);
    put32(tail, 0x07064b50);
    put32(tail, 0);
    // The locator points back to the ZIP64 record, which begins right after the central directory,
    // so `record_at` must be the offset at which this tail is written.
    put64(tail, record_at);
    put32(tail, 1);
  }
  const auto count16 = static_cast<std::uint32_t>(std::min<std::size_t>(count, 0xFFFF));
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, count16);
  put16(tail, count16);
  put32(tail, zip64_end ? 0xFFFFFFFFU : static_cast<std::uint32_t>(cd_size));
  put32(tail, zip64_end ? 0xFFFFFFFFU : static_cast<std::uint32_t>(cd_start));
  put16(tail, 0);
  return tail;
}

}  // namespace

std::expected<void, Error> write_zip(const stdfs::path& folder, const stdfs::path& archive, const EntryFilter& include,
                                     const std::optional<std::string>& package_json) {
  // The list is complete before the archive is opened, so an archive first created by this call
  // inside `folder` cannot be listed as its own entry.
  auto files = collect_files(folder, include);
  if (!files) return std::unexpected(std::move(files.error()));

  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return io_errno(errno, archive);
  Output out(fd, archive);
  const std::string archive_text = errors::display_path(archive);

  std::vector<CentralEntry> entries;
  entries.reserve(files->size());
  for (const auto& file : *files) {
    CentralEntry entry;
    entry.name = file.name;
    // The full entry name is compared, so only the manifest at the root is replaced;
    // "sub/package.json" is still copied from disk.
    auto added = package_json && file.name == "package.json" ? add_text_entry(out, archive_text, entry, *package_json)
                                                             : add_file_entry(out, archive_text, entry, file);
    if (!added) return added;
    entries.push_back(std::move(entry));
  }

  const std::uint64_t cd_start = out.offset();
  for (const auto& entry : entries) {
    if (auto written = out.write(central_header(entry)); !written) return written;
  }
  const std::uint64_t cd_size = out.offset() - cd_start;
  if (auto written = out.write(directory_end(entries.size(), cd_start, cd_size, out.offset())); !written)
    return written;
  return out.close();
}

std::expected<PackedArchive, Error> pack(const stdfs::path& folder, const stdfs::path& output) {
  const stdfs::path manifest_path = folder / "package.json";
  std::string bytes;
  {
    const int fd = ::open(manifest_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_errno(errno, manifest_path);
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // close() may change errno, so the read's error is saved first.
        const int errnum = errno;
        ::close(fd);
        return io_errno(errnum, manifest_path);
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  auto check = manifest::check_package_json(bytes);
  if (!check.errors.empty()) {
    return std::unexpected(Error::invalid(errors::display_path(manifest_path), std::move(check.errors)));
  }
  errors::Issues warnings = std::move(check.warnings);

  auto manifest = manifest::read_package_json(bytes);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const bool registry_keys = std::any_of(warnings.begin(), warnings.end(), [](const errors::Issue& issue) {
    return issue.code == errors::IssueCode::registry_field;
  });
  std::optional<std::string> rewritten;
  // A manifest that needs no change is packed from disk byte for byte, with its own spacing and
  // key order. Only the old dependency key or registry fields lead to a rewritten text.
  if (manifest->from_mpm_dependencies || registry_keys) {
    rewritten = rewrite_manifest(bytes, *manifest);
  }
  const std::string packed_text = rewritten ? *rewritten : bytes;

  std::error_code ec;
  stdfs::create_directories(output, ec);
  if (ec) return std::unexpected(Error::io(ec, output));

  const std::string file_name = fmt::format("{}_{}.zip", manifest->name, manifest->version);
  const stdfs::path archive_path = output / file_name;
  // The archive is built under a temporary name in the output folder and takes its final name only
  // after it has been inspected and hashed. A failure before that leaves an earlier archive of the
  // same name as it was.
  auto temp = temp_name::create_file(output, pack_prefix, ".zip");
  if (!temp) return std::unexpected(std::move(temp.error()));
  const archive::EntryFilter include =
      temp_name::output_filter(temp_name::self_entry_name(folder, output, archive_path), pack_prefix);
  if (auto written = write_zip(folder, temp->path(), include, rewritten); !written) {
    return std::unexpected(std::move(written.error()));
  }

  // Reads the finished zip back and checks it against the expected name and version. Issues stop
  // the pack here, while warnings join those from the manifest and reach the caller in the result.
  auto inspection = inspect(temp->path(), Expected{manifest->name, manifest->version}, true);
  if (!inspection) return std::unexpected(std::move(inspection.error()));
  if (!inspection->issues.empty()) return std::unexpected(Error::invalid(file_name, std::move(inspection->issues)));
  for (auto& w : inspection->warnings) warnings.push_back(std::move(w));

  struct stat st{};
  if (::stat(temp->path().c_str(), &st) != 0) return io_errno(errno, temp->path());
  auto digest = sha256_of_file(temp->path());
  if (!digest) return std::unexpected(std::move(digest.error()));

  // Replaces an archive already at that path in one step, so readers see either the old file or
  // the complete new one. The size and digest taken above stay true, since a rename does not touch
  // the contents.
  if (::rename(temp->path().c_str(), archive_path.c_str()) != 0) return io_errno(errno, archive_path);
  temp->release();

  auto packed_manifest = manifest::read_package_json(packed_text);
  if (!packed_manifest) return std::unexpected(std::move(packed_manifest.error()));
  PackedArchive result;
  result.path = archive_path;
  result.manifest = std::move(*packed_manifest);
  result.package_json = packed_text;
  result.sha256 = std::move(*digest);
  result.size = static_cast<std::uint64_t>(st.st_size);
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace kpm_core::archive
