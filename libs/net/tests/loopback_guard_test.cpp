/*
 * Pins down which host strings count as loopback, and how the guard behaves once set: an outside
 * host yields a connect error and is handed to a callback, while a loopback host passes. The
 * second test relies on its order, as the same address must pass before the restriction and fail
 * after it.
 */
#include "net/loopback_guard.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(LoopbackGuard, OnlyLiteralLoopbackAddressesAndLocalhostPass) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"localhost", true},
      {"LocalHost", true},
      {"[::1]", true},
      {"::1", true},
      {"128.0.0.1", false},
      {"192.0.2.1", false},
      {"10.0.0.1", false},
      {"0.0.0.0", false},
      {"127.1", false},
      {"0x7f.0.0.1", false},
      {"[::]", false},
      {"[::ffff:127.0.0.1]", false},
      {"localhost.example", false},
      {"api.tolmek.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net::is_loopback_host(c.host), c.loopback) << c.host;
}

TEST(LoopbackGuard, OnceSetRefusesOutsideHostsAndReportsThem) {
  // CTest runs each test in a process of its own, so the guard stays here.
  EXPECT_FALSE(net::refuse_outside_loopback("192.0.2.1").has_value());
  std::vector<std::string> refused;
  net::restrict_to_loopback([&](const std::string& host) { refused.push_back(host); });
  auto e = net::refuse_outside_loopback("192.0.2.1");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind(), net::ErrorKind::connect);
  EXPECT_EQ(e->message(), "refused to connect to 192.0.2.1 outside the loopback range");
  EXPECT_FALSE(net::refuse_outside_loopback("127.0.0.1").has_value());
  // One entry from three calls: neither the call before the restriction nor the loopback one is
  // reported.
  EXPECT_EQ(refused, std::vector<std::string>{"192.0.2.1"});
}
