// The template commands: saving with its checks, renaming with the folder's
// files, capturing a Unity project, deleting without following links,
// exporting and importing, and the templates view with the template packages
// the listings offer; on a real home folder and loopback listings.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm-core/template.hpp"
#include "kpm/commands/browse.hpp"
#include "kpm/commands/templates.hpp"
#include "kpm_fixture.hpp"
#include "runtime/clock.hpp"
#include "test-support/files.hpp"
#include "test-support/http_server.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace kpm = orvane::kpm;
using boundary::kpm::Origin;
using boundary::kpm::PackageListing;
using kpm_core::templates::TemplateDefinition;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::ListingBuilder;
using test_support::read_file;
using test_support::write_file;

struct KpmTemplates : KpmFixture {
  runtime::ManualClock clock;  // 2023-11-14T22:13:20Z
  fs::path templates = kpm_home / "templates";

  static TemplateDefinition definition(std::string id, std::string base = "com.tolmek.template.avatar") {
    TemplateDefinition d;
    d.kpm_template = 1;
    d.id = std::move(id);
    d.base = std::move(base);
    d.updated_at = "2001-01-01T00:00:00Z";
    return d;
  }
  fs::path store(const std::string& id, const std::string& members = R"("base":"com.b.base")") const {
    write_file(templates / id / "template.kpmtemplate", R"({"kpmTemplate":1,"id":")" + id + R"(",)" + members + "}");
    return templates / id;
  }
  std::expected<boundary::kpm::TemplateEntry, std::string> save(TemplateDefinition d,
                                                                std::optional<std::string> original = std::nullopt) {
    return kpm::save_template(std::move(d), original, clock);
  }
};

TEST_F(KpmTemplates, SaveChecksComeFirst) {
  store("com.me.taken");
  auto bad_range = definition("com.me.new");
  bad_range.kpm_dependencies.insert_or_assign("com.x.ok", "^1.0.0");
  bad_range.kpm_dependencies.insert_or_assign("com.x.bad", "one point oh");
  struct Case {
    TemplateDefinition definition;
    std::optional<std::string> original;
    std::string error;
  };
  const Case cases[] = {
      {definition("com.me.taken"), std::nullopt, "a template com.me.taken already exists"},
      {definition("com.me.taken"), "com.me.other", "a template com.me.taken already exists"},
      {definition("com.me.new", " \t "), std::nullopt, "a template needs a base"},
      {bad_range, std::nullopt, "`one point oh` for com.x.bad is not a semver range"},
      {definition("Com.Me"), std::nullopt,
       "`Com.Me` is not a valid template id (reverse-DNS, like com.example.my-setup)"},
      {definition("com.me.new"), "a/b", "`a/b` is not a template id"},
  };
  for (const auto& c : cases) {
    auto saved = save(c.definition, c.original);
    ASSERT_FALSE(saved) << c.error;
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(templates / "com.me.new"));
  // A file where the folder would go counts as taken too.
  write_file(templates / "com.me.file", "x");
  EXPECT_EQ(save(definition("com.me.file")).error(), "a template com.me.file already exists");
}

TEST_F(KpmTemplates, AnEditMovesTheFolderWithItsFiles) {
  store("com.me.old");
  write_file(templates / "com.me.old" / "Assets" / "kit.unitypackage", "kit");
  auto d = definition("com.me.new");
  d.display_name = "New";
  auto saved = save(d, "com.me.old");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(fs::exists(templates / "com.me.old"));
  EXPECT_EQ(read_file(templates / "com.me.new" / "Assets" / "kit.unitypackage"), "kit");
  EXPECT_EQ(saved->id, "com.me.new");
  EXPECT_EQ(saved->path, (templates / "com.me.new").string());
  EXPECT_EQ(saved->error, std::nullopt);
  // The page's time stamp is replaced by the save's, in UTC with whole seconds.
  clock.advance(std::chrono::milliseconds(1500));
  const auto reread = kpm_core::templates::load_definition(templates / "com.me.new");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->updated_at, "2023-11-14T22:13:20Z");
  EXPECT_EQ(reread->display_name, "New");

  // In place: rewritten, its time refreshed.
  auto again = save(*reread, "com.me.new");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->definition->updated_at, "2023-11-14T22:13:21Z");

  // Onto a taken id: nothing moves.
  store("com.me.third");
  EXPECT_EQ(save(definition("com.me.third"), "com.me.new").error(), "a template com.me.third already exists");
  EXPECT_TRUE(fs::exists(templates / "com.me.new" / "Assets" / "kit.unitypackage"));
}

TEST_F(KpmTemplates, CapturingAProjectSavesANewTemplate) {
  test_support::UnityProject project;
  project.editor_version("2022.3.22f1").kpm_manifest(R"({"dependencies":{"com.x.tool":{"version":"^1.2.0"}}})");
  auto captured = kpm::template_from_project(project.path(), "com.me.captured", "  ", "About it", std::nullopt, clock);
  ASSERT_TRUE(captured) << captured.error();
  const TemplateDefinition& d = *captured->definition;
  EXPECT_EQ(d.base, kpm::default_template_base);
  EXPECT_EQ(d.display_name, std::nullopt);
  EXPECT_EQ(d.description, "About it");
  EXPECT_EQ(d.kpm_dependencies, (records::OrderedMap<std::string>{{"com.x.tool", "^1.2.0"}}));
  EXPECT_EQ(d.unity, "2022.3");
  EXPECT_TRUE(fs::is_regular_file(templates / "com.me.captured" / "template.kpmtemplate"));

  const std::pair<std::optional<std::string>, std::string> bases[] = {
      {std::nullopt, std::string(kpm::default_template_base)},
      {" ", std::string(kpm::default_template_base)},
      {" com.b.kept ", " com.b.kept "}};
  int n = 0;
  for (const auto& [base, want] : bases) {
    auto got = kpm::template_from_project(project.path(), fmt::format("com.me.b{}", n++), std::nullopt, std::nullopt,
                                          base, clock);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->definition->base, want);
  }
  // Never over an existing template, and only from a Unity project.
  EXPECT_EQ(kpm::template_from_project(project.path(), "com.me.captured", {}, {}, {}, clock).error(),
            "a template com.me.captured already exists");
  EXPECT_FALSE(kpm::template_from_project(kpm_home, "com.me.x", {}, {}, {}, clock));
}

TEST_F(KpmTemplates, DeletingRemovesLinksWithoutFollowingThem) {
  const fs::path folder = store("com.me.linked");
  const fs::path outside = env.root() / "outside";
  write_file(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, folder / "Assets");
  ASSERT_TRUE(kpm::delete_template("com.me.linked"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");

  // A definition that does not read is still deleted.
  write_file(templates / "com.me.broken" / "template.kpmtemplate", "{not json");
  EXPECT_TRUE(kpm::delete_template("com.me.broken"));
  const std::pair<const char*, const char*> refused[] = {
      {"a/b", "`a/b` is not a template id"},
      {"a\\b", "`a\\b` is not a template id"},
      {".hidden", "`.hidden` is not a template id"},
      {"com.me.none", "there is no template com.me.none"},
  };
  fs::create_directories(templates / "com.me.none");  // a folder without a definition is no template
  for (const auto& [id, text] : refused) {
    EXPECT_EQ(kpm::delete_template(id).error(), text) << id;
    if (std::string_view(id).find_first_of("/\\") != std::string_view::npos) {
      EXPECT_EQ(kpm::export_stored_template(id, env.root()).error(), text) << id;
    }
  }
}

TEST_F(KpmTemplates, ExportedAndImportedDefinitionsKeepTheirKeys) {
  store("com.me.kit", R"("base":"com.b.base","displayName":"Kit","futureKey":[1,2],"repositories":[])");
  const fs::path out = env.root() / "out";
  fs::create_directories(out);
  auto exported = kpm::export_stored_template("com.me.kit", out);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, (out / "com.me.kit.kpmtemplate").string());
  EXPECT_TRUE(kpm::delete_template("com.me.kit"));

  auto imported = kpm::import_result(*exported);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(*imported,
            R"({"kpmTemplate":1,"id":"com.me.kit","displayName":"Kit","base":"com.b.base","futureKey":[1,2]})");
  EXPECT_TRUE(fs::is_regular_file(templates / "com.me.kit" / "template.kpmtemplate"));
  EXPECT_FALSE(kpm::export_stored_template("com.me.gone", out));
}

TEST(KpmTemplateSort, OfficialFirstThenByDisplayNameInLowerCase) {
  auto view = [](std::string name, Origin origin) {
    PackageListing v;
    v.display_name = std::move(name);
    v.origin = origin;
    return v;
  };
  std::vector<PackageListing> views = {view("Beta", Origin::Verified), view("zulu", Origin::Official),
                                       view("alpha", Origin::ThirdParty), view("ALPHA", Origin::Community),
                                       view("Kilo", Origin::Official)};
  kpm::sort_by_display_name(views, true);
  std::vector<std::string> order;
  order.reserve(views.size());
  for (const auto& v : views) order.push_back(v.display_name);
  EXPECT_EQ(order, (std::vector<std::string>{"Kilo", "zulu", "alpha", "ALPHA", "Beta"}));
}

struct KpmTemplatesView : KpmTemplates {
  test_support::HttpServer server;
  KpmTemplatesView() { set_registry(server.url("/reg")); }

  void serve(const std::string& path, const ListingBuilder& listing) {
    server.route("GET", path, [json = listing.json()](const HttpRequest&) { return HttpResponse::json(json); });
  }
  static void offer(ListingBuilder& b, const std::string& name, const std::string& display, const std::string& kind) {
    b.version(name, "1.0.0", "https://cdn.example/" + name + ".zip", "zip",
              fmt::format(R"({{"displayName":"{}","kpmType":"{}"}})", display, kind));
  }
  boundary::kpm::TemplatesView view(bool refresh) {
    auto got = run(kpm::templates_view(launcher(), refresh));
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(*got) : boundary::kpm::TemplatesView{};
  }
};

TEST_F(KpmTemplatesView, TemplatePackagesOnceAndStoredDefinitions) {
  ListingBuilder reg;
  offer(reg, "com.t.beta", "Beta", "template");
  offer(reg, "com.t.lib", "A library", "library");
  offer(reg, "com.t.alpha", "alpha", "template");
  serve("/reg/kpm.json", reg);
  ListingBuilder other;
  offer(other, "com.t.alpha", "alpha", "template");
  serve("/o/kpm.json", other);
  const std::string never = server.url("/never/kpm.json");

  // No templates folder yet: nothing stored, no error.
  auto first = view(true);
  EXPECT_TRUE(first.definitions.empty());
  std::vector<std::string> names;
  names.reserve(first.packages.size());
  for (const auto& p : first.packages) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"com.t.alpha", "com.t.beta"}));
  EXPECT_TRUE(first.warnings.empty()) << first.warnings[0];

  store("com.me.b");
  write_file(templates / "com.me.a" / "template.kpmtemplate", "[]");
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}},{{"url":"{}"}}]}})", server.url("/o/kpm.json"), never));
  auto cached = view(false);
  ASSERT_EQ(cached.definitions.size(), 2u);
  EXPECT_EQ(cached.definitions[0].id, "com.me.a");
  EXPECT_EQ(cached.definitions[0].definition, std::nullopt);
  EXPECT_TRUE(cached.definitions[0].error.has_value());
  EXPECT_EQ(cached.definitions[1].id, "com.me.b");
  EXPECT_EQ(cached.definitions[1].path, (templates / "com.me.b").string());
  // Served from the cache: the notices of that are left out, the others stay.
  const std::string o = server.url("/o/kpm.json");
  EXPECT_EQ(cached.warnings,
            (std::vector<std::string>{o + ": unavailable: " + o + ": offline and no cached listing",
                                      never + ": unavailable: " + never + ": offline and no cached listing"}));
  EXPECT_EQ(view(true).warnings.size(), 1u);
}

}  // namespace
