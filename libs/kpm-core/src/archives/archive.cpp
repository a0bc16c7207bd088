/*
 * Checks, unpacks and reads single entries from zip archives, treating their names and sizes as
 * claims to be tested. inspect walks the entries without unpacking them, gathers findings in an
 * Inspection, and ends with the root manifest and the `.meta` check; into_result turns findings
 * into an error. extract walks the same way but stops at the first problem, and does not repeat
 * inspect's checks for collisions, nested archives or the manifest. Both name entries through
 * open_entry and split them with check_entry_path, whose component list the later steps build on.
 * Archive and entry handles are owned by smart pointers, and an entry's handle must be closed
 * before its archive's.
 */
#include "kpm-core/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <zip.h>

#include "kpm-core/unicode.hpp"
#include "platform/durable_tree.hpp"
#include "platform/unique_fd.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::archive {

namespace stdfs = std::filesystem;
using errors::Error;
using errors::Issue;
using errors::IssueCode;
using errors::Issues;
using errors::IoError;

namespace {

using platform::UniqueFd;

constexpr std::string_view expands_text = "the entry expands past its declared size or the archive's limits";

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Encodes one UTF-16 unit in one to three bytes. There is no four-byte case, so surrogates must
// not be passed; cp437_high holds none. For example, 0x00E9 gives C3 A9 and 0x2500 gives E2 94 80.
void append_utf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-8 when the bytes are UTF-8, else the legacy code page.
std::string decode_name(std::string_view raw) {
  if (text::valid_utf8(raw)) return std::string(raw);
  std::string out;
  // Only a starting guess: the table's characters from 0x0800 up take three bytes, and the string
  // then grows by itself.
  out.reserve(raw.size() * 2);
  for (const char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // The table starts at byte 0x80, so byte 0x82 reads index 2, which is 0x00E9.
      append_utf8(out, cp437_high[b - 0x80]);
    }
  }
  return out;
}

// Compares against the maximum less `b`, which cannot wrap, before adding. Entry sizes come from
// the archive, and a sum that wrapped round to a small number would slip under the total limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Relies on the components being non-empty, as check_entry_path gives them; an empty first one
// would lose its slash.
std::string join(std::span<const std::string> components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out.push_back('/');
    out += c;
  }
  return out;
}

// A finding about the archive as a whole carries no field; field_issue names the entry it
// concerns.
Issue whole_issue(IssueCode code, std::string message) { return Issue{std::move(message), std::nullopt, code}; }
Issue field_issue(IssueCode code, std::string_view field, std::string message) {
  return Issue{std::move(message), std::string(field), code};
}

// --- The zip reader -------------------------------------------------------

struct ZipDiscard {
  // Discarding frees the archive without trying to write anything back, which suits a handle that
  // is opened read-only.
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied into a string before zip_error_fini
  // releases it.
  std::string out = zip_error_strerror(&error);
  zip_error_fini(&error);
  return out;
}

// libzip keeps the last error on the handle, so this has to be called before another call on the
// same archive can replace it.
std::string archive_error(zip_t* zip) { return zip_error_strerror(zip_get_error(zip)); }
std::string file_error(zip_file_t* file) { return zip_error_strerror(zip_file_get_error(file)); }

// Opening the file is the operating system's part (its failure is an I/O
// error); reading it as a zip is the reader's. Anything but a regular file is
// not a zip, and is never opened for reading (a FIFO would block).
struct Opened {
  ZipPtr zip;          // null when the file is no readable zip
  std::string reason;  // then the reader's text
};
std::expected<Opened, Error> open_archive(const stdfs::path& path) {
  // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer, so fstat gets
  // the chance to turn it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(IoError::from_errno(errno), path));
  struct stat st{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  // Not an Error but a null zip with a reason, so that each caller decides how to report it:
  // inspect as a finding, extract and read_entry_bytes as a rejection.
  if (!regular) return Opened{nullptr, zip_code_text(ZIP_ER_NOZIP)};
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (zip == nullptr) return Opened{nullptr, zip_code_text(code)};
  return Opened{ZipPtr(zip), {}};
}

struct Entry {
  std::string name;  // decoded
  std::uint64_t size = 0;
  bool directory = false;
  bool symlink = false;
  // Open at the start of the entry's data. It must be closed before the zip_t it came from, which
  // holds in the loops here because each Entry lives inside one pass.
  ZipFilePtr file;
};

// Opens and names entry `index`; the error is the reader's text.
std::expected<Entry, std::string> open_entry(zip_t* zip, zip_uint64_t index) {
  Entry entry;
  // Opened before the name is read, so an entry that libzip cannot open is reported even by
  // inspect, which never reads its data.
  entry.file.reset(zip_fopen_index(zip, index, 0));
  if (!entry.file) return std::unexpected(archive_error(zip));
  zip_stat_t st;
  zip_stat_init(&st);
  // ZIP_FL_ENC_RAW gives the stored bytes untouched, leaving the choice of encoding to
  // decode_name.
  if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return std::unexpected(archive_error(zip));
  // libzip marks which fields it could fill in. Without a name or a size none of the later checks
  // can work, so the entry counts as inconsistent.
  if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0 || st.name == nullptr) {
    return std::unexpected(zip_code_text(ZIP_ER_INCONS));
  }
  entry.name = decode_name(st.name);
  entry.size = st.size;
  // A backslash counts too, since check_entry_path takes it as a separator.
  entry.directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
    // For entries made on Unix the upper 16 bits hold the file mode, and its top four bits the
    // file type. Attributes of 0xA1FF0000 shift to 0xA1FF and mask to 0xA000, a symlink.
    entry.symlink = ((attributes >> 16) & 0xF000) == 0xA000;
  }
  return entry;
}

// Reads at most `limit` bytes; the error text is the reader's.
struct ReadResult {
  // Keeps what was read before an error, so both members can be filled at once.
  std::string bytes;
  std::optional<std::string> error;
};
// Stops at the limit without saying whether more data follows. Callers who need to know pass one
// byte more than they expect and look at the length.
ReadResult read_limited(zip_file_t* file, std::uint64_t limit) {
  ReadResult out;
  std::array<char, 64uz * 1024> buffer;  // each read fills what it returns: no zeroing per entry
  while (out.bytes.size() < limit) {
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit - out.bytes.size());
    const zip_int64_t n = zip_fread(file, buffer.data(), want);
    if (n < 0) {
      out.error = file_error(file);
      break;
    }
    if (n == 0) break;
    out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// --- Collision keys ------------------------------------------------------

class CollisionMap {
 public:
  // Tests one entry against those added before it, then records it. `components` must not be
  // empty, because the last key is taken with back(). Folders are recorded from the paths of files
  // as well, since a zip need not list its folders.
  void add(const Entry& entry, const std::vector<std::string>& components, Issues& issues) {
    std::vector<std::string> keys;
    keys.reserve(components.size());
    for (const auto& c : components) keys.push_back(collision_key(c));
    std::string key;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      if (i > 0) key.push_back('/');
      key += keys[i];
      // Each parent prefix is looked up among the files. After a file `Docs`, the entry
      // `docs/x.txt` has the prefix `docs` and is reported here; in the opposite order the file is
      // caught by the folder lookup below.
      if (const auto it = files_.find(key); it != files_.end()) {
        issues.push_back(field_issue(
            IssueCode::name_collision, entry.name,
            fmt::format("its folder collides with the file `{}` on a case-insensitive file system", it->second)));
      }
      // try_emplace keeps the first entry that brought the folder, and that name is the one shown
      // in later messages.
      folders_.try_emplace(key, entry.name);
    }
    if (!key.empty()) key.push_back('/');
    key += keys.back();
    if (entry.directory) {
      // Repeated folder entries are no collision: they merge into one folder.
      folders_.try_emplace(key, entry.name);
      return;
    }
    // An exact duplicate name is reported as well, since its key is equal too.
    if (const auto it = files_.find(key); it != files_.end()) {
      issues.push_back(field_issue(IssueCode::name_collision, entry.name,
                                   fmt::format("collides with `{}` on a case-insensitive file system", it->second)));
    } else if (const auto folder = folders_.find(key); folder != folders_.end()) {
      issues.push_back(field_issue(
          IssueCode::name_collision, entry.name,
          fmt::format("collides with the folder of `{}` on a case-insensitive file system", folder->second)));
    } else {
      files_.emplace(std::move(key), entry.name);
    }
  }

 private:
  // From the collision key of a file's whole path to the name of the first entry that had it.
  std::unordered_map<std::string, std::string> files_;
  // From the collision key of a folder's path to the entry that first mentioned it, be it a folder
  // entry or a file below it.
  std::unordered_map<std::string, std::string> folders_;
};

// Goes by the name alone, in any letter case: `Tools.ZIP` matches.
bool is_nested_archive(std::string_view name) {
  const std::string lower = base::to_lower(name);
  for (std::string_view suffix : {".zip", ".tgz", ".tar.gz", ".unitypackage"}) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

// Reads and parses the root package.json; its findings go to `issues`.
std::optional<manifest::PackageManifest> read_root_manifest(zip_t* zip, Issues& issues) {
  constexpr std::string_view field = "package.json";
  std::string text;
  const zip_int64_t index = zip_name_locate(zip, "package.json", ZIP_FL_ENC_RAW);
  ZipFilePtr file;
  if (index >= 0) file.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
  if (!file) {
    issues.push_back(field_issue(IssueCode::not_a_zip, field, archive_error(zip)));
  } else {
    zip_stat_t st;
    zip_stat_init(&st);
    std::uint64_t declared = max_entry_size;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      // The declared size only lowers the bound, never raises it, so a false size cannot make the
      // read hold more than max_entry_size plus one byte.
      declared = std::min(st.size, max_entry_size);
    }
    ReadResult read = read_limited(file.get(), declared + 1);
    if (read.error) {
      issues.push_back(field_issue(IssueCode::invalid_json, field, *read.error));
      // What arrived before the error is still parsed if it is whole UTF-8, so the parser's
      // findings can follow the read error.
      if (text::valid_utf8(read.bytes)) text = std::move(read.bytes);
    } else if (!text::valid_utf8(read.bytes)) {
      issues.push_back(field_issue(IssueCode::invalid_json, field, "stream did not contain valid UTF-8"));
    } else {
      text = std::move(read.bytes);
    }
  }
  // Runs even when nothing could be read; `text` is then empty.
  auto parsed = manifest::parse_package_json(text);
  if (parsed) return std::move(*parsed);
  // An Invalid error brings its own list of issues, which are passed on one by one; another kind
  // of error becomes a single finding.
  if (const auto* invalid = parsed.error().get_if<Error::Invalid>()) {
    issues.insert(issues.end(), invalid->issues.begin(), invalid->issues.end());
  } else {
    issues.push_back(field_issue(IssueCode::invalid_json, field, parsed.error().message()));
  }
  return std::nullopt;
}

// --- Writing without following links -------------------------------------

// Opens the folder `destination/components...`, creating what is missing.
// Each level is opened relative to the one above with O_NOFOLLOW, so a link
// anywhere below the destination stops the walk instead of leading out.
std::expected<UniqueFd, Error> open_folders(const stdfs::path& destination, std::span<const std::string> components,
                                            const stdfs::path& report) {
  std::error_code ec;
  stdfs::create_directories(destination, ec);
  if (ec) return std::unexpected(Error::io(ec, report));
  // The destination itself may be a link, as it is the caller's choice; only the levels below it
  // refuse links.
  UniqueFd fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(Error::io(IoError::from_errno(errno), report));
  for (const auto& component : components) {
    // EEXIST is accepted whatever the existing thing is. The openat that follows fails unless it
    // is a real folder, so a file or link in its place is caught there.
    if (::mkdirat(fd.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(Error::io(IoError::from_errno(errno), report));
    }
    UniqueFd next(::openat(fd.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(Error::io(IoError::from_errno(errno), report));
    fd = std::move(next);
  }
  return fd;
}

// write may take only part of the data, so the loop moves on by what was taken. On false, errno
// still holds the cause, and the caller must read it before another system call.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::unexpected<Error> expands(const stdfs::path& archive, const Entry& entry) {
  Issues issues;
  issues.push(IssueCode::entry_too_large, entry.name, expands_text);
  return std::unexpected(Error::invalid(errors::display_path(archive), std::move(issues)));
}

// Copies at most `cap` bytes of the entry into a new file; gives the count.
// On any failure the file is gone again.
std::expected<std::uint64_t, Error> write_entry(const Entry& entry, int folder, const std::string& leaf,
                                                const stdfs::path& target, std::uint64_t cap) {
  // O_TRUNC replaces a file already there, so a second entry with the same path overwrites the
  // first. O_NOFOLLOW makes a link at the leaf an error instead of writing through it.
  UniqueFd out(::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return std::unexpected(Error::io(IoError::from_errno(errno), target));
  std::array<char, 64uz * 1024> buffer;  // each read fills what it returns: no zeroing per entry
  std::uint64_t copied = 0;
  std::optional<Error> failure;
  while (copied < cap) {
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), cap - copied);
    const zip_int64_t n = zip_fread(entry.file.get(), buffer.data(), want);
    if (n < 0) {
      // The Error is built at once, from the entry's handle, before the clean-up below makes other
      // calls.
      failure = Error::io(IoError::other(file_error(entry.file.get())), target);
      break;
    }
    if (n == 0) break;
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
      failure = Error::io(IoError::from_errno(errno), target);
      break;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  // close reports write errors the file system deferred.
  if (!failure && !out.close()) failure = Error::io(IoError::from_errno(errno), target);
  if (failure) {
    out.reset();
    ::unlinkat(folder, leaf.c_str(), 0);
    return std::unexpected(std::move(*failure));
  }
  // A count equal to `cap` means the copy was stopped there; the caller compares it with the
  // declared size.
  return copied;
}

}  // namespace

bool has_meta(const std::set<std::string>& names, std::string_view path) {
  std::string meta(path);
  meta += ".meta";
  return names.contains(meta);
}

// Only issues turn the result into an error; warnings stay in the Inspection that is handed back.
// The object is moved from either way.
std::expected<Inspection, Error> Inspection::into_result(std::string_view what) && {
  if (!issues.empty()) return std::unexpected(Error::invalid(std::string(what), std::move(issues)));
  return std::move(*this);
}

std::expected<Inspection, Error> Inspection::into_result(std::string_view what) const& {
  // The temporary copy selects the overload for rvalues, so this does not call itself and the
  // original stays unchanged.
  return Inspection(*this).into_result(what);
}

std::string collision_key(std::string_view component) {
  // Looked up once behind the language's own guard: ICU's lazy set-up
  // publishes the instance with atomics a thread checker cannot see.
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted.
    const icu::Normalizer2* found = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : found;
  }();
  // Falling back to lower case alone still finds names that differ in case, but composed and
  // decomposed spellings then count as different.
  if (!nfc) return lower_case(component);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(component.data(), static_cast<int32_t>(component.size())));
  // Composing first makes both spellings of an accented letter equal: U+0045 U+0301 becomes
  // U+00C9, the same as the single character, before lower_case sees it.
  icu::UnicodeString normalized = nfc->normalize(text, status);
  if (U_FAILURE(status)) return lower_case(component);
  std::string composed;
  normalized.toUTF8String(composed);
  return lower_case(composed);
}

// Splits an entry name into the components that may be joined to a destination. `a\b/./c//` gives
// a, b, c. A name such as `./` gives an empty list, which is no error but which callers must skip.
std::expected<std::vector<std::string>, Issue> check_entry_path(std::string_view name) {
  std::string copy(name);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (copy.starts_with('/') || (copy.size() >= 2 && is_letter(copy[0]) && copy[1] == ':')) {
    return std::unexpected(field_issue(IssueCode::absolute_path, name, "absolute entry path"));
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  // `<=` lets the empty piece after a trailing slash run through the loop; `start` then passes the
  // end and stops it.
  while (start <= copy.size()) {
    std::size_t end = copy.find('/', start);
    if (end == std::string::npos) end = copy.size();
    std::string_view piece(copy.data() + start, end - start);
    if (!piece.empty() && piece != ".") components.emplace_back(piece);
    start = end + 1;
  }
  // A `..` is refused, not resolved, so even `a/../b`, which would stay inside, is turned away.
  if (std::ranges::find(components, "..") != components.end()) {
    return std::unexpected(field_issue(IssueCode::parent_segment, name, "entry path has a `..` segment"));
  }
  for (const auto& c : components) {
    // The prefix test above sees only the start of the name; this one also catches a colon further
    // in, as in `x/C:y`.
    if (c.find(':') != std::string::npos || c.find('\0') != std::string::npos) {
      return std::unexpected(field_issue(IssueCode::absolute_path, name, "entry path has a `:` or NUL"));
    }
  }
  return components;
}

// Works from file paths alone: every folder on the way to a file needs a `.meta` as the file does.
// `Runtime/a.cs` needs `Runtime.meta` and `Runtime/a.cs.meta`. An empty folder is therefore never
// asked for one.
Issues missing_meta_issues(const std::vector<std::vector<std::string>>& files, bool template_package) {
  std::set<std::string> present;
  for (const auto& f : files) present.insert(join(f));
  std::set<std::string> needed;
  for (const auto& f : files) {
    std::size_t first = 0;
    if (template_package) {
      // In a template only what lies below `Assets` is checked. `Assets` starts the path without
      // being added to `needed`, so it needs no `.meta` of its own.
      if (f.size() < 2 || f[0] != "Assets") continue;
      first = 1;
    }
    std::string path = first == 1 ? std::string("Assets") : std::string();
    for (std::size_t i = first; i < f.size(); ++i) {
      const std::string& c = f[i];
      // A hidden name ends the walk, so neither it nor anything below it needs a `.meta`, while
      // the folders above it still do.
      if (c.ends_with('~') || c.starts_with('.')) break;
      if (!path.empty()) path.push_back('/');
      path += c;
      // Keeps a `.meta` file from needing a `.meta` itself.
      if (!path.ends_with(".meta")) needed.insert(path);
      if (i + 1 < f.size()) {
        // Such a folder counts as one item: `Foo.bundle` has been added to `needed` by now, but
        // its contents are not.
        const std::string lower = base::to_lower(c);
        if (lower.ends_with(".bundle") || lower.ends_with(".framework") || lower.ends_with(".xcframework") ||
            lower.ends_with(".plugin")) {
          break;
        }
      }
    }
  }
  Issues out;
  for (const auto& p : needed) {
    if (!present.contains(p + ".meta")) {
      out.push_back(whole_issue(IssueCode::missing_meta, fmt::format("`{}` has no `.meta`", p)));
    }
  }
  return out;
}

// Gathers as many findings as it can. The error result is only for a file that could not be
// opened; an unreadable zip is an issue, so callers must look at `issues` or go through
// into_result.
std::expected<Inspection, Error> inspect(const stdfs::path& archive, const std::optional<Expected>& expected,
                                         bool strict) {
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Inspection out;
  if (!opened->zip) {
    out.issues.push_back(whole_issue(IssueCode::not_a_zip, fmt::format("not a readable zip: {}", opened->reason)));
    return out;
  }
  zip_t* zip = opened->zip.get();

  std::uint64_t total = 0;
  CollisionMap collisions;
  bool root_manifest = false;
  std::vector<std::vector<std::string>> files;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t j = 0; j < count; ++j) {
    auto entry = open_entry(zip, static_cast<zip_uint64_t>(j));
    if (!entry) {
      out.issues.push_back(whole_issue(IssueCode::not_a_zip, fmt::format("entry {}: {}", j, entry.error())));
      continue;
    }
    // Opening has shown that the entry can be started; the rest of the loop needs only its name,
    // size and kind.
    entry->file.reset();
    auto components = check_entry_path(entry->name);
    if (!components) {
      out.issues.push_back(std::move(components.error()));
      continue;
    }
    // CollisionMap::add takes the last component, so an empty list must not reach it.
    if (components->empty()) continue;
    if (entry->symlink) {
      out.issues.push_back(field_issue(IssueCode::symlink, entry->name, "entry is a symlink"));
      continue;
    }
    // Sums declared sizes, as nothing is unpacked here. Entries skipped above are not counted.
    total = saturating_add(total, entry->size);
    if (entry->size > max_entry_size) {
      out.issues.push_back(field_issue(IssueCode::entry_too_large, entry->name, "entry is larger than 2 GiB"));
    }
    if (!entry->directory && is_nested_archive(entry->name)) {
      out.issues.push_back(field_issue(IssueCode::nested_archive, entry->name,
                                       "archives may not contain .zip, .tgz or .unitypackage files"));
    }
    // Must come before the components are moved into `files` below.
    collisions.add(*entry, *components, out.issues);
    if (entry->directory) continue;
    if (components->size() == 1 && components->front() == "package.json") root_manifest = true;
    files.push_back(std::move(*components));
  }
  if (total > max_total_size) {
    out.issues.push_back(whole_issue(IssueCode::entry_too_large, "the archive expands to more than 20 GiB"));
  }
  if (!root_manifest) {
    out.issues.push_back(
        field_issue(IssueCode::no_root_manifest, "package.json",
                    "package.json must be at the archive root (the MPM layout, not a UPM tarball's package/ folder)"));
    return out;
  }
  // When no manifest comes back, `issues` already holds the reason, and the `.meta` check is
  // skipped because it depends on the package's type.
  auto manifest = read_root_manifest(zip, out.issues);
  if (!manifest) return out;
  if (expected && (manifest->name != expected->name || manifest->version != expected->version)) {
    out.issues.push_back(field_issue(IssueCode::manifest_mismatch, "package.json",
                                     fmt::format("the archive holds {} {}, expected {} {}", manifest->name,
                                                 manifest->version, expected->name, expected->version)));
  }
  const bool is_template = manifest->kpm_type == manifest::KpmType::template_ || manifest->type == "template";
  Issues meta = missing_meta_issues(files, is_template);
  // The same findings block a strict inspection and merely warn otherwise.
  Issues& target = strict ? out.issues : out.warnings;
  target.insert(target.end(), meta.begin(), meta.end());
  out.manifest = std::move(manifest);
  return out;
}

// Unpacks entry by entry and stops at the first failure. Only the entry that failed in writing is
// removed; those before it stay, so after an error the caller must treat the destination as
// incomplete.
std::expected<void, Error> extract(const stdfs::path& archive, const stdfs::path& destination) {
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::string shown = errors::display_path(archive);
  if (!opened->zip) {
    return std::unexpected(Error::rejected(fmt::format("{}: not a readable zip: {}", shown, opened->reason)));
  }
  zip_t* zip = opened->zip.get();

  // The tree is on disk when this returns: a package is named installed
  // (its folder swapped in, the lock written) only after.
  platform::DurableTree durable(destination);
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t j = 0; j < count; ++j) {
    auto entry = open_entry(zip, static_cast<zip_uint64_t>(j));
    if (!entry) return std::unexpected(Error::rejected(fmt::format("{}: entry {}: {}", shown, j, entry.error())));
    auto components = check_entry_path(entry->name);
    if (!components) return std::unexpected(Error::invalid(shown, Issues{std::move(components.error())}));
    if (components->empty()) continue;
    if (entry->symlink) {
      Issues issues;
      issues.push(IssueCode::symlink, entry->name, "entry is a symlink");
      return std::unexpected(Error::invalid(shown, std::move(issues)));
    }
    stdfs::path target = destination;
    for (const auto& c : *components) target /= c;

    if (entry->directory) {
      auto folder = open_folders(destination, *components, target);
      if (!folder) return std::unexpected(std::move(folder.error()));
      durable.folder(target);
      continue;
    }
    // A declared size past the limit is refused before anything is written.
    if (entry->size > max_entry_size) return expands(archive, *entry);
    // The list is not empty here, so the subtraction cannot wrap. An entry at the root has no
    // parents, and the destination itself is opened.
    const std::span<const std::string> parents(components->data(), components->size() - 1);
    auto folder = open_folders(destination, parents, target.parent_path());
    if (!folder) return std::unexpected(std::move(folder.error()));
    // One byte past the declared size (or past the archive's limit) is enough
    // to know the entry lies.
    const std::uint64_t cap = std::min(entry->size, max_total_size - total) + 1;
    const std::string& leaf = components->back();
    auto copied = write_entry(*entry, folder->get(), leaf, target, cap);
    if (!copied) return std::unexpected(std::move(copied.error()));
    // Adds what was really written, not the declared size.
    total = saturating_add(total, *copied);
    // Fewer bytes than declared lie as much as more do.
    if (*copied != entry->size || total > max_total_size) {
      ::unlinkat(folder->get(), leaf.c_str(), 0);
      return expands(archive, *entry);
    }
    durable.file(target);
  }
  // Success is reported only once the flush has succeeded; its failure names the path concerned.
  if (auto flushed = durable.finish(); !flushed) {
    return std::unexpected(Error::io(flushed.error().cause, flushed.error().path));
  }
  return {};
}

// Gives the first entry whose decoded name equals `name` exactly, or nullopt when there is none.
// Separators and letter case are not adjusted, so `a\b` is not found as `a/b`.
std::expected<std::optional<std::string>, Error> read_entry_bytes(const stdfs::path& archive, std::string_view name) {
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::string shown = errors::display_path(archive);
  if (!opened->zip) {
    return std::unexpected(Error::rejected(fmt::format("{}: not a readable zip: {}", shown, opened->reason)));
  }
  zip_t* zip = opened->zip.get();
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t j = 0; j < count; ++j) {
    const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(j), ZIP_FL_ENC_RAW);
    if (raw == nullptr || decode_name(raw) != name) continue;
    ZipFilePtr file(zip_fopen_index(zip, static_cast<zip_uint64_t>(j), 0));
    if (!file) {
      if (zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_NOENT) return std::nullopt;
      return std::unexpected(Error::rejected(fmt::format("{}: {}", shown, archive_error(zip))));
    }
    zip_stat_t st;
    zip_stat_init(&st);
    std::uint64_t declared = max_entry_size;
    // True only when a size is declared and lies within the limit; the length read must then match
    // it. Without a declared size, any length up to max_entry_size is accepted.
    bool exact = false;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(j), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      declared = std::min(st.size, max_entry_size);
      exact = st.size <= max_entry_size;
    }
    // Never more than the declared size is held in memory.
    ReadResult read = read_limited(file.get(), declared + 1);
    if (read.error) return std::unexpected(Error::io(IoError::other(*read.error), archive));
    // With 10 bytes declared, up to 11 are read, and both 9 and 11 are refused. A declared size
    // above max_entry_size is cut to that limit, so only a longer read fails here.
    if (read.bytes.size() > declared || (exact && read.bytes.size() != declared)) {
      return std::unexpected(Error::io(IoError::other(std::string(expands_text)), archive));
    }
    // A member of a local is not moved by a plain return, so without std::move the bytes would be
    // copied.
    return std::move(read.bytes);
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, Error> read_entry_text(const stdfs::path& archive, std::string_view name) {
  auto bytes = read_entry_bytes(archive, name);
  // Only an entry that was found is tested; an error or a missing entry passes through unchanged.
  if (bytes && *bytes && !text::valid_utf8(**bytes)) {
    return std::unexpected(Error::io(IoError::other("stream did not contain valid UTF-8"), archive));
  }
  return bytes;
}

}  // namespace kpm_core::archive
