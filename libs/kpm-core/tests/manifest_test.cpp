/*
 * Checks two rules for package names against tables of accepted and refused examples:
 * `is_safe_name`, and the narrower `is_reverse_dns_name`, which also wants a dot and refuses
 * capitals and empty parts.
 */
#include "kpm-core/manifest.hpp"

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

namespace {

using kpm_core::manifest::is_reverse_dns_name;
using kpm_core::manifest::is_safe_name;

TEST(NameRules, SafeName) {
  for (const std::string ok : {"a", "com.example", "Com.Example-pkg_2", "a.b.c", "x..y", "-_-", "9"}) {
    EXPECT_TRUE(is_safe_name(ok)) << ok;
  }
  // The length given for `a\0b` keeps its zero byte; without it the string would end after `a`.
  for (const std::string& bad :
       std::initializer_list<std::string>{"", ".hidden", "trailing.", ".", "..", "a b", "a/b", "a\\b", "trailing ", "é",
                                          "a:b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_safe_name(bad)) << bad;
  }
  EXPECT_TRUE(is_safe_name(std::string(214, 'A')));
  EXPECT_FALSE(is_safe_name(std::string(215, 'A')));
}

TEST(NameRules, ReverseDnsName) {
  for (const std::string ok : {"com.example", "com.example-pkg_2", "a.b.c.d", "0.1", "a_.-b"}) {
    EXPECT_TRUE(is_reverse_dns_name(ok)) << ok;
  }
  for (const std::string bad : {"", "com", "Com.Example", "com..example", ".com.example", "com.example.", ".",
                                "com.exa mple", "com/example.x", "com.éxample"}) {
    EXPECT_FALSE(is_reverse_dns_name(bad)) << bad;
  }
  // 2 + 212 = 214 characters, the longest name accepted.
  const std::string at_limit = "a." + std::string(212, 'b');
  EXPECT_TRUE(is_reverse_dns_name(at_limit));
  EXPECT_FALSE(is_reverse_dns_name(at_limit + "c"));
}

}  // namespace
