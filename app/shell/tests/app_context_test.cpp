/*
 * Checks the application context: how files are served from the embedded table, the content
 * security policy, the fixed settings and the command permissions. Most tests share one context
 * built from the files really embedded in the program, so a changed frontend build or
 * configuration shows up here as a failure. Where a case needs a table without a document or a
 * policy of another shape, the test makes its own table or alters a copy of the shared context.
 */
#include "shell/app_context.hpp"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frontend/assets.hpp"
#include "test_assets.hpp"

namespace {

using shell::AclDecision;
using shell::AppContext;
using shell::InlineScriptHashes;
using shell::glob_match;
using shell::serve_asset;

// Built at the first call and then shared. It is const, so a test that needs other values copies
// it, as HashesGoIntoScriptSrcWhereverItStands does.
const AppContext& real_context() {
  static const AppContext ctx = build_app_context(frontend::embedded_assets());
  return ctx;
}

std::string encode_one(std::string_view key) {
  // Percent-encodes the first '-' (or letter) to check the path is decoded.
  std::string out(key);
  // The search starts at 1 to leave the leading "/" alone. The key must hold a "-" or a lower-case
  // letter after it, or there is no position to encode.
  auto pos = out.find('-', 1);
  if (pos == std::string::npos) pos = out.find_first_of("abcdefghijklmnopqrstuvwxyz", 1);
  char buf[4];
  // Three characters and the terminator fill the buffer. "-" is 0x2D, so "/a-b.js" becomes
  // "/a%2Db.js"; "/index.html" has no "-" and becomes "/%69ndex.html".
  std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(out[pos]));
  out.replace(pos, 1, buf);
  return out;
}

}  // namespace

// An unknown path is answered with the document, so a successful answer alone proves little. The
// key, size and type are compared to show that the right file came back.
TEST(EmbeddedAssets, EveryBuiltFileIsServedUnderItsKeyAndEncodedKey) {
  const auto& ctx = real_context();
  ASSERT_GE(ctx.assets.assets.size(), 3u);  // document, script, stylesheet
  std::set<std::string> types;
  for (const auto& a : ctx.assets.assets) {
    SCOPED_TRACE(std::string(a.key));
    auto served = serve_asset(ctx, a.key);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, a.key);
    EXPECT_EQ(served->body.size(), a.plain_size);
    EXPECT_EQ(served->content_type, a.content_type);
    types.insert(served->content_type);
    auto encoded = serve_asset(ctx, encode_one(a.key));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->key, a.key);
    EXPECT_EQ(encoded->body, served->body);
  }
  // The loop accepts whatever types the table declares; these three lines make sure that the kinds
  // a page needs are among them.
  EXPECT_TRUE(types.contains("text/html"));
  EXPECT_TRUE(types.contains("text/javascript"));
  EXPECT_TRUE(types.contains("text/css"));
}

TEST(EmbeddedAssets, DocumentLoadsTheModuleScriptAndStylesheetOfTheTable) {
  const auto& ctx = real_context();
  auto doc = serve_asset(ctx, "/index.html");
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->body.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(doc->body.find("<title>Orvane Launcher</title>"), std::string::npos);
  EXPECT_NE(doc->body.find("<body class=\"dark\">"), std::string::npos);
  EXPECT_NE(doc->body.find("<div id=\"root\"></div>"), std::string::npos);
  // Returns the text between the prefix and the next quote: with a prefix ending in src=" and the
  // document holding src="/assets/index-x.js", that is /assets/index-x.js. A missing prefix gives
  // an empty string, which fails the starts_with check after the call.
  auto attr = [&](std::string_view prefix) {
    auto pos = doc->body.find(prefix);
    if (pos == std::string::npos) return std::string();
    pos += prefix.size();
    return doc->body.substr(pos, doc->body.find('"', pos) - pos);
  };
  std::string js = attr(R"(<script type="module" crossorigin src=")");
  ASSERT_TRUE(js.starts_with("/assets/index-") && js.ends_with(".js")) << js;
  // A name missing from the table would come back with the key "/index.html", so this ties the
  // document's link to a file that exists.
  EXPECT_EQ(serve_asset(ctx, js).value().key, js);
  EXPECT_EQ(serve_asset(ctx, js).value().content_type, "text/javascript");
  std::string css = attr(R"(<link rel="stylesheet" crossorigin href=")");
  ASSERT_TRUE(css.starts_with("/assets/index-") && css.ends_with(".css")) << css;
  EXPECT_EQ(serve_asset(ctx, css).value().key, css);
}

// The page's own routes, missing files and a malformed escape such as "/%zz" all fall back to the
// document. The key is then the document's and not the path asked for, and the policy comes with
// it.
TEST(EmbeddedAssets, RootEmptyAndUnknownPathsYieldTheDocument) {
  const auto& ctx = real_context();
  for (std::string_view path : {"", "/", "/settings", "/assets/nope.js", "settings/x", "/%zz"}) {
    SCOPED_TRACE(std::string(path));
    auto served = serve_asset(ctx, path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_TRUE(served->csp.has_value());
  }
}

// The fallback needs "/index.html" in the table. Without it a known file is still served, but an
// unknown path gives nothing.
TEST(EmbeddedAssets, NothingWhenTheTableHasNoDocument) {
  shell_test::TestAssets files({{"/a.css", {"text/css", "body{}"}}});
  auto ctx = build_app_context(files.table());
  EXPECT_EQ(serve_asset(ctx, "/a.css").value().body, "body{}");
  EXPECT_FALSE(serve_asset(ctx, "/missing"));
}

TEST(ContentSecurityPolicy, DirectivesInOrderWithTheScriptHashesOfTheTable) {
  const auto& ctx = real_context();
  // This is the policy before any hash is added. Since script-src stands last in it, the served
  // policy can be checked below by appending the hashes to its end.
  EXPECT_EQ(
      ctx.csp,
      "default-src 'self'; base-uri 'none'; form-action 'none'; img-src 'self' data: https://orvane.net https://*.orvane.net https://orvanecdn.net "
      "https://*.orvanecdn.net https://*.objectstorage.example.net; style-src 'self' 'unsafe-inline'; "
      "script-src 'self'");
  // One hash per script file of the table, each of the served bytes.
  std::vector<std::string> expected;
  // The hash is taken over the served body, because a browser hashes the bytes it receives.
  for (const auto& a : ctx.assets.assets)
    if (a.content_type == "text/javascript")
      expected.push_back(shell_test::sha256_source(serve_asset(ctx, a.key)->body));
  ASSERT_EQ(ctx.assets.global_script_hashes.size(), expected.size());
  std::string sources;
  for (auto h : ctx.assets.global_script_hashes) {
    // Two quotes, the 7 characters of "sha256-" and 44 of base64 for 32 bytes make 53.
    EXPECT_EQ(h.size(), 53u);
    EXPECT_NE(std::find(expected.begin(), expected.end(), h), expected.end());
    sources += " " + std::string(h);
  }
  auto doc = serve_asset(ctx, "/");
  EXPECT_EQ(*doc->csp, ctx.csp + sources);
  ASSERT_EQ(ctx.assets.inline_script_hashes.size(), 1u);
  EXPECT_EQ(ctx.assets.inline_script_hashes[0].document, "/index.html");
  EXPECT_TRUE(ctx.assets.inline_script_hashes[0].hashes.empty());
  // Takes the last file, or the first when the last is the document, to show that another file
  // carries no policy.
  EXPECT_FALSE(serve_asset(ctx, ctx.assets.assets.back().key == "/index.html" ? ctx.assets.assets.front().key
                                                                              : ctx.assets.assets.back().key)
                   ->csp);
}

TEST(ContentSecurityPolicy, HashesGoIntoScriptSrcWhereverItStands) {
  AppContext ctx = real_context();
  std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  // The context holds views into these local arrays, so they must live as long as it is used. The
  // subspans give 'sha256-B' to "/index.html" alone and 'sha256-A' to every document.
  InlineScriptHashes inl[] = {{"/index.html", std::span(hashes).subspan(1)}};
  ctx.assets.global_script_hashes = std::span(hashes).subspan(0, 1);
  ctx.assets.inline_script_hashes = inl;
  ctx.csp = "script-src 'self'; default-src 'self'";
  // script-src stands first here, so the hashes must be inserted before its semicolon and not at
  // the end of the policy. The global hash precedes the document's own.
  EXPECT_EQ(ctx.served_csp("/index.html"), "script-src 'self' 'sha256-A' 'sha256-B'; default-src 'self'");
  EXPECT_EQ(ctx.served_csp("/other.html"), "script-src 'self' 'sha256-A'; default-src 'self'");
}

TEST(ApplicationContext, IdentityWindowAndPlugins) {
  const auto& ctx = real_context();
  EXPECT_EQ(ctx.identity.product_name, "Orvane Launcher");
  EXPECT_EQ(ctx.identity.version, "0.6.37");
  EXPECT_EQ(ctx.identity.identifier, "com.orvane.launcher");
  EXPECT_EQ(ctx.package.version.minor, 6u);
  EXPECT_EQ(ctx.package.version.patch, 37u);
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Orvane Launcher");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(1100, 720));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable && w.visible && w.focus && w.drag_drop);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.zoom_hotkeys || w.incognito);
  EXPECT_EQ(ctx.plugins.deep_link_schemes, std::vector<std::string>{"k-launcher"});
  ASSERT_EQ(ctx.plugins.updater_endpoints.size(), 1u);
  EXPECT_TRUE(ctx.plugins.updater_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx.plugins.updater_endpoints[0].ends_with("/client/latest.json"));
  EXPECT_EQ(ctx.plugins.updater_install_mode, "passive");
  EXPECT_TRUE(ctx.plugins.cli_args.empty());
  EXPECT_EQ(ctx.dev.dev_url, "http://localhost:1420/");
  EXPECT_EQ(ctx.bundle_icons.size(), 5u);
}

TEST(Permissions, TheMainWindowHas128CommandsFourOfThemGrantedTwice) {
  const auto& p = real_context().permissions;
  EXPECT_EQ(p.granted_commands("main").size(), 128u);
  // Counts grants over all capabilities, without regard to the window they are for.
  std::map<std::string, int> count;
  for (const auto& cap : p.capabilities)
    for (const auto& g : cap.grants) ++count[g.command];
  std::set<std::string> twice;
  for (const auto& [c, n] : count)
    if (n == 2) twice.insert(c);
  EXPECT_EQ(twice, (std::set<std::string>{"plugin:dialog|message", "plugin:event|listen", "plugin:event|unlisten",
                                          "plugin:opener|open_url"}));
}

TEST(Permissions, AllowAndDenyCases) {
  const auto& p = real_context().permissions;
  struct Case {
    std::string_view label, command;
    // Empty means that the call carries no value to hold against a scope.
    std::optional<std::string_view> arg;
    AclDecision want;
  };
  // The three answers differ: a command without a grant is not_granted, while a granted one whose
  // value misses its scope is out_of_scope. open_url without a value falls in the second group.
  // The window counts too: for "second" even an address that "main" may open is not_granted.
  const Case cases[] = {
      {"main", "plugin:window|maximize", {}, AclDecision::not_granted},
      {"main", "plugin:window|set_size", {}, AclDecision::not_granted},
      {"main", "plugin:window|unmaximize", {}, AclDecision::not_granted},
      {"main", "plugin:window|set_decorations", {}, AclDecision::not_granted},
      {"main", "plugin:window|start_dragging", {}, AclDecision::allowed},
      {"main", "plugin:window|hide", {}, AclDecision::allowed},
      {"main", "plugin:window|minimize", {}, AclDecision::allowed},
      {"main", "plugin:window|internal_toggle_maximize", {}, AclDecision::allowed},
      {"main", "plugin:opener|open_url", "https://orvane.net/x?y=1", AclDecision::allowed},
      {"main", "plugin:opener|open_url", "http://example.com", AclDecision::allowed},
      {"main", "plugin:opener|open_url", "mailto:someone@example.com", AclDecision::allowed},
      {"main", "plugin:opener|open_url", "tel:+123", AclDecision::allowed},
      {"main", "plugin:opener|open_url", "unityhub://2022.3.22f1/abc", AclDecision::allowed},
      {"main", "plugin:opener|open_url", "file:///etc/passwd", AclDecision::out_of_scope},
      {"main", "plugin:opener|open_url", "ftp://example.com", AclDecision::out_of_scope},
      {"main", "plugin:opener|open_url", "javascript:alert(1)", AclDecision::out_of_scope},
      {"main", "plugin:opener|open_url", {}, AclDecision::out_of_scope},
      {"main", "plugin:opener|open_path", "/home/u/My Project", AclDecision::allowed},
      {"main", "plugin:opener|open_path", "relative/x", AclDecision::allowed},
      {"main", "plugin:opener|reveal_item_in_dir", {}, AclDecision::allowed},
      {"main", "plugin:event|listen", {}, AclDecision::allowed},
      {"main", "plugin:notification|is_permission_granted", {}, AclDecision::allowed},
      {"main", "plugin:shell|execute", {}, AclDecision::not_granted},
      {"second", "plugin:window|hide", {}, AclDecision::not_granted},
      {"second", "plugin:event|listen", {}, AclDecision::not_granted},
      {"second", "plugin:opener|open_url", "https://orvane.net", AclDecision::not_granted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.label, c.command, c.arg.value_or("-")));
    EXPECT_EQ(p.check(c.label, c.command, c.arg), c.want);
  }
  EXPECT_TRUE(p.granted_commands("second").empty());
}

// A star may match nothing and also runs across "/". Text after the last star must still be found
// at the end, which is why "aXXbYY" fails for want of a "c".
TEST(GlobMatch, Wildcards) {
  EXPECT_TRUE(glob_match("https://*", "https://a/b/c"));
  EXPECT_FALSE(glob_match("https://*", "http://a"));
  EXPECT_TRUE(glob_match("**", ""));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("mailto:*", "mailto:"));
}
