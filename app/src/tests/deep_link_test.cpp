// Links of the launcher's scheme: how each is classified, what the router
// does with it, and the scheme's registration for the user.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_state_fixture.hpp"
#include "auth/sign_in_link.hpp"
#include "calls/call_links.hpp"
#include "core/shell_events.hpp"
#include "kpm/links.hpp"
#include "kpm/parts.hpp"
#include "links/routes.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "setup.hpp"
#include "shell/headless_shell.hpp"
#include "steamvr/launch_link.hpp"
#include "test-support/files.hpp"
#include "test-support/planted_fifo.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace links = orvane::links;
namespace kl = orvane::kpm::links;

net::url::Url url_of(std::string_view text) {
  auto u = net::url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : net::url::Url{};
}

// The launcher's route table over a state whose events go to `events`
// (nowhere unless given): a sign-in link's task starts on this runtime.
struct Routes {
  explicit Routes(std::shared_ptr<orvane::core::EventSink> events = std::make_shared<test_state::QuietEvents>())
      : state(orvane::make_app_state(std::move(events), rt)) {}
  runtime::Runtime rt{1};
  std::shared_ptr<orvane::AppState> state;
  std::shared_ptr<orvane::calls::PendingCallLink> call_link = std::make_shared<orvane::calls::PendingCallLink>();
  const links::RouteTable table = orvane::link_routes(state, call_link);
};

// The route that takes the link and what its module reads from it, as one
// comparable text.
std::string describe(const links::RouteTable& routes, const net::url::Url& url) {
  const auto match = routes.match(url);
  if (!match) return "unmatched";
  if (match->name == "sign-in") {
    const auto callback = orvane::auth::parse_sign_in_link(url);
    const auto* link = callback ? std::get_if<orvane::auth::SignInLink>(&*callback) : nullptr;
    return link ? "auth " + link->code + " " + link->state : "auth-unreadable";
  }
  if (match->name == "kpm") return "kpm " + records::to_text(*kl::parse_link(url.host, url.path, url)).value_or("?");
  if (match->name == "launch") return "launch " + orvane::steamvr::parse_launch_link(url.text)->game;
  if (match->name == "call") return "call " + *orvane::calls::parse_call_link(url);
  return match->name;
}

TEST(DeepLinkRoutes, FirstMatchingRuleDecides) {
  const std::pair<const char*, const char*> cases[] = {
      {"k-launcher://auth?code=c1&state=s1", "auth c1 s1"},
      {"k-launcher:auth?code=c&state=s", "auth c s"},
      {"k-launcher://other/path-with-auth?state=s&code=c&x=1", "auth c s"},
      {"k-launcher://auth?code=a%2Bb&code=second&state=s+t", "auth second s t"},
      {"k-launcher://auth?code=c", "auth-unreadable"},
      {"k-launcher://auth?code=&state=s", "auth-unreadable"},
      {"k-launcher://auth", "auth-unreadable"},
      {"k-launcher://call/123456", "call 123456"},
      {"k-launcher:call/123456/", "call 123456"},
      {"k-launcher://call//42//", "call 42"},
      {"k-launcher://x/call/7", "call 7"},
      {"k-launcher://call/12a4", "unmatched"},
      {"k-launcher://call/123456789012345678901", "unmatched"},
      {"k-launcher://call/12345678901234567890", "call 12345678901234567890"},
      {"k-launcher://nothing", "unmatched"},
      {"other://auth?code=c&state=s", "unmatched"},
      // The scheme matches in any case, as the link parser reads it.
      {"K-Launcher://auth?code=c&state=s", "auth c s"},
      {"K-LAUNCHER://launch/tolmek", "launch tolmek"},
      {"k-launcherx://launch/tolmek", "unmatched"},
      {"k-launcher://launch/game-1/?mode=vr", "launch game-1"},
      {"k-launcher://kpm/auth?code=c&state=s",
       R"(kpm {"kind":"invalid","reason":"this launcher does not know that KPM link"})"},
  };
  const Routes routes;
  for (const auto& [text, want] : cases) EXPECT_EQ(describe(routes.table, url_of(text)), want) << text;
}

TEST(KpmLinks, ParsedInTheOrderOfTheChecks) {
  const std::string unknown = R"({"kind":"invalid","reason":"this launcher does not know that KPM link"})";
  auto invalid = [](std::string_view reason) {
    return R"({"kind":"invalid","reason":")" + std::string(reason) + R"("})";
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + std::string("H") + std::to_string(i);
  const std::pair<std::string, std::string> cases[] = {
      {"k-launcher://kpm/addRepo/?url=https://r.example/index.json",
       R"({"kind":"addRepo","url":"https://r.example/index.json","headerNames":[]})"},
      {"k-launcher:kpm/addRepo/?url=https://r.example", unknown},
      {"k-launcher://other/addRepo", "none"},
      {"k-launcher:other/x", "none"},
      {"k-launcher://KPM/install?name=com.a.b", "none"},
      {"k-launcher://kpm/Install?name=com.a.b", unknown},
      {"k-launcher:kpm/install?name=+com.a.b+&name=com.other.x&version=%5E1.2&repo=http://h/",
       R"({"kind":"install","name":"com.a.b","version":"^1.2","repo":"http://h/"})"},
      {"k-launcher://kpm/install?name=com.a.b&version=",
       R"({"kind":"install","name":"com.a.b","version":null,"repo":null})"},
      {"k-launcher://kpm/install?name=+", invalid("the link names no package")},
      {"k-launcher://kpm/install?name=Com.A", invalid("the link's package name is not valid")},
      {"k-launcher://kpm/install?name=com.a.b&version=not+a+range",
       invalid("the link's version is not a version or range")},
      {"k-launcher://kpm/install?name=com.a.b&repo=ftp://h/x", invalid("the link's repository is not an http(s) URL")},
      {"k-launcher://kpm/addRepo?url=++", invalid("the link names no repository")},
      {"k-launcher://kpm/addRepo?url=ftp://h/x", invalid("the repository is not an http(s) URL")},
      {"k-launcher://kpm/addRepo?url=https://h&headerNames=+X-Key+,,Auth+",
       R"({"kind":"addRepo","url":"https://h","headerNames":["X-Key","Auth"]})"},
      {"k-launcher://kpm/addRepo?url=https://h&headerNames=" + seventeen,
       invalid("the link asks for too many headers")},
      {"k-launcher://kpm/addRepo?url=https://h&headerNames=" + std::string(65, 'a'),
       invalid("a header name in the link is not valid")},
      {"k-launcher://kpm/addRepo?url=https://h&headerNames=a:b", invalid("a header name in the link is not valid")},
      {"k-launcher://kpm/addRepo?url=https://h&headerNames=a%20b", invalid("a header name in the link is not valid")},
  };
  for (const auto& [text, want] : cases) {
    const auto u = url_of(text);
    const auto link = kl::parse_link(u.host, u.path, u);
    EXPECT_EQ(link ? records::to_text(*link).value_or("?") : "none", want) << text;
  }
}

struct Router : ::testing::Test {
  test_support::TempEnv env;
  logging::LogCapture logs;
  shell::HeadlessShell app{shell::build_app_context({})};
  Routes table{std::make_shared<orvane::core::ShellEvents>(app)};
  const links::RouteTable& routes = table.table;
  std::vector<std::pair<std::string, std::string>> emitted;

  Router() {
    app.set_emit_observer([this](const std::string& e, const std::string& p) {
      if (e == "call-link" || e == "kpm-deep-link") emitted.emplace_back(e, p);
    });
  }
  std::string all_log_text() const {
    std::string out;
    for (const auto& e : logs.events()) {
      out += e.message;
      for (const auto& [k, v] : e.fields) out.append(" ").append(k).append("=").append(v);
      out += "\n";
    }
    return out;
  }
};

TEST_F(Router, LogsKeysButNeverQueryValues) {
  links::route_deep_link(
      app, routes, R"(["k-launcher://auth?code=SECRETCODE&state=SECRETSTATE","k-launcher://nothing","mailto:x"])");
  const auto received = logs.find("received deep link");
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].field("scheme"), "k-launcher");
  EXPECT_EQ(received[0].field("host"), "auth");
  EXPECT_EQ(received[0].field("keys"), R"(["code", "state"])");
  EXPECT_EQ(received[2].field("host"), std::nullopt);
  EXPECT_EQ(logs.find("deep link did not match a known route").size(), 2u);
  const std::string text = all_log_text();
  EXPECT_EQ(text.find("SECRETCODE"), std::string::npos);
  EXPECT_EQ(text.find("SECRETSTATE"), std::string::npos);
  // The callback's task has had its say before the next count.
  for (int i = 0; i < 5000 && logs.find("dropping auth callback: no sign-in is in progress").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  // A payload that is not a list of URLs is dropped without a word.
  const auto before = logs.events().size();
  links::route_deep_link(app, routes, R"({"url":"k-launcher://call/1"})");
  links::route_deep_link(app, routes, "not json");
  EXPECT_EQ(logs.events().size(), before);
}

TEST_F(Router, UnreadableSignInIsAnErrorThenFails) {
  links::route_deep_link(app, routes, R"(["k-launcher://auth?code=only"])");
  const auto failed = logs.find("auth deep link carried no readable sign-in; failing the attempt");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, logging::Level::error);
  EXPECT_EQ(failed[0].field("keys"), R"(["code"])");
}

TEST_F(Router, CallAndPackageLinksWaitForThePage) {
  ASSERT_TRUE(app.hide_window("main"));
  links::route_deep_link(app, routes, R"(["k-launcher://call/111","k-launcher:call/222/"])");
  app.pump();
  EXPECT_TRUE(app.is_window_visible("main"));
  EXPECT_EQ(logs.find("call deep link").size(), 2u);
  EXPECT_EQ(table.call_link->take(), "222");
  EXPECT_EQ(table.call_link->take(), std::nullopt);

  links::route_deep_link(
      app, routes, R"(["k-launcher://kpm/install?name=com.a.b&repo=https://r.example/x","k-launcher://kpm/nope"])");
  const auto install = logs.find("kpm install link");
  ASSERT_EQ(install.size(), 1u);
  EXPECT_EQ(install[0].field("version"), "false");
  EXPECT_EQ(install[0].field("repo"), "true");
  EXPECT_EQ(logs.find("unusable kpm deep link").size(), 1u);
  EXPECT_EQ(all_log_text().find("r.example"), std::string::npos);
  auto pending = table.state->part<orvane::kpm::KpmParts>().pending_link->take();
  ASSERT_TRUE(pending);
  EXPECT_TRUE(std::holds_alternative<kl::InvalidLink>(*pending));
  EXPECT_EQ(table.state->part<orvane::kpm::KpmParts>().pending_link->take(), std::nullopt);

  std::vector<std::pair<std::string, std::string>> want = {
      {"call-link", R"("111")"},
      {"call-link", R"("222")"},
      {"kpm-deep-link", R"({"kind":"install","name":"com.a.b","version":null,"repo":"https://r.example/x"})"},
      {"kpm-deep-link", R"({"kind":"invalid","reason":"this launcher does not know that KPM link"})"},
  };
  EXPECT_EQ(emitted, want);
}

TEST_F(Router, SchemeIsRegisteredOnce) {
  EXPECT_EQ(app.is_scheme_registered("k-launcher"), false);
  links::register_scheme(app);
  EXPECT_EQ(logs.find("registered deep-link scheme").size(), 1u);
  EXPECT_EQ(app.is_scheme_registered("k-launcher"), true);
  links::register_scheme(app);
  EXPECT_EQ(logs.find("deep-link scheme already registered").size(), 1u);
  EXPECT_EQ(logs.find("registered deep-link scheme").size(), 1u);

  // An entry that starts another program, or a default handler taken over by
  // another program, is registered anew.
  const auto entry = env.home() / ".local/share/applications/com.orvane.launcher.desktop";
  std::ofstream(entry) << "[Desktop Entry]\nExec=/elsewhere/orvane %u\nMimeType=x-scheme-handler/k-launcher;\n";
  EXPECT_EQ(app.is_scheme_registered("k-launcher"), false);
  links::register_scheme(app);
  EXPECT_EQ(app.is_scheme_registered("k-launcher"), true);
  std::ofstream(env.home() / ".config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/k-launcher=other.desktop\n";
  EXPECT_EQ(app.is_scheme_registered("k-launcher"), false);
  EXPECT_FALSE(app.is_scheme_registered("bad scheme"));
}

namespace fs = std::filesystem;

// The user's other handlers stay: registering rewrites our line only, and a
// list that cannot be read is left as it is, with a word in the log.
TEST_F(Router, RegisteringKeepsTheUsersOtherHandlers) {
  const auto list = env.home() / ".config/mimeapps.list";
  const std::string theirs =
      "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\n"
      "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/k-launcher=old.desktop\n[Other]\nk=v\n";
  test_support::write_file(list, theirs);
  links::register_scheme(app);
  EXPECT_EQ(test_support::read_file(list),
            "[Added Associations]\ntext/plain=gedit.desktop;\n[Default Applications]\n"
            "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/k-launcher=com.orvane.launcher.desktop\n"
            "[Other]\nk=v\n");

  fs::remove(list);
  const test_support::PlantedFifo fifo(list);
  ASSERT_TRUE(fifo.finishes_within([&] { links::register_scheme(app); }));
  EXPECT_TRUE(fs::is_fifo(list));
  const auto failed = logs.find("failed to register deep-link scheme");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("error"), "could not read " + list.string() + ": Invalid argument; left it as it is");
}

}  // namespace
