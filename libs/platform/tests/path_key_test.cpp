/*
 * Pins down when two paths count as the same by comparing their keys, which are worked out from
 * the text alone.
 */
#include "platform/path_key.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PathKey, SpellingsOfOnePathShareAKey) {
  // At the root ".." has nowhere to go and vanishes, while a relative path can climb: in "a/../.."
  // the first ".." cancels a and the second remains.
  const std::pair<std::string, std::string> cases[] = {
      {"/a//b/", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/c/../b", "/a/b"}, {"/", "/"},   {"//", "/"},   {"/..", "/"},
      {"/a/..", "/"},     {"a/b/", "a/b"},    {"a/../..", ".."},     {"./a", "a"}, {"a/..", "."}, {"", ""},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(platform::path_key(in), key) << in;
}

TEST(PathKey, DistinctNamesStayDistinct) {
  const std::pair<std::string, std::string> distinct[] = {
      {"/a/B", "/a/b"},
      {"/a\\b", "/a/b"},
      {"//?/a", "/a"},
      {"/x/\xff", "/x/\xfe"},           // two names that are not UTF-8
      {"/x/\xc3\xa9", "/x/e\xcc\x81"},  // composed and decomposed forms
  };
  for (const auto& [a, b] : distinct) EXPECT_NE(platform::path_key(a), platform::path_key(b)) << a << " vs " << b;
  EXPECT_EQ(platform::path_key("/x/\xff/"), "/x/\xff");
}

}  // namespace
