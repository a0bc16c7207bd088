#pragma once
// A temporary machine for the back end through orvane-invoke: its own HOME
// and XDG folders, the file credential store, and the service on loopback
// as the address the harness reads; the package manager, where a test
// wants it, with a home folder of its own and none of the KPM_* variables
// of the machine running the tests.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test-support/fake_service.hpp"
#include "test-support/temp_env.hpp"

namespace invoke_fixture {

inline void use_package_manager(test_support::TempEnv& env, const std::filesystem::path& home,
                                std::optional<std::string> registry_url = std::nullopt) {
  if (registry_url) env.set("TOLMEK__KPM__REGISTRY_URL", std::move(registry_url));
  env.set("KPM_HOME", home.string());
  for (const char* name : {"KPM_API_KEY", "KPM_NO_KEYRING", "KPM_REPO_HEADERS"}) env.set(name, std::nullopt);
}

struct ServiceMachine : ::testing::Test {
  test_support::TempEnv env;
  test_support::FakeService svc;

  ServiceMachine() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    env.set("TOLMEK__API__BASE_URL", svc.base_url());
  }
};

}  // namespace invoke_fixture
