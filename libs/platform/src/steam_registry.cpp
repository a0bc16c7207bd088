/*
 * Turns text VDF into a tree of keys and back, and looks up Steam's values in the registry.vdf
 * file under the home folder. Text goes through Lexer to parse_blocks, which builds the tree that
 * find_text walks; write_text_vdf goes the other way. SteamRegistry::value joins these steps and
 * reads and parses the file anew on each call, so its callers see the state on disk at that
 * moment. A missing file, bad syntax and a missing key all come back as the same empty result.
 */
#include "platform/steam_registry.hpp"

#include <algorithm>
#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/read_file.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>

namespace platform {

namespace {

// Quoted and bare words both arrive as Text, with the quotes and escapes already resolved. Bad
// stands for a quote that is never closed.
struct Token {
  enum Kind { Text, Open, Close, End, Bad } kind;
  std::string text;
};

// Keeps a view and not a copy, so the text must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token next() {
    skip_blanks_and_comments();
    if (i_ >= s_.size()) return {Token::End, {}};
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      return {Token::Open, {}};
    }
    if (c == '}') {
      ++i_;
      return {Token::Close, {}};
    }
    if (c == '"') return quoted();
    // The first character is no blank, brace or quote at this point, so the word is never empty
    // and the lexer moves on. A // inside a word belongs to it: a//b is one word.
    std::string bare;
    while (i_ < s_.size() && !is_blank(s_[i_]) && s_[i_] != '{' && s_[i_] != '}' && s_[i_] != '"') bare += s_[i_++];
    return {Token::Text, std::move(bare)};
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

  void skip_blanks_and_comments() {
    for (;;) {
      while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
      if (s_.substr(i_).starts_with("//")) {
        const auto nl = s_.find('\n', i_);
        // A comment on the last line may lack a newline; it then ends with the text.
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
        continue;
      }
      return;
    }
  }

  Token quoted() {
    ++i_;
    std::string out;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return {Token::Text, std::move(out)};
      // A backslash as the very last character has nothing to escape and is added as it is; the
      // missing quote then makes the token Bad.
      if (c == '\\' && i_ < s_.size()) {
        const char e = s_[i_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          default:  // not an escape Steam writes: the backslash stays
            out += '\\';
            out += e;
        }
        continue;
      }
      out += c;
    }
    return {Token::Bad, {}};  // no closing quote
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Reads keys until `}` (nested) or the end of the text (top level), with an
// explicit stack of open blocks.
std::optional<TextKeyValues> parse_blocks(Lexer& lex) {
  struct Open {
    TextKeyValues items;
    std::string key;  // the key whose value this block is
  };
  // The first entry is the root, which has no key and is never popped.
  std::vector<Open> stack(1);
  for (;;) {
    Token t = lex.next();
    if (t.kind == Token::End) {
      // More than one entry here means that a block was never closed.
      if (stack.size() != 1) return std::nullopt;
      return std::move(stack.front().items);
    }
    if (t.kind == Token::Close) {
      if (stack.size() == 1) return std::nullopt;
      // The finished block is taken off the stack before it is added to its parent, which is then
      // the last entry.
      Open done = std::move(stack.back());
      stack.pop_back();
      stack.back().items.push_back({std::move(done.key), std::move(done.items)});
      continue;
    }
    if (t.kind != Token::Text) return std::nullopt;
    // A key must be followed by a text or an opening brace; a closing brace or the end of the text
    // in its place is an error.
    Token v = lex.next();
    if (v.kind == Token::Text) {
      stack.back().items.push_back({std::move(t.text), std::move(v.text)});
    } else if (v.kind == Token::Open) {
      // The stack holds the root plus the open blocks. With a limit of 2, sizes 1 and 2 may still
      // open a block and size 3 may not, which leaves two nested levels. This also bounds the
      // recursion of write_block for a parsed tree.
      if (stack.size() > max_text_vdf_depth) return std::nullopt;  // the root is not a block
      stack.push_back({{}, std::move(t.text)});
    } else {
      return std::nullopt;
    }
  }
}

// Escapes what Lexer::quoted resolves, so text survives a round trip. An unknown escape such as \q
// was kept with its backslash, is written as \\q and reads back the same.
void write_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  out += '"';
}

// A text value shares a line with its key, while a block puts its braces on lines of their own at
// the key's depth. Order and duplicate keys are kept as they stand in the tree.
void write_block(std::string& out, const TextKeyValues& items, std::size_t depth) {
  for (const auto& kv : items) {
    out.append(depth, '\t');
    write_quoted(out, kv.key);
    if (const auto* text = std::get_if<std::string>(&kv.value)) {
      out += "\t\t";
      write_quoted(out, *text);
      out += '\n';
      continue;
    }
    out += '\n';
    out.append(depth, '\t');
    out += "{\n";
    write_block(out, std::get<TextKeyValues>(kv.value), depth + 1);
    out.append(depth, '\t');
    out += "}\n";
  }
}

constexpr std::string_view steam_key[] = {"Registry", "HKCU", "Software", "Valve", "Steam"};

}  // namespace

std::optional<TextKeyValues> parse_text_vdf(std::string_view text) {
  Lexer lex(text);
  return parse_blocks(lex);
}

std::string write_text_vdf(const TextKeyValues& root) {
  std::string out;
  write_block(out, root, 0);
  return out;
}

// Each name but the last must lead to a block, and the last to a text. The first matching key on a
// level decides: if it is of the wrong kind or lacks the next name, later duplicates are not
// tried. An empty path finds nothing.
std::optional<std::string> find_text(const TextKeyValues& root, const std::vector<std::string_view>& path) {
  const TextKeyValues* level = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const TextKeyValue* hit = nullptr;
    for (const auto& kv : *level) {
      if (base::iequals(kv.key, path[i])) {
        hit = &kv;
        break;
      }
    }
    if (hit == nullptr) return std::nullopt;
    if (i + 1 == path.size()) {
      const auto* text = std::get_if<std::string>(&hit->value);
      if (text == nullptr) return std::nullopt;
      return *text;
    }
    level = std::get_if<TextKeyValues>(&hit->value);
    if (level == nullptr) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> SteamRegistry::file() {
  auto home = known_folder(KnownFolder::Home);
  if (!home) return std::nullopt;
  return *home / ".steam" / "registry.vdf";
}

std::optional<std::string> SteamRegistry::value(std::string_view name) {
  auto path = file();
  if (!path) return std::nullopt;
  auto bytes = read_file(*path);
  if (!bytes) return std::nullopt;
  auto tree = parse_text_vdf(*bytes);
  if (!tree) return std::nullopt;
  std::vector<std::string_view> key(std::begin(steam_key), std::end(steam_key));
  key.push_back(name);
  return find_text(*tree, key);
}

// The registry value wins and is returned without a look at the disk. The fallback resolves the
// .steam/steam link with canonical, which fails on a missing target, so a dangling link gives no
// path.
std::optional<std::filesystem::path> SteamRegistry::steam_path() {
  if (auto v = value("SteamPath"); v && !v->empty()) return std::filesystem::path(*v);
  auto home = known_folder(KnownFolder::Home);
  if (!home) return std::nullopt;
  std::error_code ec;
  auto target = std::filesystem::canonical(*home / ".steam" / "steam", ec);
  if (ec) return std::nullopt;
  return target;
}

std::optional<std::uint32_t> SteamRegistry::running_app_id() {
  auto v = value("RunningAppID");
  if (!v) return std::nullopt;
  return base::parse_unsigned<std::uint32_t>(*v, base::Plus::refused);
}

}  // namespace platform
