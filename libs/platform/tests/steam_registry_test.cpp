/*
 * Checks the text VDF parser and writer, then the Steam lookups that rest on such a file. Parsing
 * yields a tree that find_text walks by a path of keys, and writing a tree and parsing it again
 * has to give an equal tree. The registry test builds a home folder step by step, so its order
 * matters: each lookup depends on the link and the registry.vdf present at that moment.
 */
#include "platform/steam_registry.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;

// Makes the parent folders first, since an ofstream does not create them. An existing file is
// truncated, so a second write replaces the whole registry.
void write(const stdfs::path& p, std::string_view text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(TextVdf, TokensBlocksAndRefusals) {
  const auto tree = platform::parse_text_vdf(
      "// a comment\n\"Registry\" {\n  \"hkcu\" { Software { \"Valve\" { \"Steam\" {\n"
      "    \"SteamPath\"\t\t\"/home/u/.local/share/Steam\"  // trailing\n"
      "    \"Quoted\" \"a \\\"b\\\" \\\\c\"\n"
      "    bare value\n"
      "  } } } }\n}\n");
  ASSERT_TRUE(tree);
  // Keys match without regard to case at each level of the path.
  EXPECT_EQ(platform::find_text(*tree, {"registry", "HKCU", "software", "valve", "STEAM", "steampath"}),
            "/home/u/.local/share/Steam");
  EXPECT_EQ(platform::find_text(*tree, {"Registry", "HKCU", "Software", "Valve", "Steam", "Quoted"}), "a \"b\" \\c");
  EXPECT_EQ(platform::find_text(*tree, {"Registry", "HKCU", "Software", "Valve", "Steam", "bare"}), "value");
  // This path ends on a block, which has no text of its own, so the lookup is empty just as for a
  // missing key.
  EXPECT_FALSE(platform::find_text(*tree, {"Registry", "HKCU", "Software", "Valve"}));
  EXPECT_FALSE(platform::find_text(*tree, {"Registry", "Missing"}));

  // In turn: a block never closed, a close without an open, a key without a value, a string
  // without its end quote, and a key whose block closes before its value.
  for (std::string_view bad : {"\"a\" {", "}", "\"key\"", "\"a\" \"unclosed", "\"a\" { \"b\" }"}) {
    EXPECT_FALSE(platform::parse_text_vdf(bad)) << bad;
  }
  std::string deep;
  // Nesting this deep has to come back as a refusal; a parser that recursed once per level without
  // a limit could exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "k {";
  EXPECT_FALSE(platform::parse_text_vdf(deep));
  // The limit is inclusive: exactly max_text_vdf_depth nested blocks still parse.
  std::string allowed;
  for (std::size_t i = 0; i < platform::max_text_vdf_depth; ++i) allowed += "k {";
  allowed += std::string(platform::max_text_vdf_depth, '}');
  EXPECT_TRUE(platform::parse_text_vdf(allowed));
}

TEST(TextVdf, EscapesReadAndWriteBack) {
  // A backslash before a character that forms no known escape stays in the value, so C:\Games\x
  // survives unescaped. In "end\\" the second backslash is used up by the first and does not
  // escape the closing quote.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("a\nb")", "a\nb"},   {R"("a\tb")", "a\tb"},      {R"("a\rb")", "a\rb"},
      {R"("a\"b")", "a\"b"},   {R"("a\\b")", "a\\b"},      {R"("C:\Games\x")", "C:\\Games\\x"},
      {R"("end\\")", "end\\"}, {R"("\u00e9")", "\\u00e9"},
  };
  for (const auto& [quoted, value] : cases) {
    const std::string text = "\"k\" " + std::string(quoted);
    const auto tree = platform::parse_text_vdf(text);
    ASSERT_TRUE(tree) << quoted;
    EXPECT_EQ(platform::find_text(*tree, {"k"}), value) << quoted;
    // Written back, the value reads the same again.
    const std::string written = platform::write_text_vdf(*tree);
    // Trees are compared, not text, because the writer doubles a backslash that the input may have
    // held singly.
    EXPECT_EQ(platform::parse_text_vdf(written), tree) << written;
  }
  const platform::TextKeyValues nested{{"Steam", platform::TextKeyValues{{"Path", "C:\\a \"b\"\r\n"}}}};
  EXPECT_EQ(platform::write_text_vdf(nested), "\"Steam\"\n{\n\t\"Path\"\t\t\"C:\\\\a \\\"b\\\"\\r\\n\"\n}\n");
  EXPECT_EQ(platform::parse_text_vdf(platform::write_text_vdf(nested)), nested);
}

TEST(SteamRegistry, ValuesAndTheSteamLink) {
  test_support::TempEnv env;
  EXPECT_FALSE(platform::SteamRegistry::steam_path());
  EXPECT_FALSE(platform::SteamRegistry::running_app_id());

  const auto steam = env.root() / "Steam";
  stdfs::create_directories(steam);
  stdfs::create_directories(env.home() / ".steam");
  stdfs::create_directory_symlink(steam, env.home() / ".steam/steam");
  EXPECT_EQ(platform::SteamRegistry::steam_path(), stdfs::canonical(steam));

  write(
      env.home() / ".steam/registry.vdf",
      "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n\t\t\t\t\"Steam\"\n\t\t\t\t{\n"
      "\t\t\t\t\t\"SteamPath\"\t\t\"/srv/steam\"\n\t\t\t\t\t\"RunningAppID\"\t\t\"438100\"\n"
      "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  // SteamPath from the registry wins over the link and is returned as written, though the test
  // never creates that folder.
  EXPECT_EQ(platform::SteamRegistry::steam_path(), "/srv/steam");
  EXPECT_EQ(platform::SteamRegistry::running_app_id(), 438100u);
  EXPECT_EQ(platform::SteamRegistry::value("steampath"), "/srv/steam");
  EXPECT_FALSE(platform::SteamRegistry::value("Missing"));

  // Without a SteamPath the lookup falls back to the link, and "x1" is no number, so there is no
  // running app id.
  write(env.home() / ".steam/registry.vdf",
        "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { "
        "\"RunningAppID\" \"x1\" } } } } }");
  EXPECT_FALSE(platform::SteamRegistry::running_app_id());
  EXPECT_EQ(platform::SteamRegistry::steam_path(), stdfs::canonical(steam));
}

}  // namespace
