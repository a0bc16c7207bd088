/*
 * Pins the texts and numbers that callers see in errors: the message of error values, the order of
 * the variants, the names of issue codes and trust levels, and the line an issue prints. Most
 * tests are tables of an input and its exact expected text, so a changed word or separator shows
 * up as a failure. The last two tests cover the search for one particular reason code in a parsed
 * JSON answer, including a value nested far too deep for recursion.
 */
#include "kpm-core/errors.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include <records/records.hpp>

namespace {

using kpm_core::errors::Error;
using kpm_core::errors::IoError;
using kpm_core::errors::Issue;
using kpm_core::errors::IssueCode;
using kpm_core::errors::Issues;
using kpm_core::errors::NotApproved;
using kpm_core::errors::RemoteReason;
using kpm_core::errors::TrustLevel;
using kpm_core::errors::as_str;
using kpm_core::errors::find_remote_reason;
using kpm_core::errors::issue_code_count;

TEST(ErrorText, EveryVariant) {
  // One issue with a field and one without, so that the table below shows both line forms within
  // one message.
  Issues two;
  two.push(IssueCode::missing_field, "name", "`name` is required");
  // The aggregate takes message, field and code in that order, whereas push() takes the code
  // first.
  two.push_back(Issue{"not valid JSON", std::nullopt, IssueCode::invalid_json});

  struct Case {
    Error error;
    std::string text;
  };
  // Several pairs differ in one optional part. An empty HTTP detail drops the second colon, an
  // empty issue list still leaves the newline after the heading, and a remote reason without a
  // field prints no parentheses. A registry code such as BAD does not appear in the text at all.
  const Case cases[] = {
      {Error::io(IoError::from_errno(ENOENT), "/tmp/kpm/package.json"),
       "/tmp/kpm/package.json: No such file or directory (os error 2)"},
      {Error::io(IoError::other("write returned 0"), "a/b"), "a/b: write returned 0"},
      {Error::Json{"config.json", "EOF while parsing a value at line 1 column 0"},
       "config.json: EOF while parsing a value at line 1 column 0"},
      {Error::invalid("package.json", two),
       "invalid package.json:\n  - missing_field (name): `name` is required\n  - invalid_json: not valid JSON"},
      {Error::invalid("package.json", {}), "invalid package.json:\n"},
      {Error::Network{"https://r.example/index.json", "too many redirects"},
       "https://r.example/index.json: too many redirects"},
      {Error::Http{404, "https://r.example/a.zip", ""}, "https://r.example/a.zip: HTTP 404"},
      {Error::Http{404, "https://r.example/a.zip", "not found"}, "https://r.example/a.zip: HTTP 404: not found"},
      {Error::HashMismatch{"com.example.pkg", "ab12", "cd34"},
       "SHA-256 mismatch for com.example.pkg: expected ab12, got cd34"},
      {Error::Signature{"com.example.pkg", "bad key"}, "signature check failed for com.example.pkg: bad key"},
      {Error::Resolve{"no version of a matches ^2"}, "no version of a matches ^2"},
      {Error::Unauthorized{std::string(Error::not_signed_in)},
       "not signed in to the registry: run `kpm login` or set KPM_API_KEY"},
      {Error::message("plain"), "plain"},
      {Error::Accelerator{"service did not start"}, "service did not start"},
      {NotApproved{"com.example.pkg", "jane (pub_1)", "https://r.example", "pub_1", TrustLevel::community},
       "com.example.pkg (community from jane (pub_1)) is not yet approved. Packages run Editor code when Unity "
       "imports them. Approve its source, or pass --allow-unverified"},
      {NotApproved{"x.y", "https://r.example", "https://r.example", std::nullopt, TrustLevel::third_party},
       "x.y (third-party from https://r.example) is not yet approved. Packages run Editor code when Unity imports "
       "them. Approve its source, or pass --allow-unverified"},
      {Error::Registry{"BAD", "publish refused", {}}, "publish refused"},
      {Error::Registry{std::nullopt, "publish refused", {RemoteReason{"too_big", std::nullopt, "over 1 GiB"}}},
       "publish refused\n  - too_big: over 1 GiB"},
      {Error::Registry{std::nullopt,
                       "publish refused",
                       {RemoteReason{"a", "package.json", "m1"}, RemoteReason{"b", std::nullopt, "m2"}}},
       "publish refused\n  - a (package.json): m1\n  - b: m2"},
      {Error::rejected("path escapes the project"), "path escapes the project"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(ErrorText, VariantNumbersFollowTheFixedOrder) {
  // The numbers are positions in the variant. Inserting or moving an alternative shifts those
  // after it and fails here, at the first position, 0, or at a later one such as 13.
  EXPECT_EQ(Error::io(IoError::from_errno(EACCES), "x").value().index(), 0u);
  EXPECT_EQ(Error(Error::Rejected{"r"}).value().index(), 13u);
  EXPECT_EQ(Error(NotApproved{}).kind(), Error::Kind::NotApproved);
  // Kind is checked as a plain number too, so reordering the enumeration fails even where its
  // names still compile.
  EXPECT_EQ(static_cast<int>(Error::Kind::NotApproved), 11);
}

TEST(ErrorText, PathThatIsNotUtf8IsShownLossily) {
  // The literal is split before the b because a hex escape takes in as many hex digits as follow:
  // \xFFb would be read as one escape. The lone byte FF can't occur in UTF-8 and comes out as EF
  // BF BD, the replacement character U+FFFD.
  const auto e = Error::io(IoError::from_errno(EACCES), std::string("/tmp/a\xFF"
                                                                    "b"));
  EXPECT_EQ(e.message(),
            "/tmp/a\xEF\xBF\xBD"
            "b: Permission denied (os error 13)");
}

TEST(IssueCodes, TextsInOrder) {
  // Listed in the enumeration's own order, since the loop below uses the position as the code's
  // value. A new code needs its text at the same position here.
  const char* expected[] = {"invalid_json",
                            "missing_field",
                            "invalid_field",
                            "invalid_name",
                            "invalid_version",
                            "build_metadata",
                            "too_long",
                            "invalid_unity",
                            "invalid_range",
                            "upm_dependency_not_exact",
                            "invalid_kpm_type",
                            "template_type_mismatch",
                            "sdk_without_tolmek_version",
                            "min_kpm_too_new",
                            "mpm_dependencies",
                            "registry_field",
                            "not_a_zip",
                            "absolute_path",
                            "parent_segment",
                            "symlink",
                            "entry_too_large",
                            "nested_archive",
                            "name_collision",
                            "missing_meta",
                            "no_root_manifest",
                            "manifest_mismatch",
                            "missing_packages",
                            "version_key_mismatch",
                            "missing_zip_sha256"};
  // Stops the build when a code is added or dropped without changing this list, and keeps the loop
  // inside the array.
  static_assert(std::size(expected) == issue_code_count);
  for (std::size_t i = 0; i < issue_code_count; ++i) {
    // The cast relies on codes numbered from 0 without gaps; the printed index tells which one
    // failed.
    EXPECT_EQ(as_str(static_cast<IssueCode>(i)), expected[i]) << i;
  }
  EXPECT_EQ(as_str(TrustLevel::official), "official");
  EXPECT_EQ(as_str(TrustLevel::verified), "verified");
  EXPECT_EQ(as_str(TrustLevel::community), "community");
  // The text has a hyphen where the enumerator has an underscore, so it can't be derived from the
  // name.
  EXPECT_EQ(as_str(TrustLevel::third_party), "third-party");
}

TEST(IssueText, WithAndWithoutField) {
  Issues issues;
  issues.push(IssueCode::invalid_field, "author.name", "`author.name` is required");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].field, "author.name");
  EXPECT_EQ(issues[0].text(), "invalid_field (author.name): `author.name` is required");
  // Without a field the parentheses go as well, and the colon follows the code directly.
  EXPECT_EQ((Issue{"bad", std::nullopt, IssueCode::not_a_zip}).text(), "not_a_zip: bad");
}

TEST(FindRemoteReason, Matches) {
  struct Case {
    const char* json;
    bool expected;
  };
  // The string must sit under code, reason or error, at some depth of objects and arrays. Keys
  // match by exact case, so Reason fails, while the value is compared without case but also
  // without trimming, so a trailing blank fails. A bare string, alone or in an array, has no key
  // and does not count.
  for (const Case& c : {
           Case{R"({"errors":[{"extensions":{"code":"ACCOUNT_NOT_REGISTERED"}}]})", true},
           Case{R"({"reason":"account_not_registered"})", true},
           Case{R"({"error":"Account_Not_Registered"})", true},
           Case{R"([1, null, {"a":[{"code":"account_not_registered"}]}])", true},
           Case{R"({"reason":{"error":"account_not_registered"}})", true},
           Case{R"({"Reason":"account_not_registered"})", false},
           Case{R"({"reason":"account_not_registered "})", false},
           Case{R"({"message":"account_not_registered"})", false},
           Case{R"(["account_not_registered"])", false},
           Case{R"("account_not_registered")", false},
           Case{R"({"code":1,"reason":null})", false},
       }) {
    auto value = records::parse(c.json);
    // Stops before the dereference below if a row is not valid JSON, and names the row.
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(find_remote_reason(*value), c.expected) << c.json;
  }
}

TEST(FindRemoteReason, DeepNestingDoesNotExhaustTheStack) {
  // Built by hand: the reader would stop at its nesting limit.
  records::Value root = records::Array{};
  // Points at the innermost array. Each array gets a single element and is not appended to after
  // the pointer has moved into it, so no reallocation can leave the pointer dangling.
  records::Value* at = &root;
  for (int i = 0; i < 200000; ++i) {
    at->as_array().emplace_back(records::Array{});
    at = &at->as_array()[0];
  }
  records::Object found;
  found.set("code", records::Value("account_not_registered"));
  // The match lies beneath 200000 arrays, so a search that used a stack frame for each level would
  // run out of stack before reaching it.
  at->as_array().emplace_back(std::move(found));
  EXPECT_TRUE(find_remote_reason(root));
  // Taken apart from the top, so no destructor recurses through every level.
  while (root.is_array() && !root.as_array().empty()) {
    // The child is moved out before root is overwritten; assigning root from its own element would
    // destroy the source during the move. Each round then frees one array holding an emptied
    // element. The loop ends when root becomes the innermost object, which is no array.
    records::Value child = std::move(root.as_array()[0]);
    root = std::move(child);
  }
}

}  // namespace
