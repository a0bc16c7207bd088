#pragma once
// The Accelerator dashboard's password in the credential store (service
// "orvane-launcher", account "unity-accelerator-admin"). KPM_NO_KEYRING with
// any value keeps the entry out of use. The password never reaches a log.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::accelerator {

inline constexpr std::string_view admin_password_service = "orvane-launcher";
inline constexpr std::string_view admin_password_account = "unity-accelerator-admin";

// True when the store took it.
bool store_admin_password(std::string_view password);
// None when switched off, unreachable, not stored or on any store error.
std::optional<std::string> read_admin_password();

}  // namespace orvane::accelerator
