// The install, update and package roads of the back end against a real web
// server: Debian's nginx, started by the test on 127.0.0.1 with a CA the test
// made, serving the publisher's CDN objects and a package repository as
// static files, over HTTP/2 with TLS and over HTTP/1.1. The server's access
// log shows what the launcher asked for, and how.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app-test-support/invoke_ask.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/catalogue.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/folder_cdn.hpp"
#include "test-support/listing_builder.hpp"
#include "test-support/nginx.hpp"
#include "test-support/package_repos.hpp"
#include "test-support/service_road.hpp"
#include "test-support/stall_proxy.hpp"
#include "test-support/temp_env.hpp"
#include "test-support/tls_cert.hpp"
#include "test-support/unity_project.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::FileTree;
using test_support::FolderCdn;

constexpr std::uint32_t chunk = 4096;
constexpr const char* block_token = "cdn-pass";

struct Ports {
  int origin_tls = test_support::free_port();    // the CDN's origin, HTTP/2 over TLS ...
  int origin_plain = test_support::free_port();  // ... and HTTP/1.1
  int bare = test_support::free_port();          // the same objects over HTTP/1.1, never failing
  int front = test_support::free_port();         // redirects every depot object to `other`
  int other = test_support::free_port();
  int gzip = test_support::free_port();  // objects stored gzip-encoded
  int packages = test_support::free_port();

  std::vector<int> all() const { return {origin_tls, origin_plain, bare, front, other, gzip, packages}; }
};

// Every object below /manifests/ (and every archive of the package server)
// answers 503 to its first request of a minute: limit_req lets the first
// request through to the 503 and refuses the next ones with 429, which the
// error page turns into the stored file.
std::string server_config(const Ports& p, const fs::path& www, const test_support::TestCa& ca) {
  const std::string w = www.string();
  return fmt::format(R"(
  ssl_certificate {cert};
  ssl_certificate_key {key};
  limit_req_zone $uri zone=first:1m rate=1r/m;
  limit_req_status 429;

  server {{
    listen 127.0.0.1:{tls} ssl http2;
    listen 127.0.0.1:{plain};
    root {www}/cdn;
    location /depot/ {{
      if ($http_x_road_token != "{token}") {{ return 403; }}
    }}
    location /manifests/ {{
      limit_req zone=first;
      error_page 429 = @stored;
      try_files /none =503;
    }}
    location @stored {{ }}
  }}

  server {{
    listen 127.0.0.1:{bare};
    root {www}/cdn;
    location /depot/ {{
      if ($http_x_road_token != "{token}") {{ return 403; }}
    }}
  }}

  server {{
    listen 127.0.0.1:{front} ssl http2;
    root {www}/cdn;
    location /depot/ {{
      if ($http_x_road_token != "{token}") {{ return 403; }}
      return 302 https://127.0.0.1:{other}$request_uri;
    }}
  }}

  server {{
    listen 127.0.0.1:{other} ssl http2;
    root {www}/cdn;
  }}

  server {{
    listen 127.0.0.1:{gzip} ssl http2;
    root {www}/gz;
    gzip_static always;
  }}

  server {{
    listen 127.0.0.1:{packages} ssl http2;
    root {www}/packages;
    location ~ \.zip$ {{
      limit_req zone=first;
      error_page 429 = @stored;
      try_files /none =503;
    }}
    location @stored {{ }}
  }}
)",
                     fmt::arg("cert", ca.server.cert_file.string()), fmt::arg("key", ca.server.key_file.string()),
                     fmt::arg("tls", p.origin_tls), fmt::arg("plain", p.origin_plain), fmt::arg("bare", p.bare),
                     fmt::arg("front", p.front), fmt::arg("other", p.other), fmt::arg("gzip", p.gzip),
                     fmt::arg("packages", p.packages), fmt::arg("www", w), fmt::arg("token", block_token));
}

// One line of the access log.
struct Hit {
  int port = 0;
  std::string protocol, method, uri;
  int status = 0;
  std::string token;  // the block header as it arrived, "-" when it did not
};

const char* const log_format = "$server_port $server_protocol $request_method $uri $status $http_x_road_token";

std::vector<Hit> hits(const test_support::Nginx& nginx, int port) {
  std::vector<Hit> out;
  for (const auto& line : nginx.access_lines()) {
    std::istringstream in(line);
    Hit h;
    in >> h.port >> h.protocol >> h.method >> h.uri >> h.status >> h.token;
    // The HEADs of the CDN's base URL only open connections ahead of the
    // chunks; whatever they are answered is dropped.
    if (h.method == "HEAD" && h.uri == "/") continue;
    if (h.port == port) out.push_back(h);
  }
  return out;
}

std::string https(int port) { return fmt::format("https://127.0.0.1:{}", port); }
std::string http(int port) { return fmt::format("http://127.0.0.1:{}", port); }

struct RealServer : ::testing::Test {
  test_support::TempEnv env;
  test_support::ServiceRoad road;
  test_support::TestCa ca = test_support::make_test_ca(env.root() / "ca");
  Ports ports;
  fs::path www = env.root() / "www";
  test_support::Nginx nginx{env.root() / "nginx", server_config(ports, www, ca), ports.all(), log_format};
  test_support::RoadTrees trees = test_support::road_trees(chunk, "#!/bin/sh\nexit 0\n");

  RealServer() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("ORVANE_LOG", std::nullopt);
    env.set("TOLMEK__API__BASE_URL", road.service().base_url());
    // The launcher trusts the test's CA as a user's own would be trusted.
    env.set("SSL_CERT_FILE", ca.ca_file.string());
    env.set("SSL_CERT_DIR", std::nullopt);
  }

  test_support::Catalogue::Options options() const {
    test_support::Catalogue::Options o;
    o.user_modifiable = {"cfg/user.cfg"};
    o.executable = {"bin/game.sh"};
    o.block_headers = {{"X-Road-Token", block_token}};
    return o;
  }
  fs::path game_dir() const {
    return orvane_launcher_core::paths::app_install_dir(
        orvane_launcher_core::settings::Settings::defaults().default_install_dir, road.account().game_id);
  }
  std::string install_args() const {
    return fmt::format(R"({{"gameId":"{}","displayName":"{}"}})", road.account().game_id, road.account().game_name);
  }
  void expect_tree(const FileTree& files, const std::string& except = "") const {
    for (const auto& [path, content] : files) {
      if (path == except) continue;
      ASSERT_TRUE(fs::is_regular_file(game_dir() / path)) << path;
      EXPECT_TRUE(test_support::read_file(game_dir() / path) == std::string(content.begin(), content.end())) << path;
    }
  }
};

// One orvane-invoke, signed in through the road's link.
struct Launcher {
  test_support::Conversation c;
  int id = 0;

  explicit Launcher(test_support::ServiceRoad& road)
      : c({test_support::program_path("orvane-invoke"), "--update-endpoint", road.update_feed()}) {
    const records::Value begun = ok_value(ask("begin_login"));
    EXPECT_TRUE(begun.find("state"));
    if (!begun.find("state")) return;
    c.send(fmt::format(R"({{"link":"k-launcher://auth?code={}&state={}"}})", road.account().login_code,
                       begun.find("state")->as_string()));
    const auto done = c.wait_for([](const std::string& l) { return l.starts_with(R"({"event":"login-finished")"); });
    EXPECT_TRUE(done && done->find(R"("error":null)") != std::string::npos) << done.value_or("no login-finished");
  }
  std::string ask(std::string_view cmd, std::string_view args = "{}") { return ::ask(c, ++id, cmd, args); }
  // Ends the process; its log (standard error) for messages.
  std::string finish() {
    const auto run = c.finish();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.err;
  }
};

// The two protocols of the origin: HTTP/2 over TLS, and HTTP/1.1.
struct RealServerOrigin : RealServer, ::testing::WithParamInterface<bool> {
  bool tls() const { return GetParam(); }
  int port() const { return tls() ? ports.origin_tls : ports.origin_plain; }
  std::string base() const { return tls() ? https(port()) : http(port()); }
};

// A first install and an update by patches through the origin, each manifest
// refused once with 503 and fetched again; every depot object asked with the
// block header, over the protocol the origin speaks.
TEST_P(RealServerOrigin, InstallsAndUpdatesAPublishedGame) {
  FolderCdn store(www / "cdn", base());
  test_support::Catalogue catalogue(store, road.account().game_id, "main", chunk, road.account().depot_id);
  catalogue.publish("1.0.0", trees.one, options());
  catalogue.publish("1.1.0", trees.two, options());
  catalogue.patch("1.0.0", "1.1.0", env.root() / "rdiff");

  Launcher launcher(road);
  road.offer(catalogue.version("1.0.0"));
  const std::string installed = launcher.ask("install_updates", install_args());
  EXPECT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
  expect_tree(trees.one);
  road.offer(catalogue.version("1.1.0"));
  const std::string updated = launcher.ask("install_updates", install_args());
  EXPECT_NE(updated.find(R"("installed_version_after":"1.1.0")"), std::string::npos) << updated;
  expect_tree(trees.two, "cfg/user.cfg");
  const std::string log = launcher.finish();

  const auto seen = hits(nginx, port());
  ASSERT_FALSE(seen.empty()) << log;
  std::map<std::string, std::vector<int>> manifests;
  std::size_t deltas = 0;
  for (const auto& h : seen) {
    EXPECT_EQ(h.protocol, tls() ? "HTTP/2.0" : "HTTP/1.1") << h.uri;
    if (h.uri.starts_with("/manifests/")) manifests[h.uri].push_back(h.status);
    if (h.uri.starts_with("/depot/")) {
      EXPECT_EQ(h.status, 200) << h.uri;
      EXPECT_EQ(h.token, block_token) << h.uri;
      deltas += h.uri.find("/d/") != std::string::npos ? 1 : 0;
    }
  }
  // Depot manifests of both versions and the patch manifest.
  EXPECT_EQ(manifests.size(), 3u) << log;
  for (const auto& [uri, statuses] : manifests) EXPECT_EQ(statuses, (std::vector<int>{503, 200})) << uri;
  EXPECT_EQ(deltas, catalogue.delta_paths("1.1.0").size());
  EXPECT_EQ(road.unexpected(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Protocols, RealServerOrigin, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Http2OverTls" : "Http11"; });

// A proxy in front of the HTTP/2 origin passes the first 512 KiB of the
// chunk connection, then nothing, while the connection stays open: the stall
// drops that connection (the stream that noticed, and every other on it), the
// chunks are fetched again on a fresh one, and the install completes; the
// log says both.
TEST_F(RealServer, AStalledHttp2ConnectionIsAbandoned) {
  test_support::StallProxy proxy({.upstream_port = ports.origin_tls, .pass_bytes = 512uz * 1024, .stalls = 1});
  FolderCdn store(www / "cdn", https(proxy.port()));
  const auto big = test_support::road_trees(chunk, "#!/bin/sh\nexit 0\n",
                                            {{"data/big.bin", test_support::random_bytes(2uz << 20, 9)}});
  test_support::Catalogue catalogue(store, road.account().game_id, "main", chunk, road.account().depot_id);
  road.offer(catalogue.publish("1.0.0", big.one, options()));

  Launcher launcher(road);
  const std::string installed = launcher.ask("install_updates", install_args());
  EXPECT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
  expect_tree(big.one);
  const std::string log = launcher.finish();

  EXPECT_EQ(proxy.stalls(), 1u);
  EXPECT_EQ(proxy.closed_stalls(), 1u);
  EXPECT_GE(proxy.connections(), 2u);
  // The stall, then a chunk answered on the retry.
  const auto dropped = log.find("no data from the server for a while: its connection is dropped");
  ASSERT_NE(dropped, std::string::npos) << log;
  const auto answered = log.find("answered after a retry", dropped);
  ASSERT_NE(answered, std::string::npos) << log;
  const std::string line = log.substr(answered, log.find('\n', answered) - answered);
  EXPECT_NE(line.find("/depot/"), std::string::npos) << line;
  for (const auto& h : hits(nginx, ports.origin_tls)) EXPECT_EQ(h.protocol, "HTTP/2.0") << h.uri;
}

// Publishes 1.0.0 through `store` and installs it with a launcher of its own.
void install_first_version(RealServer& t, FolderCdn& store) {
  test_support::Catalogue catalogue(store, t.road.account().game_id, "main", chunk, t.road.account().depot_id);
  t.road.offer(catalogue.publish("1.0.0", t.trees.one, t.options()));

  Launcher launcher(t.road);
  const std::string installed = launcher.ask("install_updates", t.install_args());
  EXPECT_NE(installed.find(R"("installed_version_after":"1.0.0")"), std::string::npos) << installed;
  t.expect_tree(t.trees.one);
  launcher.finish();
}

// The CDN sends every depot object to another origin: the install follows,
// and the block header stays with the origin it was meant for.
TEST_F(RealServer, ARedirectToAnotherOriginLeavesTheBlockHeaderBehind) {
  FolderCdn store(www / "cdn", https(ports.front));
  install_first_version(*this, store);

  std::size_t redirected = 0;
  for (const auto& h : hits(nginx, ports.front)) {
    if (!h.uri.starts_with("/depot/")) continue;
    EXPECT_EQ(h.status, 302) << h.uri;
    ++redirected;
  }
  EXPECT_GT(redirected, 0u);
  std::size_t served = 0;
  for (const auto& h : hits(nginx, ports.other)) {
    EXPECT_EQ(h.status, 200) << h.uri;
    EXPECT_EQ(h.token, "-") << h.uri << " carried the block header to another origin";
    ++served;
  }
  EXPECT_EQ(served, redirected);
}

// A chunk the CDN does not have is named as the CDN's refusal, not as a
// program holding the file.
TEST_F(RealServer, AMissingObjectIsNamedForWhatItIs) {
  FolderCdn store(www / "cdn", http(ports.bare));
  test_support::Catalogue catalogue(store, road.account().game_id, "main", chunk, road.account().depot_id);
  road.offer(catalogue.publish("1.0.0", trees.one, options()));
  const std::string missing = catalogue.chunk_paths("1.0.0", "data/noise.bin").at(1);
  ASSERT_TRUE(fs::remove(store.file_of(missing)));

  Launcher launcher(road);
  const std::string text = fmt::format(
      "Couldn't replace data/noise.bin (cdn error: 404 for {}{}): the CDN refused to send it. Try again later, then "
      "choose Repair.",
      http(ports.bare), missing);
  EXPECT_EQ(launcher.ask("install_updates", install_args()), R"({"err":)" + records::to_text(text).value() + "}");
  launcher.finish();
  EXPECT_TRUE(fs::is_regular_file(game_dir() / "data/words.txt"));
}

// Every object stored gzip-encoded and sent so whatever the request said: the
// launcher decodes manifests and chunks alike.
TEST_F(RealServer, GzipStoredObjectsAreDecoded) {
  FolderCdn store(www / "gz", https(ports.gzip), FolderCdn::Encoding::gzip);
  install_first_version(*this, store);
  for (const auto& h : hits(nginx, ports.gzip)) EXPECT_EQ(h.status, 200) << h.uri;
}

// A package repository as static files: the archive's first request answers
// 503, and the add is applied with the archive fetched again.
TEST_F(RealServer, APackageArchiveAnswering503IsFetchedAgain) {
  test_support::UnityProject project{env.root() / "Game"};
  project.editor_version("2022.3.22f1");
  const std::string repo = https(ports.packages) + "/reg";
  env.set("TOLMEK__KPM__REGISTRY_URL", repo);
  env.set("KPM_HOME", (env.root() / "kpm").string());
  for (const char* name : {"KPM_API_KEY", "KPM_NO_KEYRING", "KPM_REPO_HEADERS"}) env.set(name, std::nullopt);
  const std::string archive = test_support::ListingBuilder::package_zip(
      "com.x", "1.0.0", {{"Runtime/X.cs", "class X {}"}}, test_support::PackageRepos::verified);
  test_support::write_file(www / "packages/reg/zip/com.x-1.0.0.zip", archive);
  test_support::ListingBuilder listing;
  listing.version(
      "com.x", "1.0.0", repo + "/zip/com.x-1.0.0.zip", archive,
      fmt::format(R"({{"publisher":{{"id":"pub-v","handle":"Vouched","verified":true}},"size":{}}})", archive.size()));
  test_support::write_file(www / "packages/reg/kpm.json", listing.json());

  test_support::Conversation invoke({test_support::program_path("orvane-invoke")});
  const std::string args = fmt::format(R"({{"path":{},"op":{{"kind":"add","name":"com.x"}},"approve":[]}})",
                                       records::to_text(project.path().string()).value());
  const std::string answer = ask(invoke, 1, "kpm_project_change", args);
  const records::Value outcome = ok_value(answer);
  ASSERT_TRUE(outcome.is_object()) << answer;
  EXPECT_EQ(records::to_text(*outcome.find("status")).value(), R"("applied")") << answer;
  EXPECT_EQ(project.read("Packages/com.x/Runtime/X.cs"), "class X {}");
  EXPECT_EQ(invoke.finish().exit_code, 0);

  std::vector<int> statuses;
  for (const auto& h : hits(nginx, ports.packages)) {
    EXPECT_EQ(h.protocol, "HTTP/2.0") << h.uri;
    if (h.uri.ends_with(".zip")) statuses.push_back(h.status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 200}));
}

}  // namespace
