/*
 * Pins down the JSON that the accelerator records read and write, and the helpers that compute
 * their values. Reading tests go through read_ok and read_error, which parse a text and then
 * decode it, so the exact error wording is part of what is checked. Writing tests compare whole
 * texts or fragments, which fixes key names, key order and the choice between null and a left-out
 * key. The remaining tests cover link keys, the eviction floor, metrics parsing, signer names and
 * installer file names.
 */
#include "boundary/accelerator_records.hpp"

#include <gtest/gtest.h>

namespace {

namespace acc = boundary::accelerator;

// Returns the decoding error of text that must be valid JSON but must not fit T. An unexpected
// success marks the test as failed and gives an empty string.
template <class T>
std::string read_error(std::string_view json) {
  auto value = records::parse(json);
  EXPECT_TRUE(value.has_value()) << json;
  auto r = records::from_value<T>(*value);
  EXPECT_FALSE(r.has_value()) << json;
  return r ? std::string() : r.error().message();
}

// The counterpart for text that must fit; on failure it records the error and returns a default T,
// so the test goes on.
template <class T>
T read_ok(std::string_view json) {
  auto value = records::parse(json);
  EXPECT_TRUE(value.has_value()) << json;
  auto r = records::from_value<T>(*value);
  // The streamed operands run only when the check fails, so error() is not touched on a good
  // result.
  EXPECT_TRUE(r.has_value()) << json << ": " << r.error().message();
  return r ? *r : T{};
}

TEST(AcceleratorPrefs, DefaultsWriteExactlyTheThreeSwitches) {
  const auto prefs = read_ok<acc::AcceleratorPrefs>("{}");
  EXPECT_EQ(prefs, acc::AcceleratorPrefs{});
  EXPECT_FALSE(prefs.enabled);
  EXPECT_FALSE(prefs.per_project_namespaces);
  // The one switch that is on by default, so an empty object must not read as all false.
  EXPECT_TRUE(prefs.import_result_caching);
  // The unset optional members are left out of the text, not written as null.
  EXPECT_EQ(records::to_text(prefs).value(),
            R"({"enabled":false,"perProjectNamespaces":false,"importResultCaching":true})");
  // A record can also be read from an array, by position; an empty array leaves every member at
  // its default.
  EXPECT_EQ(read_ok<acc::AcceleratorPrefs>("[]"), acc::AcceleratorPrefs{});
  EXPECT_EQ(read_ok<acc::AcceleratorPrefs>("[true]").enabled, true);
}

// Sets every optional member, and links zeta before alpha on purpose, so that insertion order and
// sorted order give different texts. Only alpha carries previous settings, whose last member stays
// empty and so must not be written.
acc::AcceleratorPrefs full_prefs() {
  acc::AcceleratorPrefs p;
  p.enabled = true;
  p.install_dir = "/opt/accel";
  p.storage_dir = "/srv/cache";
  p.endpoint = "192.168.1.20:10080";
  p.terms_accepted = acc::TermsAcceptance{
      "2026-03-11T09:30:00Z", "1.5.137", {std::string(acc::terms_url), std::string(acc::teams_terms_url)}};
  p.admin_username = "admin";
  p.linked.insert_or_assign("/p/zeta", acc::LinkedProject{"127.0.0.1:10080", "zeta", std::nullopt});
  p.linked.insert_or_assign(
      "/p/alpha", acc::LinkedProject{"127.0.0.1:10080", "alpha", acc::PreviousSettings{0, "", "", std::nullopt}});
  return p;
}

// The same preferences have two written forms: to_text follows the codec's table and the insertion
// order of `linked`, while stored_value sorts the keys at every level.
TEST(AcceleratorPrefs, StatusFormKeepsTableAndInsertionOrderStoredFormSorts) {
  const auto p = full_prefs();
  EXPECT_EQ(
      records::to_text(p).value(),
      R"({"enabled":true,"perProjectNamespaces":false,"importResultCaching":true,"installDir":"/opt/accel",)"
      R"("storageDir":"/srv/cache","endpoint":"192.168.1.20:10080","termsAccepted":{"at":"2026-03-11T09:30:00Z",)"
      R"("version":"1.5.137","terms":["https://unity.com/legal/terms-of-service","https://unity.com/legal/terms-of-service/teams"]},)"
      R"("adminUsername":"admin","linked":{"/p/zeta":{"endpoint":"127.0.0.1:10080","namespacePrefix":"zeta"},)"
      R"("/p/alpha":{"endpoint":"127.0.0.1:10080","namespacePrefix":"alpha","previous":{"mode":0,"endpoint":"","namespacePrefix":""}}}})");

  // Going through a generic value is what sorts the keys: "adminUsername" now comes before
  // "enabled", and alpha before zeta.
  auto stored = acc::stored_value(p);
  ASSERT_TRUE(stored.has_value());
  records::Writer w;
  w.value(*stored);
  const std::string text = w.text();
  EXPECT_EQ(
      text,
      R"({"adminUsername":"admin","enabled":true,"endpoint":"192.168.1.20:10080","importResultCaching":true,)"
      R"("installDir":"/opt/accel","linked":{"/p/alpha":{"endpoint":"127.0.0.1:10080","namespacePrefix":"alpha",)"
      R"("previous":{"endpoint":"","mode":0,"namespacePrefix":""}},"/p/zeta":{"endpoint":"127.0.0.1:10080","namespacePrefix":"zeta"}},)"
      R"("perProjectNamespaces":false,"storageDir":"/srv/cache","termsAccepted":{"at":"2026-03-11T09:30:00Z",)"
      R"("terms":["https://unity.com/legal/terms-of-service","https://unity.com/legal/terms-of-service/teams"],"version":"1.5.137"}})");

  // The sorted order becomes the order after the next read.
  auto back = records::from_text<acc::AcceleratorPrefs>(text);
  // Fatal, since `back` is dereferenced below.
  ASSERT_TRUE(back.has_value()) << back.error().message();
  auto expected = p;
  // Rebuilt with alpha first, which is the order in the stored text that `back` was read from.
  expected.linked.clear();
  expected.linked.insert_or_assign("/p/alpha", *p.linked.find("/p/alpha"));
  expected.linked.insert_or_assign("/p/zeta", *p.linked.find("/p/zeta"));
  EXPECT_EQ(*back, expected);
}

TEST(AcceleratorPrefs, LinkedIsInsertionOrdered) {
  auto p = full_prefs();
  p.linked.insert_or_assign("/p/mid", acc::LinkedProject{"e", "mid", std::nullopt});
  // Replacing the value of an existing key keeps its place, so zeta stays first instead of moving
  // behind mid.
  p.linked.insert_or_assign("/p/zeta", acc::LinkedProject{"e2", "zeta2", std::nullopt});  // relink in place
  p.linked.erase("/p/alpha");
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.linked) keys.push_back(k);
  // From zeta, alpha, mid, the erase takes out the middle one and the others keep their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"/p/zeta", "/p/mid"}));
  EXPECT_EQ(p.linked.find("/p/zeta")->namespace_prefix, "zeta2");

  // Trailing slashes go, so a folder typed with or without them has one key.
  EXPECT_EQ(acc::linked_key("/home/me/proj//"), "/home/me/proj");
  // Doubled slashes, "." and "x/.." are resolved in the text alone; none of these folders has to
  // exist.
  EXPECT_EQ(acc::linked_key("/home/me//x/../proj/."), "/home/me/proj");
  // The root is the exception that keeps its slash, as without it the key would be empty.
  EXPECT_EQ(acc::linked_key("/"), "/");
  // A backslash is part of a Linux name: two distinct folders keep distinct keys.
  EXPECT_EQ(acc::linked_key(R"(/home/me/a\b)"), R"(/home/me/a\b)");
  EXPECT_NE(acc::linked_key(R"(/home/me/a\b)"), acc::linked_key("/home/me/a/b"));
  // Letter case is kept here, since two Linux folders may differ in case alone.
  EXPECT_EQ(acc::linked_key("/home/Me/Proj"), "/home/Me/Proj");
}

TEST(AcceleratorPrefs, ReadingRules) {
  // null reads as absent for the optional members, and is refused for the switches and `linked`.
  auto p = read_ok<acc::AcceleratorPrefs>(
      R"({"endpoint":null,"installDir":null,"storageDir":null,"termsAccepted":null,"adminUsername":null})");
  EXPECT_EQ(p, acc::AcceleratorPrefs{});

  // Each row breaks one rule and names the exact message. Members with a default may be left out
  // but not be null, nested records name their missing field, and short arrays report the length
  // they had. For the u32 `mode`, -1 and 4294967296 (one past the largest value) are of the right
  // type but out of range, while 1.5 is of the wrong type.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"importResultCaching":null})", "invalid type: null, expected a boolean"},
      {R"({"linked":null})", "invalid type: null, expected a map"},
      {R"({"linked":[]})", "invalid type: sequence, expected a map"},
      {R"({"linked":{"/p":{"endpoint":"e"}}})", "missing field `namespacePrefix`"},
      {R"({"linked":{"/p":["e"]}})", "invalid length 1, expected struct LinkedProject with 3 elements"},
      {R"({"termsAccepted":{"at":"x","version":"1"}})", "missing field `terms`"},
      {R"({"termsAccepted":["x","1"]})", "invalid length 2, expected struct TermsAcceptance with 3 elements"},
      {R"({"linked":{"/p":{"endpoint":"e","namespacePrefix":"n","previous":{"mode":-1,"endpoint":"","namespacePrefix":""}}}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"linked":{"/p":{"endpoint":"e","namespacePrefix":"n","previous":{"mode":1.5,"endpoint":"","namespacePrefix":""}}}})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"linked":{"/p":{"endpoint":"e","namespacePrefix":"n","previous":{"mode":4294967296,"endpoint":"","namespacePrefix":""}}}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"linked":{"/p":{"endpoint":"e","namespacePrefix":"n","previous":[1,"e"]}}})",
       "invalid length 2, expected struct PreviousSettings with 4 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct AcceleratorPrefs"},
  };
  for (const auto& [json, text] : bad) EXPECT_EQ(read_error<acc::AcceleratorPrefs>(json), text) << json;

  // Array forms of the nested records: optional tails may be left off.
  auto q = read_ok<acc::AcceleratorPrefs>(
      R"({"linked":{"/p":["e","n"],"/q":["e","n",[4294967295,"old","pre"]],"/r":["e","n",null]}})");
  // Two elements are enough for a linked project, as its third member is optional.
  EXPECT_FALSE(q.linked.find("/p")->previous);
  // 4294967295 is the largest u32 and must pass, next to the refused 4294967296 above. The
  // three-element array leaves off the fourth, optional member.
  EXPECT_EQ(q.linked.find("/q")->previous, (acc::PreviousSettings{4294967295u, "old", "pre", std::nullopt}));
  // A record read from an array is still written as an object, and its empty optional member is
  // left out.
  EXPECT_EQ(
      records::to_text(*q.linked.find("/q")).value(),
      R"({"endpoint":"e","namespacePrefix":"n","previous":{"mode":4294967295,"endpoint":"old","namespacePrefix":"pre"}})");
}

TEST(AcceleratorRequests, InstallRequest) {
  // Only `mode` is required. The texts default to empty, and usage statistics default to on.
  const auto r = read_ok<acc::InstallRequest>(R"({"mode":"unattended"})");
  EXPECT_EQ(r.mode, "unattended");
  EXPECT_FALSE(r.storage_dir);
  EXPECT_FALSE(r.install_dir);
  EXPECT_EQ(r.admin_username, "");
  EXPECT_EQ(r.admin_password, "");
  EXPECT_TRUE(r.usage_statistics);

  // The same request by position: null stands for the install folder that is not given, and the
  // JSON escape decodes to one backslash.
  const auto a = read_ok<acc::InstallRequest>(R"(["unattended","D:\\cache",null,"admin","pw",false])");
  EXPECT_EQ(a.storage_dir, "D:\\cache");
  EXPECT_FALSE(a.usage_statistics);
  // Three elements will do, because the members after the two folders have defaults.
  EXPECT_EQ(read_ok<acc::InstallRequest>(R"(["interactive",null,null])").mode, "interactive");

  EXPECT_EQ(read_error<acc::InstallRequest>(R"({"storageDir":null})"), "missing field `mode`");
  // Two are too few: in an array the install folder needs its place, even as null, though an
  // object may leave it out.
  EXPECT_EQ(read_error<acc::InstallRequest>(R"(["unattended",null])"),
            "invalid length 2, expected struct InstallRequest with 6 elements");
  // Having a default does not make a member nullable: it may be absent, but null is refused.
  EXPECT_EQ(read_error<acc::InstallRequest>(R"({"mode":"x","usageStatistics":null})"),
            "invalid type: null, expected a boolean");

  // The dashboard password never reaches a log line.
  const std::string shown = records::debug(a);
  // Looks for the password together with its closing quote, while the next check proves that the
  // other members are still shown, so an empty debug text would not pass.
  EXPECT_EQ(shown.find("pw\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("adminUsername: \"admin\""), std::string::npos) << shown;
}

TEST(AcceleratorRequests, PrefsUpdateAndClearRequest) {
  EXPECT_EQ(read_ok<acc::PrefsUpdate>("{}"), acc::PrefsUpdate{});
  // An empty text is a value of its own and must stay apart from an absent endpoint, which leaves
  // the member unset.
  EXPECT_EQ(read_ok<acc::PrefsUpdate>(R"({"endpoint":""})").endpoint, "");
  // null reads the same as a missing key, so neither sets `enabled`.
  EXPECT_EQ(read_ok<acc::PrefsUpdate>(R"({"enabled":null,"storageDir":"/x"})"),
            (acc::PrefsUpdate{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/x", std::nullopt}));
  EXPECT_EQ(read_ok<acc::PrefsUpdate>(R"([true,null,false,null,null,null])"),
            (acc::PrefsUpdate{true, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt}));
  // The array form needs exactly six elements here: five are too few even when they are all null,
  // and the next check refuses seven.
  EXPECT_EQ(read_error<acc::PrefsUpdate>(R"([null,null,null,null,null])"),
            "invalid length 5, expected struct PrefsUpdate with 6 elements");
  EXPECT_EQ(read_error<acc::PrefsUpdate>(R"([null,null,null,null,null,null,null])"),
            "invalid length 7, expected fewer elements in array");

  const auto c = read_ok<acc::ClearRequest>(R"({"scope":"everything"})");
  EXPECT_EQ(c.scope, acc::ClearScope::Everything);
  EXPECT_FALSE(c.prefixes);
  // An array gives the scope first and the prefixes second.
  EXPECT_EQ(read_ok<acc::ClearRequest>(R"(["shaders",["a","b"]])").prefixes, (std::vector<std::string>{"a", "b"}));
  // A variant without data may also be written as an object with its name as the key and null as
  // the value.
  EXPECT_EQ(read_ok<acc::ClearRequest>(R"({"scope":{"metadata":null}})").scope, acc::ClearScope::Metadata);
  // The prefixes may be left off the end of the array as well.
  EXPECT_EQ(read_ok<acc::ClearRequest>(R"(["artifacts"])").scope, acc::ClearScope::Artifacts);
  EXPECT_EQ(read_error<acc::ClearRequest>(R"({"scope":"all"})"),
            "unknown variant `all`, expected one of `shaders`, `artifacts`, `metadata`, `everything`");
  // Variant names are matched by exact case, and the message lists the accepted ones in the order
  // of the enum.
  EXPECT_EQ(read_error<acc::ClearRequest>(R"({"scope":"Shaders"})"),
            "unknown variant `Shaders`, expected one of `shaders`, `artifacts`, `metadata`, `everything`");
  // The two empty forms fail differently: an array reports its length, an object the field it
  // lacks.
  EXPECT_EQ(read_error<acc::ClearRequest>(R"([])"), "invalid length 0, expected struct ClearRequest with 2 elements");
  EXPECT_EQ(read_error<acc::ClearRequest>(R"({})"), "missing field `scope`");
}

// Nothing installed, no remote address, no projects.
constexpr std::string_view bare_status =
    R"({"platform":"linux","canInstallHere":false,"release":{"version":"1.5.137","date":"2026-03-10",)"
    R"("url":"https://download.unity3d.com/v1.5.137+g4eddaf6a/linux/unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run",)"
    R"("fileName":"unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run",)"
    R"("downloadsPage":"https://docs.unity3d.com/Manual/accelerator-download.html",)"
    R"("docsUrl":"https://docs.unity3d.com/Manual/UnityAccelerator.html",)"
    R"("termsUrl":"https://unity.com/legal/terms-of-service","teamsTermsUrl":"https://unity.com/legal/terms-of-service/teams"},)"
    R"("prefs":{"enabled":false,"perProjectNamespaces":false,"importResultCaching":true},"termsAccepted":false,)"
    R"("installed":false,"executable":null,"installDir":null,"storageDir":null,"version":null,"service":null,)"
    R"("running":false,"endpoint":null,"local":true,"protobufPort":10080,"httpPort":80,"dashboardUrl":null,)"
    R"("metrics":null,"storage":null,"projects":[],"linkedCount":0,"adminUsername":null,"adminPasswordStored":false,)"
    R"("installerPath":null})";

TEST(AcceleratorStatus, NothingInstalled) {
  // A default status already carries the release, the preferences and the default ports. Unlike
  // the preferences, it writes its empty members as null, so the page finds every key.
  EXPECT_EQ(records::to_text(acc::AcceleratorStatus{}).value(), bare_status);
}

TEST(AcceleratorStatus, InstalledWithStorageAndProjects) {
  acc::AcceleratorStatus s;
  s.installed = true;
  s.executable = "/opt/accel/unity-accelerator";
  s.version = "1.5.137+g4eddaf6a";
  // Pending is used rather than a plain running state to show that `service` and `running` are
  // written independently.
  s.service = acc::AcceleratorService{"unity-accelerator", acc::ServiceState::Pending};
  s.running = true;
  s.endpoint = "127.0.0.1:10080";
  s.http_port = 8080;
  // Built from the port just set, so the address must show 8080 and not the default 80.
  s.dashboard_url = acc::dashboard_url(s.http_port);
  s.metrics = acc::AcceleratorMetrics{1, 2, 3, 4, 5, 6, 7};
  // The parts add up to the total: 10 cache, 5 log and 15 other bytes make 30.
  acc::StorageUsage usage{30, 3, 10, 5, 15, {acc::CacheDirUsage{"CacheDB", "/srv/cache/CacheDB", 10, 1}}, 0};
  // The volume holds 536870912000 bytes, or 500 GiB. 5 percent of that is 26843545600, more than
  // the minimum of 1073741824, so the percentage sets the floor expected below.
  s.storage = acc::make_storage(usage, acc::VolumeSpace{"/", 536870912000, 100}, acc::default_min_free_bytes,
                                acc::default_min_free_percent);
  s.projects.push_back(acc::AcceleratorProject{"/p/a", "a", "2022.3.22f1", true, true, true, "a", "127.0.0.1:10080",
                                               true, false, std::nullopt});
  // A project that could not be read stays in the list with its error, and its unknown members are
  // written as null.
  s.projects.push_back(acc::AcceleratorProject{"/p/b", "b", std::nullopt, false, false, false, std::nullopt,
                                               std::nullopt, std::nullopt, false, "not a Unity project"});
  // Counts the `linked` flags: the first project has it, the second does not.
  s.linked_count = acc::count_linked(s.projects);
  EXPECT_EQ(s.linked_count, 1u);
  const std::string text = records::to_text(s).value();
  // Searches for a fragment and prints both texts on failure, so each part of the long status can
  // be checked alone.
  const auto has = [&](std::string_view part) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  };
  has(R"("service":{"name":"unity-accelerator","state":"pending"},"running":true,"endpoint":"127.0.0.1:10080","local":true,"protobufPort":10080,"httpPort":8080,"dashboardUrl":"http://127.0.0.1:8080/dashboard",)");
  // Seven different numbers are used so that two swapped members would show up.
  has(R"("metrics":{"hits":1,"misses":2,"bytesIn":3,"bytesOut":4,"connects":5,"evictedFiles":6,"evictedBytes":7},)");
  has(R"("storage":{"totalBytes":30,"files":3,"cacheBytes":10,"logBytes":5,"otherBytes":15,)"
      R"("cacheDirs":[{"name":"CacheDB","path":"/srv/cache/CacheDB","bytes":10,"files":1}],"unreadable":0,)"
      R"("volume":{"mount":"/","totalBytes":536870912000,"freeBytes":100},"evictionFloorBytes":26843545600,)"
      R"("minFreeBytes":1073741824,"minFreePercent":5},)");
  has(R"("projects":[{"path":"/p/a","name":"a","unityVersion":"2022.3.22f1","supported":true,"linked":true,"managed":true,)"
      R"("namespacePrefix":"a","endpoint":"127.0.0.1:10080","importResultCaching":true,"openInUnity":false,"error":null},)"
      R"({"path":"/p/b","name":"b","unityVersion":null,"supported":false,"linked":false,"managed":false,)"
      R"("namespacePrefix":null,"endpoint":null,"importResultCaching":null,"openInUnity":false,"error":"not a Unity project"}],"linkedCount":1,)");

  // A cache folder whose path is not UTF-8 fails the whole write.
  s.storage->usage.cache_dirs[0].path = std::filesystem::path(std::string("/srv/\xff"));
  // The byte 0xFF never occurs in UTF-8, so the path has no JSON form. The write must return an
  // error rather than a text with the path altered or missing.
  auto failed = records::to_text(s);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "path contains invalid UTF-8 characters");
}

// The floor is the larger of the byte minimum and the given percentage of the volume.
TEST(AcceleratorStatus, EvictionFloor) {
  constexpr std::uint64_t gib = 1073741824;
  struct Case {
    std::uint64_t min_bytes, percent, total, floor;
  };
  // The product is formed before the division by 100: 7 percent of 999 is 6993 / 100, which gives
  // 69. A product too large for 64 bits stops at UINT64_MAX and is then divided, so 100 percent of
  // UINT64_MAX comes out as a hundredth of it and not as a wrapped number.
  const Case cases[] = {
      {gib, 5, 500 * gib, 26843545600},        // 5% of 500 GiB is 25 GiB
      {gib, 5, 10 * gib, gib},                 // the byte minimum is larger
      {0, 150, 1000, 1000},                    // above 100 counts as 100
      {0, 7, 999, 69},                         // rounds down
      {0, 100, UINT64_MAX, UINT64_MAX / 100},  // the product saturates
      {gib, 0, 500 * gib, gib},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acc::eviction_floor_bytes(c.min_bytes, c.percent, c.total), c.floor) << c.total << " " << c.percent;
  }
  // The minimums alone do not make a floor; without a volume it stays empty, and both keys are
  // written as null.
  const auto no_drive = acc::make_storage({}, std::nullopt, gib, 5);
  EXPECT_FALSE(no_drive.eviction_floor_bytes);
  EXPECT_NE(records::to_text(no_drive).value().find(R"("volume":null,"evictionFloorBytes":null,)"), std::string::npos);
}

TEST(AcceleratorStatus, MetricsText) {
  // Covers the awkward lines of a metrics page. Labels are ignored and samples of one name are
  // summed, even when a label holds a space or the line ends in a carriage return. Comments, blank
  // lines and names without a value are passed over, and the longer name ending in "_total" must
  // not count as misses.
  const std::string_view text =
      "# HELP uta_agent_protobuf_cache_hits Cache hits\n"
      "# TYPE uta_agent_protobuf_cache_hits counter\n"
      "uta_agent_protobuf_cache_hits{namespace=\"a b\"} 10\r\n"
      "uta_agent_protobuf_cache_hits{namespace=\"c\"} 5.9\n"
      "  uta_agent_protobuf_cache_misses 3  \n"
      "uta_agent_protobuf_cache_bytes_in 1e3\n"
      "uta_agent_protobuf_cache_bytes_out -4\n"
      "uta_agent_protobuf_connects NaN\n"
      "uta_agent_cache_files_evicted_unscheduled +Inf\n"
      "uta_agent_cache_bytes_evicted_unscheduled 2\n"
      "uta_agent_cache_bytes_evicted_unscheduled notanumber\n"
      "uta_agent_cache_bytes_evicted_unscheduled 1e400\n"
      "uta_agent_protobuf_cache_misses_total 99\n"
      "uta_agent_protobuf_cache_misses\n"
      "\n";
  const auto m = acc::parse_metrics(text);
  // The hits 10 and 5.9 give 15 with the fraction dropped, and 1e3 gives 1000. The negative value
  // and NaN count as 0. Infinity becomes UINT64_MAX, and so does the last sum, where 1e400 is too
  // large for a double; the text "notanumber" before it adds nothing.
  EXPECT_EQ(m, (acc::AcceleratorMetrics{15, 3, 1000, 0, 0, UINT64_MAX, UINT64_MAX}));
  EXPECT_EQ(acc::parse_metrics(""), acc::AcceleratorMetrics{});

  // The fifth number is the connects, and a counter that the answer lacks stays 0.
  EXPECT_EQ(acc::metrics_from_answer(200, "uta_agent_protobuf_connects 4\n"),
            (acc::AcceleratorMetrics{0, 0, 0, 0, 4, 0, 0}));
  // 299 is still a success code. The name is not one of the counters, yet it shows that the answer
  // is a metrics page, so the result is all zeros and not empty.
  EXPECT_EQ(acc::metrics_from_answer(299, "uta_agent_x 1"), acc::AcceleratorMetrics{});
  // The body is the one accepted above, so the status code alone causes the refusal.
  EXPECT_FALSE(acc::metrics_from_answer(404, "uta_agent_protobuf_connects 4\n"));
  // A success code is not enough either: a page without accelerator metrics gives no result,
  // rather than zeros that would look like a real reading.
  EXPECT_FALSE(acc::metrics_from_answer(200, "<html>dashboard</html>"));
}

TEST(AcceleratorResults, InstallOutcomes) {
  const std::string view(bare_status);
  // One row for each outcome, to fix its "status" word and the members beside it. Installed and
  // Finished carry a whole status view, which is the default one here and so must equal
  // bare_status.
  const std::pair<acc::AcceleratorInstallResult, std::string> cases[] = {
      {acc::Cancelled{}, R"({"status":"cancelled"})"},
      {acc::NotDownloaded{}, R"({"status":"notDownloaded"})"},
      {acc::Installed{}, R"({"status":"installed","view":)" + view + "}"},
      {acc::Finished{1603, {}}, R"({"status":"finished","exitCode":1603,"view":)" + view + "}"},
      {acc::Unsupported{"msiexec /i x"}, R"({"status":"unsupported","command":"msiexec /i x"})"},
      {acc::Unverified{"not signed"}, R"({"status":"unverified","reason":"not signed"})"},
  };
  for (const auto& [result, json] : cases) EXPECT_EQ(records::to_text(result).value(), json);
}

TEST(AcceleratorResults, OtherResultsAndProgress) {
  const std::string view(bare_status);
  // Fills some lists and leaves others empty: empty ones are written as [], and each error as a
  // pair of path and message, not as an object.
  acc::AcceleratorLinkResult link{{"/p/a"}, {}, {"/p/open"}, {acc::PathError{"/p/b", "permission denied"}}, {}};
  EXPECT_EQ(records::to_text(link).value(), R"({"linked":["/p/a"],"unlinked":[],"skipped":["/p/open"],)"
                                            R"("errors":[["/p/b","permission denied"]],"view":)" +
                                                view + "}");
  // Without namespaces, the output is the fixed sentence for a cleared cache, and the removed
  // folder is listed.
  acc::AcceleratorClearResult clear{{}, {"/srv/cache/CacheDB"}, std::string(acc::whole_cache_cleared), {}};
  EXPECT_EQ(
      records::to_text(clear).value(),
      R"({"namespaces":[],"deletedDirs":["/srv/cache/CacheDB"],"output":"The cache folders were removed and the service restarted.","view":)" +
          view + "}");

  // An unknown total is written as null, which keeps it apart from a total of 0.
  EXPECT_EQ(records::to_text(acc::AcceleratorProgress{4096, std::nullopt}).value(), R"({"done":4096,"total":null})");
  EXPECT_EQ(records::to_text(acc::AcceleratorProgress{4096, 8192}).value(), R"({"done":4096,"total":8192})");

  // verified_signature derives `unity` from the signer, so the expected true is computed and not
  // set by the test.
  acc::InstallerDownload download{"/tmp/x.exe", 12, acc::verified_signature("Unity Technologies")};
  EXPECT_EQ(
      records::to_text(download).value(),
      R"({"path":"/tmp/x.exe","bytes":12,"signature":{"state":"verified","signer":"Unity Technologies","reason":null,"unity":true}})");
  // The opposite case has a reason but no signer, and the missing one of the two is null in each
  // text.
  acc::InstallerSignature unsigned_file{acc::SignatureState::Unsigned, std::nullopt, "not signed", false};
  EXPECT_EQ(records::to_text(unsigned_file).value(),
            R"({"state":"unsigned","signer":null,"reason":"not signed","unity":false})");
  // Case does not matter and a suffix is allowed, but the full two words are needed.
  EXPECT_TRUE(acc::is_unity_signer("UNITY TECHNOLOGIES"));
  EXPECT_TRUE(acc::is_unity_signer("Unity Technologies ApS"));
  EXPECT_FALSE(acc::is_unity_signer("Unity Tech"));
  // The bytes C2 A0 are a no-break space, which looks like a space but must not match one.
  EXPECT_FALSE(acc::is_unity_signer("Unity\xC2\xA0Technologies"));
}

TEST(AcceleratorRelease, FileNameFromAddress) {
  // The name is the last part of the release address, with its plus sign kept.
  EXPECT_EQ(acc::offered_release().file_name, "unity-accelerator-v1.5.137+g4eddaf6a-linux-x64-installer.run");
  // An address that ends in a slash has no last part, so a fixed name is used.
  EXPECT_EQ(acc::installer_file_name("https://h.example/a/b/"), "unity-accelerator-installer");
  // The query is not cut off and stays in the name.
  EXPECT_EQ(acc::installer_file_name("https://h.example/a/x.exe?sig=1"), "x.exe?sig=1");
  EXPECT_EQ(acc::installer_file_name("https://h.example/"), "unity-accelerator-installer");
  // Text without a slash is taken whole.
  EXPECT_EQ(acc::installer_file_name("x.exe"), "x.exe");
}

}  // namespace
