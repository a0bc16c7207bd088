#pragma once
// Publishing to the registry: a package folder as it is, or a stored template
// turned into a template package on its base. The credential is the package
// manager's API key when there is one, else the signed-in session; the
// archive is packed into a private temporary folder that is gone when the
// command returns. Neither credential reaches a log line or an error text.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_registry_records.hpp"
#include "core/command.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/registry_client.hpp"
#include "kpm/launcher_parts.hpp"
#include "platform/private_temp_dir.hpp"

namespace orvane::kpm {

struct RegistryAuth {
  kpm_core::registry::RegistryClient client;
  boundary::kpm::PublishCredential credential;
};

// The API key first, then the session's token; neither is an error.
std::expected<RegistryAuth, std::string> registry_auth(boost::asio::any_io_executor executor,
                                                       std::string_view registry_url,
                                                       std::optional<std::string> session_token);

// "<temporary folder>/.tmpXXXXXX", mode 0700, made exclusively (the folder is
// shared with other users on this system), removed with its contents when
// dropped, links never followed.
std::expected<platform::PrivateTempDir, std::string> make_temp_dir();

// The stored template's folder; the id must be usable as a folder name.
std::expected<std::filesystem::path, std::string> template_dir(const kpm_core::Context& ctx, std::string_view id);

// The step both commands share: the manifest read, the archive inspected
// against it, the publication run; reasons come back in `reasons` and again
// after the packing warnings.
boost::asio::awaitable<std::expected<boundary::kpm::PublishResult, std::string>> publish(
    kpm_core::Context ctx, std::string manifest_text, std::vector<std::string> warnings, RegistryAuth auth,
    std::filesystem::path archive);

boost::asio::awaitable<std::expected<boundary::kpm::PublishResult, std::string>> publish_package(
    LauncherParts launcher, std::filesystem::path dir);
boost::asio::awaitable<std::expected<boundary::kpm::PublishResult, std::string>> publish_template(
    LauncherParts launcher, std::string id, std::string version, std::string license);

boost::asio::awaitable<Reply> kpm_publish_package(Call& call, std::string dir);
boost::asio::awaitable<Reply> kpm_template_publish(Call& call, std::string id, std::string version,
                                                   std::string license);

}  // namespace orvane::kpm
