/*
 * Pins how JSON turns into the request records and the exact text given for each refusal. Input
 * takes one of three routes: through an already parsed value (the `read` helper), straight from
 * JSON text, or from an argument parsed with its repeated keys kept. The route matters because a
 * repeated key can only be refused while both copies are still visible. Most records are tried in
 * both an object form and an array form. The last two tests cover plain string checks: approval
 * keys and the development registry override.
 */
#include "boundary/kpm_request_records.hpp"

#include <gtest/gtest.h>

namespace {

namespace kpm = boundary::kpm;

// Goes through a parsed value, and flattens a failure to its message so that tests can compare
// plain strings. Callers pass well-formed JSON, since the cases are about the record and not the
// syntax.
template <class T>
std::expected<T, std::string> read(std::string_view json) {
  auto value = records::parse(json);
  EXPECT_TRUE(value.has_value()) << json;
  auto r = records::from_value<T>(*value);
  if (!r) return std::unexpected(r.error().message());
  return *r;
}

// The `kind` key picks the operation wherever it stands in the object, and keys the operation does
// not know, such as `other` or a `name` on `resolve`, are ignored. Optional values left out take
// their defaults, in the array form too: `["add","x"]` equals an add with no range, no repository
// and both flags false.
TEST(ChangeOp, Reads) {
  const std::pair<const char*, kpm::ChangeOp> cases[] = {
      {R"({"kind":"upgrade"})", kpm::Upgrade{}},
      {R"({"kind":"upgrade","name":null})", kpm::Upgrade{}},
      {R"({"kind":"upgrade","name":"com.x"})", kpm::Upgrade{"com.x"}},
      {R"({"name":"x","kind":"remove"})", kpm::Remove{"x"}},
      {R"({"kind":"add","name":"x"})", kpm::Add{"x", std::nullopt, false, std::nullopt, false}},
      {R"({"repository":"https://r","alongsideMck":true,"name":"x","range":"^1.2","prerelease":true,"kind":"add","other":[1]})",
       kpm::Add{"x", "^1.2", true, "https://r", true}},
      {R"({"kind":"resolve","name":"x"})", kpm::Resolve{}},
      {R"({"kind":"repair"})", kpm::Repair{}},
      // The array form: the word, then the operation's values in order.
      {R"(["add","x",null,true,"https://r",false])", kpm::Add{"x", std::nullopt, true, "https://r", false}},
      {R"(["add","x"])", kpm::Add{"x", std::nullopt, false, std::nullopt, false}},
      {R"(["remove","x"])", kpm::Remove{"x"}},
      {R"(["upgrade"])", kpm::Upgrade{}},
      {R"(["resolve"])", kpm::Resolve{}},
  };
  for (const auto& [json, op] : cases) {
    auto got = read<kpm::ChangeOp>(json);
    // Stops the test here on a refusal, because the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << json << ": " << got.error();
    EXPECT_EQ(*got, op) << json;
  }
}

// Kinds match by exact case. A flag may be absent, which reads as false, but not null, while the
// name of an upgrade may be either. In the array form the word is taken off before counting, so
// `["add"]` is reported as length 0 of 5, and `[]` has no word at all and is reported as a missing
// `kind`.
TEST(ChangeOp, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"Add","name":"x"})",
       "unknown variant `Add`, expected one of `add`, `remove`, `upgrade`, `resolve`, `repair`"},
      {R"({"kind":"install","name":"x"})",
       "unknown variant `install`, expected one of `add`, `remove`, `upgrade`, `resolve`, `repair`"},
      {R"({"kind":"add","name":"x","prerelease":null})", "invalid type: null, expected a boolean"},
      {R"({"kind":"add","name":"x","alongsideMck":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"x"})", "missing field `kind`"},
      {R"({"kind":"add"})", "missing field `name`"},
      {R"({"kind":"remove"})", "missing field `name`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"("add")", "invalid type: string \"add\", expected internally tagged enum ChangeOp"},
      {R"(null)", "invalid type: null, expected internally tagged enum ChangeOp"},
      {R"(["add"])", "invalid length 0, expected struct variant ChangeOp::Add with 5 elements"},
      {R"([])", "missing field `kind`"},
  };
  for (const auto& [json, text] : cases) {
    auto got = read<kpm::ChangeOp>(json);
    ASSERT_FALSE(got.has_value()) << json;
    EXPECT_EQ(got.error(), text) << json;
  }
  // In JSON text the tag given twice is a repeated key.
  auto twice = records::from_text<kpm::ChangeOp>(R"({"kind":"add","name":"x","kind":"add"})");
  ASSERT_FALSE(twice.has_value());
  // Compares `reason()` and not `message()`, since a message from JSON text also carries the line
  // and column.
  EXPECT_EQ(twice.error().reason(), "duplicate field `kind`");
}

TEST(KpmRequests, CreateRequest) {
  auto plain = read<kpm::CreateRequest>(R"({"template":"com.x.base","parentDir":"/p","name":"Game"})");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(*plain, (kpm::CreateRequest{"com.x.base", "/p", "Game", std::nullopt, {}}));
  // Four elements are enough, as the approvals at the end default to an empty list. The fourth
  // must be present even when it is null: the three-element case below is refused with "invalid
  // length 3".
  EXPECT_EQ(*read<kpm::CreateRequest>(R"(["t","/p","G",null])"),
            (kpm::CreateRequest{"t", "/p", "G", std::nullopt, {}}));
  EXPECT_EQ(*read<kpm::CreateRequest>(R"(["t","/p","G","2022.3.22f1",["repo:https://r"]])"),
            (kpm::CreateRequest{"t", "/p", "G", "2022.3.22f1", {"repo:https://r"}}));

  // An absent `approve` reads as an empty list, but an explicit null is refused. A sixth array
  // element is refused too, whereas an unknown object key would not be.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"template":"t","parentDir":"/p","name":"G","approve":null})", "invalid type: null, expected a sequence"},
      {R"({"template":"t","name":"G"})", "missing field `parentDir`"},
      {R"(["t","/p","G"])", "invalid length 3, expected struct CreateRequest with 5 elements"},
      {R"(["t","/p","G",null,[],1])", "invalid length 6, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct CreateRequest"},
  };
  for (const auto& [json, text] : bad) EXPECT_EQ(read<kpm::CreateRequest>(json).error(), text) << json;
}

// The command layer hands these records the argument with its repeats kept;
// both refuse a key given twice where other arguments take the later value.
TEST(KpmRequests, ChangeOpAndCreateRequestRefuseARepeatedKeyInAnArgument) {
  // The ordinary parse used by `read` would leave one value per key, so the duplicates below could
  // not be seen. This one keeps both copies for the record to judge.
  const auto argument = [](std::string_view json) { return records::parse_keeping_repeats(json).value(); };
  const std::pair<const char*, const char*> cases[] = {
      {R"({"template":"t","parentDir":"/p","name":"A","name":"B"})", "duplicate field `name`"},
      {R"({"template":"t","parentDir":"/p","name":"A","approve":[],"approve":["x"]})", "duplicate field `approve`"},
  };
  for (const auto& [json, text] : cases) {
    const auto got = records::from_argument<kpm::CreateRequest>(argument(json));
    ASSERT_FALSE(got) << json;
    EXPECT_EQ(got.error().reason(), text) << json;
  }
  // A key counts as given even when its value is null, so null followed by "x" is still a
  // duplicate. A repeated `kind` is refused as such, and neither `remove` nor `add` wins.
  const std::pair<const char*, const char*> ops[] = {
      {R"({"kind":"add","name":"x","name":"y"})", "duplicate field `name`"},
      {R"({"kind":"remove","kind":"add","name":"x"})", "duplicate field `kind`"},
      {R"({"kind":"upgrade","name":null,"name":"x"})", "duplicate field `name`"},
  };
  for (const auto& [json, text] : ops) {
    const auto got = records::from_argument<kpm::ChangeOp>(argument(json));
    ASSERT_FALSE(got) << json;
    EXPECT_EQ(got.error().reason(), text) << json;
  }
  // A record that says nothing still takes the later value there.
  EXPECT_EQ(records::from_argument<kpm::PrefsUpdate>(argument(R"({"prerelease":true,"prerelease":false})")).value(),
            (kpm::PrefsUpdate{std::nullopt, false, std::nullopt, std::nullopt}));
}

TEST(KpmRequests, PrefsUpdateAndTool) {
  EXPECT_EQ(*read<kpm::PrefsUpdate>("{}"), kpm::PrefsUpdate{});
  // Null reads the same as an absent key. The blank URL is stored untouched: treating blanks as no
  // override is the job of `check_dev_registry_url`, not of reading the record.
  EXPECT_EQ(*read<kpm::PrefsUpdate>(R"({"prerelease":null,"devRegistryUrl":"  "})"),
            (kpm::PrefsUpdate{std::nullopt, std::nullopt, std::nullopt, "  "}));
  EXPECT_EQ(*read<kpm::PrefsUpdate>(R"(["/x",true,null,null])"),
            (kpm::PrefsUpdate{"/x", true, std::nullopt, std::nullopt}));
  // The array form needs all four places even though each may be null, unlike `CreateRequest`,
  // whose last element may be left out.
  EXPECT_EQ(read<kpm::PrefsUpdate>(R"(["/x",true,null])").error(),
            "invalid length 3, expected struct PrefsUpdate with 4 elements");
  EXPECT_EQ(read<kpm::PrefsUpdate>(R"({"setupComplete":"yes"})").error(),
            "invalid type: string \"yes\", expected a boolean");

  EXPECT_EQ(*read<boundary::Tool>(R"("unity-hub")"), boundary::Tool::UnityHub);
  // A variant without data may also be written as an object with one key whose value is null.
  EXPECT_EQ(*read<boundary::Tool>(R"({"unity-hub":null})"), boundary::Tool::UnityHub);
  EXPECT_EQ(read<boundary::Tool>(R"("Unity-Hub")").error(), "unknown variant `Unity-Hub`, expected `unity-hub`");
  EXPECT_EQ(read<boundary::Tool>(R"("git")").error(), "unknown variant `git`, expected `unity-hub`");

  // An unset location is written as null and the key is kept.
  EXPECT_EQ(records::to_text(boundary::ToolStatus{false, std::nullopt, "https://unity.com/download"}).value(),
            R"({"installed":false,"location":null,"download_url":"https://unity.com/download"})");
  EXPECT_EQ(records::to_text(boundary::ToolStatus{true, "/opt/Unity Hub/Unity Hub.exe", "https://u"}).value(),
            R"({"installed":true,"location":"/opt/Unity Hub/Unity Hub.exe","download_url":"https://u"})");
}

TEST(KpmRequests, Approvals) {
  using Kind = kpm::Approval::Kind;
  // Only the prefix is cut off. The rest is kept whole, including its own colon after `https`.
  EXPECT_EQ(*kpm::parse_approval("repo:https://r.example/index.json"),
            (kpm::Approval{Kind::Repository, "https://r.example/index.json"}));
  EXPECT_EQ(*kpm::parse_approval("publisher:acme"), (kpm::Approval{Kind::Publisher, "acme"}));
  // The prefix alone decides: an empty rest names the empty repository or publisher.
  for (const auto& [key, kind] : {std::pair{"repo:", Kind::Repository}, std::pair{"publisher:", Kind::Publisher}}) {
    const auto parsed = kpm::parse_approval(key);
    ASSERT_TRUE(parsed) << key;
    EXPECT_EQ(*parsed, (kpm::Approval{kind, ""})) << key;
  }
  // The colon is part of the prefix and case counts, so `repo`, `publisher-x` and `Repo:x` are all
  // refused. The message quotes the input as given, even when it is empty.
  for (const char* bad : {"acme", "repo", "Repo:x", "publisher", "publisher-x", ""}) {
    EXPECT_EQ(kpm::parse_approval(bad).error(), "`" + std::string(bad) + "` is not an approval") << bad;
  }
}

TEST(KpmRequests, DevRegistryOverride) {
  // The result has two layers: the outer one says whether the text was acceptable, the inner one
  // whether there is an override. Blank text succeeds with no override.
  EXPECT_EQ(*kpm::check_dev_registry_url("   "), std::nullopt);
  EXPECT_EQ(*kpm::check_dev_registry_url(""), std::nullopt);
  for (const char* ok : {"https://registry.example", " https://r.example:8443/api ", "http://localhost:3000",
                         "http://127.0.0.1/", "http://[::1]:8080/x", "HTTPS://R.EXAMPLE", "http://LOCALHOST"}) {
    auto got = kpm::check_dev_registry_url(ok);
    ASSERT_TRUE(got.has_value()) << ok;
    EXPECT_EQ(**got, std::string(ok).substr(
                         std::string(ok).find_first_not_of(' '),
                         std::string(ok).find_last_not_of(' ') - std::string(ok).find_first_not_of(' ') + 1));
  }
  for (const char* bad :
       {"http://registry.example", "ftp://localhost", "localhost:3000", "https://", "http://localhost.evil.example",
        "http://127.0.0.2", "file:///etc/passwd", "https://h:99999", "http://localhost:x"}) {
    EXPECT_EQ(kpm::check_dev_registry_url(bad).error(),
              "the registry override must be https, or plain http on this machine (localhost)")
        << bad;
  }
}

}  // namespace
