/*
 * Reads and changes the cache server lines of a project's editor settings as plain text, without a
 * YAML parser, so that unrelated lines keep their content. load returns the text only when the
 * mode key is present, read turns it into values, apply and restore rewrite lines in memory, and
 * write puts the result on disk. Keys are matched line by line at any indentation, and a key the
 * text lacks is skipped, not added.
 */
#include "kpm-core/accelerator/editor_settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "kpm-core/fs.hpp"
#include "support/bom.hpp"
#include "support/text.hpp"
#include <base/number.hpp>

namespace kpm_core::accelerator::editor_settings {

namespace {

using errors::Error;

// The lines of the text split at "\n"; the "\r" of a "\r\n" is dropped, a
// last line without a line ending keeps its own. A final line feed starts no
// further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t len = 0;
    if (!text::is_white_space(text::decode_at(line, i, len))) break;
    i += len;
  }
  return i;
}

// The rest of the line after "key:" when the line holds the key.
std::optional<std::string_view> value_part(std::string_view line, std::string_view key) {
  line.remove_prefix(indentation(line));
  // The colon must follow at once, so looking for "mode" does not match "modeExtra: 1". A line
  // that ends right after the key leaves an empty piece here, which also fails the test.
  if (!line.starts_with(key) || line.substr(key.size()).substr(0, 1) != ":") return std::nullopt;
  const std::string_view rest = line.substr(key.size() + 1);
  // "key:" with nothing after it is an empty value, but "key:x" without a space is not taken as
  // this key.
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  return rest;
}

}  // namespace

std::expected<EditorSettingsText, Error> load(const std::filesystem::path& project) {
  auto bytes = fs::read_text_if_exists(project / relative_path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return EditorSettingsText{EditorSettingsText::Kind::Missing, {}};
  std::string text(detail::without_bom(**bytes));
  // The mode key stands for the whole group: without it the project counts as having no cache
  // server settings, and the text is not returned.
  if (!parse_line(text, mode_key)) return EditorSettingsText{EditorSettingsText::Kind::NoCacheServerKeys, {}};
  return EditorSettingsText{EditorSettingsText::Kind::Text, std::move(text)};
}

std::optional<std::string> parse_line(std::string_view text, std::string_view key) {
  for (const std::string_view line : split_lines(text)) {
    const auto rest = value_part(line, key);
    if (!rest) continue;
    std::string_view value = text::trim(*rest);
    // The size test keeps a lone quote character from serving as both ends. 'abc' in either kind
    // of quotes gives abc, while unmatched quotes stay part of the value.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_number(std::string_view value) {
  return base::parse_unsigned<std::uint32_t>(value, base::Plus::allowed);
}

CacheServerSettings read(std::string_view text) {
  CacheServerSettings s;
  // A mode that is present but not a number reads as 0; an absent one leaves the struct's own
  // default.
  if (auto mode = parse_line(text, mode_key)) s.mode = parse_number(*mode).value_or(0);
  s.endpoint = parse_line(text, endpoint_key).value_or("");
  s.namespace_prefix = parse_line(text, namespace_prefix_key).value_or("");
  if (auto caching = parse_line(text, import_result_caching_key)) s.import_result_caching = *caching == "1";
  return s;
}

bool write_lines(std::string& text, std::string_view key, std::string_view value) {
  // One ending is used for the whole result: a single "\r\n" anywhere in the text makes every
  // rejoined line end that way.
  const std::string_view ending = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const bool final_line_feed = text.ends_with('\n');
  // These views point into text, so it must stay unchanged until the new text is fully built.
  std::vector<std::string_view> lines = split_lines(text);
  // Declared outside the loop because the changed line becomes a view of it and is read again when
  // the lines are joined.
  std::string replaced;
  bool found = false;
  for (auto& line : lines) {
    if (!value_part(line, key)) continue;
    // The old indentation is kept: "  key: old" with the value 1 becomes "  key: 1". Only the
    // first line with the key is changed.
    replaced.append(line.substr(0, indentation(line))).append(key).append(": ").append(value);
    line = replaced;
    found = true;
    break;
  }
  if (!found) return false;
  std::string out;
  out.reserve(text.size() + value.size() + 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ending;
    out += lines[i];
  }
  // split_lines does not show whether the text ended with a line feed, so that was noted
  // beforehand and is restored here.
  if (final_line_feed) out += ending;
  text = std::move(out);
  return true;
}

// The write_lines results are ignored, so missing keys are passed over. The return value compares
// the whole text, which tells the caller whether there is anything to save.
bool apply(std::string& text, std::string_view endpoint, std::string_view namespace_prefix,
           bool import_result_caching) {
  const std::string before = text;
  write_lines(text, mode_key, "1");
  write_lines(text, endpoint_key, text::trim(endpoint));
  write_lines(text, namespace_prefix_key, namespace_prefix);
  write_lines(text, enable_download_key, "1");
  write_lines(text, enable_upload_key, "1");
  write_lines(text, enable_tls_key, "0");
  write_lines(text, import_result_caching_key, import_result_caching ? "1" : "0");
  return text != before;
}

bool restore(std::string& text, std::uint32_t mode, std::string_view endpoint, std::string_view namespace_prefix,
             std::optional<bool> import_result_caching) {
  const std::string before = text;
  write_lines(text, mode_key, std::to_string(mode));
  write_lines(text, endpoint_key, endpoint);
  write_lines(text, namespace_prefix_key, namespace_prefix);
  // None means the earlier value is not known, and the line is left as it stands.
  if (import_result_caching) write_lines(text, import_result_caching_key, *import_result_caching ? "1" : "0");
  return text != before;
}

std::expected<void, Error> write(const std::filesystem::path& project, std::string_view text) {
  const std::filesystem::path path = project / relative_path;
  struct stat st{};
  // The settings file must already exist. A missing one is reported as an error, so this does not
  // create settings in a project that has none.
  if (::stat(path.c_str(), &st) != 0) {
    return std::unexpected(Error::io(errors::IoError::from_errno(errno), path));
  }
  return fs::write_atomic(path, text);
}

}  // namespace kpm_core::accelerator::editor_settings
