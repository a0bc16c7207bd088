/*
 * Packs a package folder or a stored template into an archive and sends it to the registry. Both
 * commands take the same path: start builds the context and chooses the credential, the archive is
 * packed into a temporary folder, and publish checks it against its manifest before the upload.
 * The cancel handle that start puts into the context is what later lets publish stop the upload.
 * The temporary folder belongs to the calling coroutine and has to outlive that upload.
 */
#include "kpm/commands/publish.hpp"

#include <memory>
#include <optional>

#include <boost/asio/this_coro.hpp>

#include "auth/session.hpp"
#include "kpm-core/archive.hpp"
#include "kpm-core/config.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/publish.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/registry_records.hpp"
#include "kpm-core/semver.hpp"
#include "kpm-core/template_publish.hpp"
#include "kpm/context.hpp"
#include "kpm/credentials.hpp"
#include "kpm/job_cancel.hpp"
#include "kpm/parts.hpp"
#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/errors.hpp"

namespace orvane::kpm {

namespace {

using boundary::kpm::PublishCredential;
using boundary::kpm::PublishResult;
namespace registry = kpm_core::registry;

std::vector<std::string> issue_texts(const kpm_core::errors::Issues& issues) {
  std::vector<std::string> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) out.push_back(issue.text());
  return out;
}

// Copied under the session's lock, which is released at once.
boost::asio::awaitable<std::optional<std::string>> session_token(LauncherParts launcher) {
  auto lock = launcher.session.lock();
  auto session = co_await std::move(lock);
  co_return auth::signed_in_token(*session);
}

// The command context and the credential choice both commands start from.
struct Start {
  CommandContext context;
  RegistryAuth auth;
};

// The context comes first because it supplies the registry address that the client is made for. It
// is built with silent progress.
boost::asio::awaitable<std::expected<Start, std::string>> start(LauncherParts launcher) {
  auto building = context(launcher, Progress::silent, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // The page waits on a publish as on any job: Cancel ends it.
  built->ctx.cancel = launcher.kpm.jobs->current();
  // Read even when an API key will be used; registry_auth makes the choice, and the token counts
  // only when there is no key.
  auto reading = session_token(launcher);
  auto token = co_await std::move(reading);
  auto executor = co_await boost::asio::this_coro::executor;
  auto chosen = registry_auth(executor, built->ctx.registry, std::move(token));
  if (!chosen) co_return std::unexpected(std::move(chosen.error()));
  co_return Start{std::move(*built), std::move(*chosen)};
}

// Semver puts build metadata after a plus sign, and such a version parses, so it needs the second
// test: 1.2.0-beta.1 passes, 1.2.0+5 does not.
bool publishable_version(std::string_view version) {
  return kpm_core::semver::parse_version(version).has_value() && version.find('+') == std::string_view::npos;
}

}  // namespace

// The credential kind is recorded beside the header value, since the client holds only the value
// while the result must tell the page which one was used.
std::expected<RegistryAuth, std::string> registry_auth(boost::asio::any_io_executor executor,
                                                       std::string_view registry_url,
                                                       std::optional<std::string> session_token) {
  std::string value;
  PublishCredential credential = PublishCredential::ApiKey;
  if (auto key = registry_api_key()) {
    value = registry::bearer_value(*key);
  } else if (session_token) {
    value = "Bearer " + *session_token;
    credential = PublishCredential::Session;
  } else {
    // Without a key or a token no client is made, and the caller gets a fixed text.
    return std::unexpected(std::string(boundary::kpm::no_publish_credential));
  }
  auto client = registry::RegistryClient::create(std::move(executor), registry_url,
                                                 std::make_shared<registry::StaticAuth>(std::move(value)));
  if (!client) return std::unexpected(client.error().message());
  return RegistryAuth{std::move(*client), credential};
}

std::expected<platform::PrivateTempDir, std::string> make_temp_dir() {
  auto dir = platform::PrivateTempDir::create(".tmp");
  if (!dir) return std::unexpected(dir.error().message());
  return std::move(*dir);
}

std::expected<std::filesystem::path, std::string> template_dir(const kpm_core::Context& ctx, std::string_view id) {
  // The id becomes part of a path, so its check has to come before the join with the templates
  // folder.
  if (!kpm_core::manifest::is_safe_name(id)) return std::unexpected("`" + std::string(id) + "` is not a template id");
  return kpm_core::config::templates_dir(ctx.home) / std::string(id);
}

// Parameters are taken by value so that the coroutine's own frame holds them while the upload is
// awaited. The archive is the exception in substance: only its path is held, so the caller must
// keep the file in place until this ends.
boost::asio::awaitable<std::expected<PublishResult, std::string>> publish(kpm_core::Context ctx,
                                                                          std::string manifest_text,
                                                                          std::vector<std::string> warnings,
                                                                          RegistryAuth auth,
                                                                          std::filesystem::path archive) {
  auto manifest = kpm_core::manifest::read_package_json(manifest_text);
  if (!manifest) co_return std::unexpected(manifest.error().message());
  // The name and version from the manifest text are what the archive must contain, so text and
  // archive have to come from the same packing.
  auto inspected =
      kpm_core::archive::inspect(archive, kpm_core::archive::Expected{manifest->name, manifest->version}, true);
  // Two separate failures: here the inspection itself could not be done, below its result was not
  // accepted. Nothing has been sent in either case.
  if (!inspected) co_return std::unexpected(inspected.error().message());
  auto accepted = std::move(*inspected).into_result(kpm_core::errors::display_path(archive));
  if (!accepted) co_return std::unexpected(accepted.error().message());
  if (ctx.runtime == nullptr) co_return std::unexpected(std::string("publishing needs the launcher's runtime"));

  // A context without a clock of its own runs on the system clock.
  runtime::Clock* clock = ctx.clock != nullptr ? ctx.clock : &runtime::SystemClock::instance();
  registry::PublishRequest request{manifest_text, std::nullopt, archive, manifest->name, manifest->version, {}};
  // The outer optional tells a cancelled upload from a finished one: empty means cancelled, while
  // a value holds either the outcome or the error of the publication.
  std::optional<std::expected<registry::PublishOutcome, kpm_core::errors::Error>> published;
  try {
    auto publishing =
        runtime::cancellable(ctx.cancel, registry::publish(auth.client, {ctx.runtime, clock}, std::move(request)));
    published = co_await std::move(publishing);
  } catch (const runtime::Cancelled&) {
    published.reset();  // cancelled: no outcome to report
  }
  // Must come before the dereference below, as a cancelled upload left nothing to look into.
  if (!published) co_return std::unexpected(std::string(kpm_core::errors::job_cancelled));
  auto& outcome = *published;
  if (!outcome) co_return std::unexpected(outcome.error().message());

  PublishResult result;
  result.id = std::move(outcome->id);
  result.name = std::move(outcome->name);
  result.version = std::move(outcome->version);
  result.state = std::string(outcome->state.text());
  for (const auto& reason : outcome->reasons) result.reasons.push_back(reason.text());
  result.warnings = std::move(warnings);
  // The reasons have to be complete by now, as they are copied from the result. A packing warning
  // w and the reasons r1, r2 give the warnings w, r1, r2, while the reasons stay r1, r2.
  result.warnings.insert(result.warnings.end(), result.reasons.begin(), result.reasons.end());
  result.credential = auth.credential;
  co_return result;
}

boost::asio::awaitable<std::expected<PublishResult, std::string>> publish_package(LauncherParts launcher,
                                                                                  std::filesystem::path dir) {
  auto starting = start(launcher);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  auto temp = make_temp_dir();
  if (!temp) co_return std::unexpected(std::move(temp.error()));
  auto packed = kpm_core::archive::pack(dir, temp->path());
  if (!packed) co_return std::unexpected(packed.error().message());
  auto publishing =
      publish(started->context.ctx, packed->package_json, issue_texts(packed->warnings), started->auth, packed->path);
  // Awaited here rather than handed on: temp is removed when this coroutine ends, and the archive
  // inside it is needed until the upload is over.
  co_return co_await std::move(publishing);
}

// Ordered from cheap to costly: the version's form, then the credential, then the packing, then
// the upload.
boost::asio::awaitable<std::expected<PublishResult, std::string>> publish_template(LauncherParts launcher,
                                                                                   std::string id, std::string version,
                                                                                   std::string license) {
  // Before any request: the registry never sees a version it would refuse.
  if (!publishable_version(version)) {
    co_return std::unexpected("`" + version + "` is not a version (semver, no build metadata)");
  }
  auto starting = start(launcher);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  // A reference into started, which lives in this coroutine to its end; publish receives a copy.
  const kpm_core::Context& ctx = started->context.ctx;

  // Who the credential belongs to, so a bad one is told before anything is built.
  const registry::Me me;
  auto asking = started->auth.client.execute(me);
  auto reply = co_await std::move(asking);
  if (!reply) co_return std::unexpected(reply.error().message());
  const registry::MeRecord& account = reply->kpm.me;
  // The handle is preferred and the id is the fallback: an account with handle ana and id 42 packs
  // as ana, one without a handle as 42.
  const std::string publisher = account.handle ? *account.handle : account.id;

  auto temp = make_temp_dir();
  if (!temp) co_return std::unexpected(std::move(temp.error()));
  auto folder = template_dir(ctx, id);
  // The id is checked only now; on a refusal the temporary folder goes away with temp.
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  auto packing = kpm_core::templates::pack_for_publish(ctx, *folder, temp->path(),
                                                       {std::move(version), publisher, std::move(license)});
  auto packed = co_await std::move(packing);
  if (!packed) co_return std::unexpected(packed.error().message());
  auto publishing = publish(ctx, packed->package_json, issue_texts(packed->warnings), started->auth, packed->path);
  co_return co_await std::move(publishing);
}

boost::asio::awaitable<Reply> kpm_publish_package(Call& call, std::string dir) {
  auto publishing = publish_package(launcher_parts(*call.state), std::move(dir));
  auto result = co_await std::move(publishing);
  // reply_of takes the whole result, so success and error leave through the same call.
  co_return reply_of(result);
}

boost::asio::awaitable<Reply> kpm_template_publish(Call& call, std::string id, std::string version,
                                                   std::string license) {
  auto publishing =
      publish_template(launcher_parts(*call.state), std::move(id), std::move(version), std::move(license));
  auto result = co_await std::move(publishing);
  co_return reply_of(result);
}

}  // namespace orvane::kpm
