// The Hub link's request to the release service when the service does not
// answer: a loopback server that never replies, and a port nobody serves.
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kpm/commands/unity.hpp"
#include "runtime/runtime.hpp"
#include "test-support/http_server.hpp"

namespace {

namespace kpm = orvane::kpm;
using test_support::HttpRequest;
using test_support::HttpResponse;
using namespace std::chrono_literals;

TEST(KpmUnity, AReleaseServiceThatDoesNotAnswerGivesNoLink) {
  test_support::HttpServer releases;
  releases.route("GET", std::string(kpm::unity_releases_path), [](const HttpRequest&) {
    HttpResponse r = HttpResponse::json(R"({"results":[{"version":"6000.5.9f1","shortRevision":"abc123"}]})");
    r.stall = 60s;
    return r;
  });
  runtime::Runtime rt(2);
  kpm::ReleaseService silent;
  silent.base = fmt::format("http://127.0.0.1:{}", releases.port());
  silent.total_timeout = 300ms;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(rt.block_on(kpm::hub_install_link("6000.5.9f1", silent)), std::nullopt);
  // The service stalls for 60 s; its 300 ms budget ends the wait far sooner,
  // with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
  EXPECT_EQ(releases.request_count(), 1u);

  kpm::ReleaseService closed;
  closed.base = "http://127.0.0.1:1";
  EXPECT_EQ(rt.block_on(kpm::hub_install_link("6000.5.9f1", closed)), std::nullopt);
}

}  // namespace
