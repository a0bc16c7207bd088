/*
 * Keeps a window's position, size and maximized flag in a small JSON file under the user's state
 * folder, named by application identifier and window label. Reading is all or nothing: one
 * unusable value and there is no placement. Writing replaces the file in one step and logs a
 * failure instead of returning it.
 */
#include "shell/window_placement.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/atomic_write.hpp"
#include "platform/known_folders.hpp"
#include "records/records.hpp"

namespace shell {

namespace {

constexpr std::int64_t kLimit = 100000;

// Unsigned 100000 passes and 100001 gives nothing; Signed -100000 passes and -100001 does not. A
// number of any other kind gives nothing too.
std::optional<std::int64_t> whole(const records::Value& object, std::string_view key) {
  const records::Value* v = object.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  const auto& n = v->as_number();
  if (n.kind == records::Number::Kind::Unsigned && n.u <= static_cast<std::uint64_t>(kLimit))
    return static_cast<std::int64_t>(n.u);
  if (n.kind == records::Number::Kind::Signed && n.i >= -kLimit) return n.i;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> window_placement_file(const std::string& identifier, const std::string& label) {
  auto state = platform::known_folder(platform::KnownFolder::StateHome);
  if (!state || identifier.empty()) return std::nullopt;
  return *state / identifier / fmt::format("window-{}.json", label);
}

std::optional<WindowPlacement> read_window_placement(const std::filesystem::path& path) {
  std::error_code ec;
  // When the size cannot be read, file_size returns the largest value, so that case is refused
  // here as well. Up to 4096 bytes fit the buffer below in one read.
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > 4096) return std::nullopt;
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    text.assign(buf, n);
  }
  auto parsed = records::parse(text, 4);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto x = whole(*parsed, "x"), y = whole(*parsed, "y"), w = whole(*parsed, "width"), h = whole(*parsed, "height");
  const records::Value* maximized = parsed->find("maximized");
  // A missing `maximized` counts as false, but one of another type spoils the file. Negative
  // positions are accepted; sizes start at 1.
  if (!x || !y || !w || !h || *w < 1 || *h < 1 || (maximized && !maximized->is_bool())) return std::nullopt;
  return WindowPlacement{static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*w), static_cast<int>(*h),
                         maximized && maximized->as_bool()};
}

void write_window_placement(const std::filesystem::path& path, const WindowPlacement& p) {
  std::error_code ec;
  // An error here is dropped, since atomic_write's result is the one reported.
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = fmt::format(R"({{"x":{},"y":{},"width":{},"height":{},"maximized":{}}})"
                                       "\n",
                                       p.x, p.y, p.width, p.height, p.maximized);
  if (auto r = platform::atomic_write(path, text); !r)
    spdlog::warn("could not keep the window's placement in {}: {}", path.string(), r.error().cause.message());
}

}  // namespace shell
