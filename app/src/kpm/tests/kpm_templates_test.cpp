// The template commands: saving with its checks, renaming with the folder's
// files, capturing a Unity project, deleting without following links,
// exporting and importing, and the templates view with the template packages
// the listings offer; on a real home folder and loopback listings.
#include <algorithm>
#include <functional>
#include <latch>
#include <map>
#include <random>
#include <string>
#include <thread>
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

// Runs the template commands on a home folder on disk and checks both their answers and what is
// left in the folders. Tests put templates in place by writing definition files directly, then go
// through the commands, with a manual clock so that time stamps are exact. Several tests start
// saves on separate threads at the same moment and then check that no id was given out twice and
// no stored template was lost. The view tests add a loopback server whose listings offer template
// packages beside the stored definitions.
struct KpmTemplates : KpmFixture {
  runtime::ManualClock clock;  // 2023-11-14T22:13:20Z
  // Only names the folder; nothing is created here, and the view test relies on starting without
  // it.
  fs::path templates = kpm_home / "templates";

  static TemplateDefinition definition(std::string id, std::string base = "com.tolmek.template.avatar") {
    TemplateDefinition d;
    d.kpm_template = 1;
    d.id = std::move(id);
    d.base = std::move(base);
    // An old stamp, so a save that kept the caller's time instead of the clock's would be noticed.
    d.updated_at = "2001-01-01T00:00:00Z";
    return d;
  }
  // Writes the definition directly, without the checks of a save. The members are raw JSON pasted
  // after a comma, so they must not be empty or start with a comma of their own.
  fs::path store(const std::string& id, const std::string& members = R"("base":"com.b.base")") const {
    write_file(templates / id / "template.kpmtemplate", R"({"kpmTemplate":1,"id":")" + id + R"(",)" + members + "}");
    return templates / id;
  }
  // Without an original this is a new template. With the definition's own id it is an edit in
  // place, and with another id it is a rename.
  std::expected<boundary::kpm::TemplateEntry, std::string> save(TemplateDefinition d,
                                                                std::optional<std::string> original = std::nullopt) {
    return kpm::save_template(std::move(d), original, clock);
  }
};

TEST_F(KpmTemplates, SaveChecksComeFirst) {
  store("com.me.taken");
  // Only one of the two ranges is wrong, so the error has to pick out the right package.
  auto bad_range = definition("com.me.new");
  bad_range.kpm_dependencies.insert_or_assign("com.x.ok", "^1.0.0");
  bad_range.kpm_dependencies.insert_or_assign("com.x.bad", "one point oh");
  struct Case {
    TemplateDefinition definition;
    std::optional<std::string> original;
    std::string error;
  };
  // A taken id is refused for a new save and for a rename alike, even though com.me.other is not
  // stored. A base of spaces and tabs counts as none. In the last case the new id is fine and the
  // original one is refused.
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
  // A refused save must not leave a folder behind, since that would make the id count as taken
  // from then on.
  EXPECT_FALSE(fs::exists(templates / "com.me.new"));
  // A file where the folder would go counts as taken too.
  write_file(templates / "com.me.file", "x");
  EXPECT_EQ(save(definition("com.me.file")).error(), "a template com.me.file already exists");
}

TEST_F(KpmTemplates, AnEditMovesTheFolderWithItsFiles) {
  store("com.me.old");
  // A file that is not part of the definition shows whether the whole folder moves or only the
  // definition is written anew.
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
  // The clock stands at 21.5 seconds by now; the half second is cut off, not rounded up to 22.
  EXPECT_EQ(again->definition->updated_at, "2023-11-14T22:13:21Z");

  // Onto a taken id: nothing moves.
  store("com.me.third");
  // The refusal has to come before the move, or the kit file would already have left com.me.new.
  EXPECT_EQ(save(definition("com.me.third"), "com.me.new").error(), "a template com.me.third already exists");
  EXPECT_TRUE(fs::exists(templates / "com.me.new" / "Assets" / "kit.unitypackage"));
}

// Saves started together, as two windows or a double click send them.
std::vector<std::expected<boundary::kpm::TemplateEntry, std::string>> at_once(
    const std::vector<std::function<std::expected<boundary::kpm::TemplateEntry, std::string>()>>& saves) {
  // Each slot starts as an error, so a save that never ran cannot count as a success.
  std::vector<std::expected<boundary::kpm::TemplateEntry, std::string>> out(saves.size(), std::unexpected("not run"));
  // The count equals the number of threads: none gets past the latch until the last one has
  // arrived, which makes the saves overlap as far as possible.
  std::latch start(static_cast<std::ptrdiff_t>(saves.size()));
  std::vector<std::thread> threads;
  threads.reserve(saves.size());
  for (std::size_t i = 0; i < saves.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, as they are joined before the return.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element and the vector is not resized, so no lock is
      // needed.
      out[i] = saves[i]();
    });
  }
  // The join has to come before the return, because the threads still refer to the locals here,
  // and it also makes their results visible to this thread.
  for (auto& t : threads) t.join();
  return out;
}

std::size_t succeeded(const std::vector<std::expected<boundary::kpm::TemplateEntry, std::string>>& results) {
  return static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }));
}

// Of saves that want one new id, exactly one wins and the others are refused
// as taken; what is stored is the winner's definition.
TEST_F(KpmTemplates, SavesOfOneNewIdAtOnceLetOneWin) {
  // Each round uses an id not seen before, which gives the race a fresh chance to go wrong.
  for (int round = 0; round < 25; ++round) {
    const std::string id = fmt::format("com.me.race{}", round);
    std::vector<std::function<std::expected<boundary::kpm::TemplateEntry, std::string>()>> saves;
    for (int n = 0; n < 4; ++n) {
      auto d = definition(id);
      // The display name tells the writers apart, as their definitions are otherwise equal.
      d.display_name = fmt::format("writer {}", n);
      // The definition is copied into the closure, since the local one ends with this pass of the
      // loop.
      saves.emplace_back([this, d] { return save(d); });
    }
    const auto results = at_once(saves);
    ASSERT_EQ(succeeded(results), 1u) << id;
    for (const auto& r : results) {
      if (!r) {
        EXPECT_EQ(r.error(), "a template " + id + " already exists");
      }
    }
    const auto winner = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
    // Reading the file shows whether a refused writer overwrote it after the winner was done.
    const auto stored = kpm_core::templates::load_definition(templates / id);
    ASSERT_TRUE(stored) << id;
    // The answer given to the winner and the stored file must agree.
    EXPECT_EQ(stored->display_name, (*winner)->definition->display_name);
  }
}

// A rename onto an id that a new save wants at the same moment: one of the
// two wins, and the renamed template, files and definition, is never lost.
TEST_F(KpmTemplates, ARenameAndANewSaveOfOneIdNeverLoseTheRenamedTemplate) {
  for (int round = 0; round < 25; ++round) {
    const std::string from = fmt::format("com.me.src{}", round);
    const std::string to = fmt::format("com.me.dst{}", round);
    // The stored name is the one the rename also carries, so the template can be recognised
    // whichever save wins.
    store(from, R"("base":"com.b.base","displayName":"Moved")");
    write_file(templates / from / "Assets" / "kit.unitypackage", "kit");
    auto renamed = definition(to);
    renamed.display_name = "Moved";
    auto fresh = definition(to);
    fresh.display_name = "Fresh";
    // The order matters below: the first result is the rename, the second the new save.
    const auto results =
        at_once({[this, renamed, from] { return save(renamed, from); }, [this, fresh] { return save(fresh); }});
    ASSERT_EQ(succeeded(results), 1u) << to;
    const bool moved = results[0].has_value();
    EXPECT_EQ((moved ? results[1] : results[0]).error(), "a template " + to + " already exists");
    // If the rename won, the template is under the new id; if it lost, it must still be whole
    // under the old one.
    const fs::path kept = templates / (moved ? to : from);
    EXPECT_EQ(read_file(kept / "Assets" / "kit.unitypackage"), "kit") << to;
    const auto definition_kept = kpm_core::templates::load_definition(kept);
    ASSERT_TRUE(definition_kept) << to;
    EXPECT_EQ(definition_kept->display_name, "Moved");
    if (!moved) {
      const auto other = kpm_core::templates::load_definition(templates / to);
      ASSERT_TRUE(other) << to;
      EXPECT_EQ(other->display_name, "Fresh");
      // The new save's folder must not have picked up files from the rename that lost.
      EXPECT_FALSE(fs::exists(templates / to / "Assets"));
    }
  }
}

// Random batches of new saves, renames and edits over three ids, each batch
// started at once: every stored template is still there exactly once, each
// folder holds the definition of its own id, a new save is refused only as
// taken, and no id is won by more saves than it had room for.
TEST_F(KpmTemplates, RandomBatchesOfSavesAndRenamesKeepEveryTemplateOnce) {
  const std::vector<std::string> ids = {"com.me.a", "com.me.b", "com.me.c"};
  // The fixed seed repeats the same batches from run to run, so a failing batch number can be
  // looked at again. How the threads interleave still varies.
  std::mt19937 random(20261225);
  // Gives an index from 0 to n - 1. The argument must be at least 1, because n - 1 would wrap
  // around at zero.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  enum class Kind { fresh, rename, edit };
  struct Op {
    Kind kind;
    std::string id;
    std::string from;  // for a rename
  };
  for (int batch = 0; batch < 60; ++batch) {
    SCOPED_TRACE(batch);
    // Batches start from nothing, so the counts below belong to this batch alone.
    fs::remove_all(templates);
    std::map<std::string, std::string> markers;  // id stored before -> its marker
    for (const auto& id : ids) {
      // Each id is left unstored about half the time, so renames and edits may also name a
      // template that does not exist.
      if (pick(2) == 0) continue;
      store(id, R"("base":"com.b.base")");
      markers[id] = fmt::format("{}-{}", id, batch);
      // The marker is a separate file that no save writes, so it can only reach another folder by
      // being moved there. That makes it the identity of the stored template.
      write_file(templates / id / "marker", markers[id]);
    }
    std::vector<Op> ops;
    // Two to five saves in a batch; with three ids they often meet on the same one.
    const std::size_t count = 2 + pick(4);
    for (std::size_t k = 0; k < count; ++k) {
      // The cast relies on the enumerators having the values 0, 1 and 2.
      const Kind kind = static_cast<Kind>(pick(3));
      std::string id = ids[pick(ids.size())];
      std::string from;
      if (kind == Kind::rename) {
        // A rename onto its own id would be an edit, so the source is drawn again until it
        // differs.
        do from = ids[pick(ids.size())];
        while (from == id);
      }
      ops.push_back({kind, std::move(id), std::move(from)});
    }
    std::vector<std::function<std::expected<boundary::kpm::TemplateEntry, std::string>()>> saves;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      auto d = definition(ops[k].id);
      d.display_name = fmt::format("op {}", k);
      // Left empty for a new save, which is what sets it apart from the other two kinds.
      std::optional<std::string> original;
      if (ops[k].kind == Kind::rename) original = ops[k].from;
      if (ops[k].kind == Kind::edit) original = ops[k].id;
      saves.emplace_back([this, d, original] { return save(d, original); });
    }
    const auto results = at_once(saves);

    std::map<std::string, int> found;  // marker -> folders holding it
    // With the error code, a templates folder that does not exist gives an empty walk instead of
    // an exception. That happens when nothing was stored and no save made one.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(templates, ec)) {
      const std::string name = entry.path().filename().string();
      // Counted before the definition is looked at, so a marker in a folder without a definition
      // is found too.
      if (fs::exists(entry.path() / "marker")) ++found[read_file(entry.path() / "marker")];
      if (!fs::exists(entry.path() / "template.kpmtemplate")) continue;
      const auto stored = kpm_core::templates::load_definition(entry.path());
      ASSERT_TRUE(stored) << name;
      EXPECT_EQ(stored->id, name);
    }
    // Zero would mean a lost template and two a copied one. A marker that was not found reads as
    // zero, because the map adds the missing entry.
    for (const auto& [id, marker] : markers) EXPECT_EQ(found[marker], 1) << marker;
    std::map<std::string, int> won, left;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const Op& op = ops[k];
      // Only new saves have their error text checked. A rename or an edit can also fail because
      // its original is not there, or was moved away by another save in the batch.
      if (op.kind == Kind::fresh && !results[k]) {
        EXPECT_EQ(results[k].error(), "a template " + op.id + " already exists");
      }
      // An edit takes no new place, so only new saves and renames count as winning the id.
      if (op.kind != Kind::edit && results[k]) ++won[op.id];
      if (op.kind == Kind::rename && results[k]) ++left[op.from];
    }
    // An id has room for one save if it was free at the start, plus one for each rename that left
    // it. If com.me.a was stored and one rename moved it away, the limit is 0 + 1 = 1.
    for (const auto& id : ids) EXPECT_LE(won[id], (markers.contains(id) ? 0 : 1) + left[id]) << id;
  }
}

TEST_F(KpmTemplates, CapturingAProjectSavesANewTemplate) {
  test_support::UnityProject project;
  project.editor_version("2022.3.22f1").kpm_manifest(R"({"dependencies":{"com.x.tool":{"version":"^1.2.0"}}})");
  // The display name is two spaces and the base is not given, to show what becomes of blank and
  // missing values.
  auto captured = kpm::template_from_project(project.path(), "com.me.captured", "  ", "About it", std::nullopt, clock);
  ASSERT_TRUE(captured) << captured.error();
  const TemplateDefinition& d = *captured->definition;
  EXPECT_EQ(d.base, kpm::default_template_base);
  // A blank name is stored as no name at all.
  EXPECT_EQ(d.display_name, std::nullopt);
  EXPECT_EQ(d.description, "About it");
  // The dependency range is taken over from the project's manifest as it was written.
  EXPECT_EQ(d.kpm_dependencies, (records::OrderedMap<std::string>{{"com.x.tool", "^1.2.0"}}));
  // Only the first two numbers of 2022.3.22f1 are kept.
  EXPECT_EQ(d.unity, "2022.3");
  EXPECT_TRUE(fs::is_regular_file(templates / "com.me.captured" / "template.kpmtemplate"));

  // A missing base and a blank one both give the default. Another text is kept exactly, with the
  // spaces around it.
  const std::pair<std::optional<std::string>, std::string> bases[] = {
      {std::nullopt, std::string(kpm::default_template_base)},
      {" ", std::string(kpm::default_template_base)},
      {" com.b.kept ", " com.b.kept "}};
  int n = 0;
  for (const auto& [base, want] : bases) {
    // The counter gives each pass its own id, because a capture onto an existing template is
    // refused.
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
  // A delete that went through this link would empty the folder outside.
  fs::create_directory_symlink(outside, folder / "Assets");
  ASSERT_TRUE(kpm::delete_template("com.me.linked"));
  // symlink_status does not follow links, so a link left in the folder's place would be seen as
  // well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");

  // A definition that does not read is still deleted.
  write_file(templates / "com.me.broken" / "template.kpmtemplate", "{not json");
  EXPECT_TRUE(kpm::delete_template("com.me.broken"));
  // The first three are refused for the form of the id, the last because no definition is stored
  // under it.
  const std::pair<const char*, const char*> refused[] = {
      {"a/b", "`a/b` is not a template id"},
      {"a\\b", "`a\\b` is not a template id"},
      {".hidden", "`.hidden` is not a template id"},
      {"com.me.none", "there is no template com.me.none"},
  };
  fs::create_directories(templates / "com.me.none");  // a folder without a definition is no template
  for (const auto& [id, text] : refused) {
    EXPECT_EQ(kpm::delete_template(id).error(), text) << id;
    // Ids with a separator are tried on the export too, which must refuse them in the same words.
    if (std::string_view(id).find_first_of("/\\") != std::string_view::npos) {
      EXPECT_EQ(kpm::export_stored_template(id, env.root()).error(), text) << id;
    }
  }
}

TEST_F(KpmTemplates, ExportedAndImportedDefinitionsKeepTheirKeys) {
  // One key the definition does not know and one empty list, to see which of them comes through
  // the export and import.
  store("com.me.kit", R"("base":"com.b.base","displayName":"Kit","futureKey":[1,2],"repositories":[])");
  const fs::path out = env.root() / "out";
  fs::create_directories(out);
  auto exported = kpm::export_stored_template("com.me.kit", out);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(*exported, (out / "com.me.kit.kpmtemplate").string());
  // The import then has to create the template again from the exported file alone.
  EXPECT_TRUE(kpm::delete_template("com.me.kit"));

  auto imported = kpm::import_result(*exported);
  ASSERT_TRUE(imported) << imported.error();
  // The known members come out in a fixed order, with displayName before base although it was
  // stored after it. The unknown key is kept at the end and the empty list is dropped.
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
  // Only Official is set apart; Verified gets no preference, so Beta comes last. The names alpha
  // and ALPHA are equal in lower case and keep the order they came in.
  EXPECT_EQ(order, (std::vector<std::string>{"Kilo", "zulu", "alpha", "ALPHA", "Beta"}));
}

struct KpmTemplatesView : KpmTemplates {
  test_support::HttpServer server;
  KpmTemplatesView() { set_registry(server.url("/reg")); }

  // The JSON is made when the route is set, so later additions to the builder are not served.
  void serve(const std::string& path, const ListingBuilder& listing) {
    server.route("GET", path, [json = listing.json()](const HttpRequest&) { return HttpResponse::json(json); });
  }
  // The display name goes into the JSON without escaping, so it must not contain quotes or
  // backslashes.
  static void offer(ListingBuilder& b, const std::string& name, const std::string& display, const std::string& kind) {
    b.version(name, "1.0.0", "https://cdn.example/" + name + ".zip", "zip",
              fmt::format(R"({{"displayName":"{}","kpmType":"{}"}})", display, kind));
  }
  // A refresh asks the repositories again; without one the view works from cached listings. A
  // failure is recorded and an empty view returned, so the test goes on to its own checks.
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
  // No route is set for this address, so fetching it cannot give a listing.
  const std::string never = server.url("/never/kpm.json");

  // No templates folder yet: nothing stored, no error.
  auto first = view(true);
  EXPECT_TRUE(first.definitions.empty());
  std::vector<std::string> names;
  names.reserve(first.packages.size());
  for (const auto& p : first.packages) names.push_back(p.name);
  // The library is left out, though its display name would sort first. The others follow their
  // display names in lower case: alpha, then Beta.
  EXPECT_EQ(names, (std::vector<std::string>{"com.t.alpha", "com.t.beta"}));
  EXPECT_TRUE(first.warnings.empty()) << first.warnings[0];

  store("com.me.b");
  // Valid JSON but not an object, so it cannot be read as a definition.
  write_file(templates / "com.me.a" / "template.kpmtemplate", "[]");
  write_config(fmt::format(R"({{"repositories":[{{"url":"{}"}},{{"url":"{}"}}]}})", server.url("/o/kpm.json"), never));
  auto cached = view(false);
  // The unreadable template is still shown, with an error in place of its definition, and the list
  // goes by id although com.me.b was stored first.
  ASSERT_EQ(cached.definitions.size(), 2u);
  EXPECT_EQ(cached.definitions[0].id, "com.me.a");
  EXPECT_EQ(cached.definitions[0].definition, std::nullopt);
  EXPECT_TRUE(cached.definitions[0].error.has_value());
  EXPECT_EQ(cached.definitions[1].id, "com.me.b");
  EXPECT_EQ(cached.definitions[1].path, (templates / "com.me.b").string());
  // Served from the cache: the notices of that are left out, the others stay.
  const std::string o = server.url("/o/kpm.json");
  // Both repositories were added after the only refresh so far, so neither has a cached listing
  // and each gives one warning.
  EXPECT_EQ(cached.warnings,
            (std::vector<std::string>{o + ": unavailable: " + o + ": offline and no cached listing",
                                      never + ": unavailable: " + never + ": offline and no cached listing"}));
  // The refresh can fetch the served repository, which leaves only the one without a route.
  EXPECT_EQ(view(true).warnings.size(), 1u);
}

}  // namespace
