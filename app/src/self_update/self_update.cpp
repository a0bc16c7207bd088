#include "self_update/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "kpm-core/minisign.hpp"
#include "kpm-core/semver.hpp"
#include "logging/logging.hpp"
#include "net/http.hpp"
#include "platform/private_temp_dir.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "records/instant.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"
#include <base/base64.hpp>

namespace orvane::self_update {

namespace {

constexpr std::string_view user_agent = "orvane-self-update/1.0";

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct FeedDocument {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

}  // namespace
}  // namespace orvane::self_update

namespace records {
template <>
struct Codec<orvane::self_update::PlatformEntry> : Record<orvane::self_update::PlatformEntry> {
  using T = orvane::self_update::PlatformEntry;
  static constexpr std::string_view name = "RemoteReleaseData";
  static constexpr auto fields = std::tuple(field<&T::url>("url"), field<&T::signature>("signature"));
};
template <>
struct Codec<orvane::self_update::FeedDocument> : Record<orvane::self_update::FeedDocument> {
  using T = orvane::self_update::FeedDocument;
  static constexpr std::string_view name = "RemoteRelease";
  static constexpr auto fields =
      std::tuple(field<&T::version>("version"), field<&T::notes>("notes").optional(),
                 field<&T::pub_date>("pub_date").optional(), field<&T::platforms>("platforms").optional(),
                 field<&T::url>("url").optional(), field<&T::signature>("signature").optional());
};
}  // namespace records

namespace orvane::self_update {

namespace {

std::string_view strip_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool is_url(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  return parsed && !parsed->host().empty();
}

// The entry keys this build reads, the installer-kind one first.
std::vector<std::string> candidate_keys() {
  return {fmt::format("{}-{}-{}", feed_target, feed_arch, feed_bundle_type),
          fmt::format("{}-{}", feed_target, feed_arch)};
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  constexpr base::Base64Form wrapped{base::Base64Alphabet::standard, base::Base64Padding::padded, true};
  auto bytes = base::decode_base64(text, wrapped);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// A version used in a file name: semantic-version characters only.
bool safe_name_part(std::string_view text) {
  if (text.empty() || text.size() > 128 || text.front() == '.' || text.front() == '-') return false;
  for (char c : text) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return text.find("..") == std::string_view::npos;
}

void emit_progress(const UpdaterConfig& config, const boundary::SelfUpdateProgress& progress) {
  if (!config.emit) return;
  auto text = records::to_text(progress);
  if (!text) return;
  try {
    config.emit(boundary::self_update_progress_event, std::move(*text));
  } catch (...) {  // NOLINT(bugprone-empty-catch): a progress event is best effort
    // A lost progress event does not stop the download.
  }
}

boost::asio::awaitable<std::expected<net::http::Client, std::string>> make_client() {
  auto executor = co_await boost::asio::this_coro::executor;
  net::http::ClientOptions options;
  options.user_agent = std::string(user_agent);
  auto client = net::http::Client::create(executor, options);
  if (!client) co_return std::unexpected(client.error().message());
  co_return std::move(*client);
}

std::string staged_version(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  return su.staged ? su.staged->update.version : std::string();
}

void put_staged(SelfUpdateState& su, StagedUpdate staged) {
  std::lock_guard lock(su.staged_mutex);
  su.staged = std::move(staged);
}

void clear_staged(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  su.staged.reset();
}

}  // namespace

// ---------------------------------------------------------------------------
// The updater and the feed

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("could not determine the launcher's executable path: {}", ec.message()));
  return Updater(std::move(config), std::move(exe));
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> values[] = {{"current_version", current_version},
                                                                  {"target", feed_target},
                                                                  {"arch", feed_arch},
                                                                  {"bundle_type", feed_bundle_type}};
  for (const auto& [name, value] : values) {
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

FeedOutcome read_feed(std::string_view body, std::string_view current_version) {
  FeedOutcome out;
  auto bad_document = [&](std::string text) {
    out.error = CheckError{std::move(text), false};
    out.document_error = true;
    return out;
  };
  auto value = records::parse(body);
  if (!value) {
    out.error = CheckError{value.error().message(), false};
    return out;
  }
  auto doc = records::from_value<FeedDocument>(*value);
  if (!doc) return bad_document(doc.error().message());

  auto version = kpm_core::semver::parse_version(strip_v(doc->version));
  if (!version) return bad_document(fmt::format("invalid value for `version`: {}", doc->version));
  if (doc->pub_date) {
    if (auto date = records::parse_rfc3339(*doc->pub_date); !date) {
      return bad_document("invalid value for `pub_date`: " + date.error());
    }
  }
  if (doc->platforms) {
    for (const auto& [key, entry] : *doc->platforms) {
      if (!is_url(entry.url)) return bad_document(fmt::format("invalid value for `url` of `{}`: {}", key, entry.url));
    }
  } else {
    if (!doc->url) return bad_document("the `url` field was not set on the updater response");
    if (!doc->signature) return bad_document("the `signature` field was not set on the updater response");
    if (!is_url(*doc->url)) return bad_document(fmt::format("invalid value for `url`: {}", *doc->url));
  }

  auto current = kpm_core::semver::parse_version(strip_v(current_version));
  if (!current) {
    out.error = CheckError{fmt::format("the running version `{}` is not a semantic version", current_version), false};
    return out;
  }
  // Only a newer build is an update; a lower one is never offered.
  if (!(*version > *current)) return out;

  LauncherUpdate update;
  update.version = version->text();
  update.notes = doc->notes;
  update.pub_date = doc->pub_date;
  const auto keys = candidate_keys();
  if (!doc->platforms) {
    update.download_url = *doc->url;
    update.signature = *doc->signature;
    out.update = std::move(update);
    return out;
  }
  for (const auto& key : keys) {
    auto it = doc->platforms->find(key);
    if (it == doc->platforms->end()) continue;
    update.download_url = it->second.url;
    update.signature = it->second.signature;
    out.update = std::move(update);
    return out;
  }
  out.error =
      CheckError{fmt::format("the platform `{}` was not found in the response `platforms` object", keys.front()), true};
  return out;
}

boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, CheckError>> check(Updater updater) {
  using Result = std::expected<std::optional<LauncherUpdate>, CheckError>;
  auto made = co_await make_client();
  if (!made) co_return std::unexpected(CheckError{made.error(), false});
  net::http::Client client = std::move(*made);
  const std::string& current = updater.config().current_version;

  std::optional<std::string> last_error;
  for (const auto& endpoint : updater.config().endpoints) {
    net::http::Request request;
    request.url = expand_endpoint(endpoint, current);
    request.headers.push_back({"Accept", "application/json"});
    auto sending = client.send(std::move(request));
    auto sent = co_await std::move(sending);
    if (!sent) {
      last_error = sent.error().message();
      LOG_DEBUG(lib_target, "self-update: feed request failed", {{"error", *last_error}});
      continue;
    }
    net::http::Response response = std::move(*sent);
    const int status = response.status();
    if (status == 204) co_return Result(std::nullopt);
    if (status < 200 || status > 299) {
      LOG_DEBUG(lib_target, "self-update: feed answered outside 2xx", {{"status", status}});
      // A refusal (a proxy or the host saying no) is not a feed that went missing.
      if (status == 401 || status == 403 || status == 407)
        last_error = fmt::format("the update server refused the request (HTTP {})", status);
      continue;
    }
    auto reading = response.text();
    auto body = co_await std::move(reading);
    if (!body) co_return std::unexpected(CheckError{body.error().message(), false});
    FeedOutcome outcome = read_feed(*body, current);
    if (outcome.document_error) {
      last_error = outcome.error->text;
      LOG_DEBUG(lib_target, "self-update: feed document refused", {{"error", *last_error}});
      continue;
    }
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    co_return Result(std::move(outcome.update));
  }
  co_return std::unexpected(CheckError{last_error.value_or(std::string(no_valid_release_text)), false});
}

boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, std::string>> check_feed(Updater updater) {
  auto checking = check(updater);
  auto result = co_await std::move(checking);
  if (result) co_return std::move(*result);
  if (result.error().no_platform_entry) {
    const std::string& e = result.error().text;
    LOG_INFO(lib_target, "self-update: feed lists no build for this platform - treating as up to date", {{"error", e}});
    co_return std::optional<LauncherUpdate>();
  }
  co_return std::unexpected(std::move(result.error().text));
}

// ---------------------------------------------------------------------------
// Download and signature

std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer) {
  namespace ms = kpm_core::minisign;
  auto key_bytes = decode_base64(pubkey);
  if (!key_bytes) return std::unexpected(std::string("the update public key is not valid base64"));
  const std::string key_text(key_bytes->begin(), key_bytes->end());
  auto key = ms::PublicKey::decode_file(key_text);
  if (!key) return std::unexpected(std::string(ms::message(key.error())));

  auto sig_bytes = decode_base64(update.signature);
  if (!sig_bytes) return std::unexpected(std::string("the update signature is not valid base64"));
  const std::string sig_text(sig_bytes->begin(), sig_bytes->end());
  auto signature = ms::Signature::decode(sig_text);
  if (!signature) return std::unexpected(std::string(ms::message(signature.error())));

  if (auto ok = ms::verify(*key, *signature, installer); !ok)
    return std::unexpected(std::string(ms::message(ok.error())));

  // The first `version:` field of the trusted comment names the signed build.
  std::string_view comment = signature->trusted_comment;
  std::optional<std::string_view> signed_version;
  while (true) {
    const std::size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!signed_version) return {};
  const std::string_view signed_plain = strip_v(*signed_version);
  const std::string_view announced_plain = strip_v(update.version);
  auto a = kpm_core::semver::parse_version(signed_plain);
  auto b = kpm_core::semver::parse_version(announced_plain);
  const bool same = (a && b) ? (*a == *b) : (signed_plain == announced_plain);
  if (!same) {
    return std::unexpected("The update was signed for version " + std::string(*signed_version) +
                           " but the update endpoint announced version " + update.version +
                           ". The endpoint response may have been tampered with to force installing a different "
                           "release.");
  }
  return {};
}

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_update(Updater updater,
                                                                                              LauncherUpdate update) {
  using Bytes = std::vector<std::uint8_t>;
  const UpdaterConfig& config = updater.config();
  LOG_INFO(lib_target, "self-update: downloading launcher update", {{"latest", update.version}});
  auto fail = [](std::string error) -> std::expected<Bytes, std::string> {
    LOG_WARN(lib_target, "self-update: download failed", {{"error", error}});
    return std::unexpected(std::move(error));
  };

  auto made = co_await make_client();
  if (!made) co_return fail(made.error());
  net::http::Client client = std::move(*made);
  if (!update.download_url.starts_with("https://")) {
    LOG_WARN(lib_target, "self-update: the installer is not fetched over https", {{"url", update.download_url}});
  }
  net::http::Request request;
  request.url = update.download_url;
  request.headers.push_back({"Accept", "application/octet-stream"});
  auto sending = client.send(std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(sent.error().message());
  net::http::Response response = std::move(*sent);
  if (response.status() < 200 || response.status() > 299) {
    co_return fail(fmt::format("Download request failed with status: {}", response.status()));
  }
  const std::optional<std::uint64_t> content_length = response.head().content_length();

  Bytes buffer;
  std::uint64_t downloaded = 0;
  while (true) {
    auto reading = response.next_chunk();
    auto chunk = co_await std::move(reading);
    if (!chunk) co_return fail(chunk.error().message());
    if (!*chunk) break;
    const std::string& data = **chunk;
    downloaded += data.size();
    emit_progress(config, boundary::SelfUpdateDownloading{downloaded, content_length});
    buffer.insert(buffer.end(), data.begin(), data.end());
  }
  LOG_INFO(lib_target, "self-update: download finished, verifying", {{"bytes", downloaded}});
  emit_progress(config, boundary::SelfUpdateFinished{downloaded});

  if (auto ok = verify_update(config.pubkey, update, buffer); !ok) co_return fail(ok.error());
  co_return std::move(buffer);
}

// ---------------------------------------------------------------------------
// Install

std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args) {
  std::vector<std::string> args = {"/P", "/UPDATE", "/R", "/ARGS"};
  args.insert(args.end(), launcher_args.begin(), launcher_args.end());
  return args;
}

std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer) {
  if (auto ok = verify_update(pubkey, update, installer); !ok) return ok;

  // This build runs an ELF executable or a script with its own interpreter line.
  const bool elf = installer.size() >= 4 && installer[0] == 0x7f && installer[1] == 'E' && installer[2] == 'L' &&
                   installer[3] == 'F';
  const bool script = installer.size() >= 2 && installer[0] == '#' && installer[1] == '!';
  if (!elf && !script) return std::unexpected(std::string(invalid_binary_text));

  // The feed's version names the folder and the file: it must be a plain name.
  if (!safe_name_part(update.version)) {
    return std::unexpected(fmt::format("the update's version `{}` cannot name a file", update.version));
  }
  return {};
}

std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update,
                                         std::span<const std::uint8_t> installer) {
  const UpdaterConfig& config = updater.config();
  if (auto ok = check_installer(config.pubkey, update, installer); !ok) return ok;

  std::error_code ec;
  std::filesystem::path root = config.temp_root;
  if (root.empty()) root = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("no temporary folder: {}", ec.message()));
  const std::string stem = config.product_name + "-" + update.version;
  // A private folder (0700) of our own, so nobody can swap the file between
  // writing and starting it. It stays: the installer runs from it.
  auto made = platform::PrivateTempDir::create(stem + "-updater-", root);
  if (!made) return std::unexpected(fmt::format("could not create the installer folder: {}", made.error().message()));
  const std::filesystem::path folder = made->release();
  const std::filesystem::path file = folder / (stem + "-installer");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(fmt::format("could not create the installer file: {}", std::strerror(errno)));
  std::size_t written = 0;
  while (written < installer.size()) {
    const ssize_t n = ::write(fd, installer.data() + written, installer.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(fmt::format("could not write the installer: {}", std::strerror(err)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    return std::unexpected(fmt::format("could not write the installer: {}", std::strerror(errno)));
  }

  if (config.before_exit) config.before_exit();

  platform::SpawnOptions options;
  options.program = file;
  options.args = installer_args(config.args);
  options.detached = true;
  auto child = platform::spawn(options);
  if (!child) return std::unexpected(child.error().message());
  if (config.exit_process) config.exit_process();
  return {};
}

// ---------------------------------------------------------------------------
// Shared helpers of the commands

std::expected<void, std::string> ensure_no_game_session(const std::function<bool()>& has_launched_game) {
  if (has_launched_game && has_launched_game()) {
    LOG_INFO(commands_target, "self-update: deferred - a launched game still holds a session channel");
    return std::unexpected(std::string(game_session_refusal));
  }
  return {};
}

std::expected<StagedUpdate, std::string> take_staged_update(SelfUpdateState& su) {
  std::lock_guard lock(su.staged_mutex);
  if (!su.staged) return std::unexpected(std::string(staged_gone_text));
  StagedUpdate out = std::move(*su.staged);
  su.staged.reset();
  return out;
}

boundary::SelfUpdateStatus available_status(std::string_view current, const LauncherUpdate& update, bool ready) {
  boundary::SelfUpdateStatus s;
  s.available = true;
  s.current_version = std::string(current);
  s.latest_version = update.version;
  s.notes = update.notes;
  s.ready = ready;
  return s;
}

boundary::SelfUpdateStatus up_to_date_status(std::string_view current) {
  boundary::SelfUpdateStatus s;
  s.current_version = std::string(current);
  return s;
}

boundary::SelfUpdateStatus failed_status(std::string_view current, std::string error) {
  boundary::SelfUpdateStatus s = up_to_date_status(current);
  s.error = std::move(error);
  return s;
}

// ---------------------------------------------------------------------------
// The commands

boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(UpdaterConfig config, SelfUpdateState& su) {
  const std::string current = config.current_version;
  auto updater = Updater::build(config);
  if (!updater) {
    const std::string& e = updater.error();
    LOG_WARN(commands_target, "self-update: failed to build updater", {{"error", e}});
    co_return failed_status(current, e);
  }
  LOG_INFO(commands_target, "self-update: checking for launcher update", {{"current", current}});
  auto checking = check_feed(*updater);
  auto result = co_await std::move(checking);
  if (!result) {
    const std::string& e = result.error();
    LOG_WARN(commands_target, "self-update: check failed", {{"current", current}, {"error", e}});
    co_return failed_status(current, e);
  }
  if (!*result) {
    LOG_INFO(commands_target, "self-update: up to date", {{"current", current}});
    co_return up_to_date_status(current);
  }
  const LauncherUpdate& update = **result;
  const bool ready = staged_version(su) == update.version;
  LOG_INFO(commands_target, "self-update: update available",
           {{"current", current}, {"latest", update.version}, {"ready", ready}});
  co_return available_status(current, update, ready);
}

boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, std::string>> download_self_update(
    UpdaterConfig config, SelfUpdateState& su) {
  using Result = std::expected<boundary::SelfUpdateStatus, std::string>;
  const std::string current = config.current_version;
  auto updater = Updater::build(config);
  if (!updater) {
    const std::string& e = updater.error();
    LOG_WARN(commands_target, "self-update: failed to build updater", {{"error", e}});
    co_return std::unexpected(e);
  }
  auto locking = su.op_lock.lock();
  auto guard = co_await std::move(locking);

  auto checking = check_feed(*updater);
  auto result = co_await std::move(checking);
  if (!result) {
    const std::string& e = result.error();
    LOG_WARN(commands_target, "self-update: pre-download check failed", {{"error", e}});
    co_return std::unexpected(e);
  }
  if (!*result) {
    clear_staged(su);
    co_return Result(up_to_date_status(current));
  }
  LauncherUpdate update = std::move(**result);
  {
    std::lock_guard lock(su.staged_mutex);
    if (su.staged && su.staged->update.version == update.version)
      co_return Result(available_status(current, update, true));
  }
  auto downloading = download_update(*updater, update);
  auto bytes = co_await std::move(downloading);
  if (!bytes) co_return std::unexpected(bytes.error());
  const std::uint64_t count = bytes->size();
  LOG_INFO(commands_target, "self-update: launcher update staged until the user updates",
           {{"latest", update.version}, {"bytes", count}});
  Result status(available_status(current, update, true));
  put_staged(su, StagedUpdate{std::move(update), std::move(*bytes)});
  co_return status;
}

boost::asio::awaitable<std::expected<ApplyOutcome, std::string>> apply_self_update(
    UpdaterConfig config, SelfUpdateState& su, std::function<bool()> has_launched_game) {
  using Result = std::expected<ApplyOutcome, std::string>;
  const std::string current = config.current_version;
  if (auto ok = ensure_no_game_session(has_launched_game); !ok) co_return std::unexpected(ok.error());
  auto updater = Updater::build(config);
  if (!updater) {
    const std::string& e = updater.error();
    LOG_WARN(commands_target, "self-update: failed to build updater", {{"error", e}});
    co_return std::unexpected(e);
  }
  auto locking = su.op_lock.lock();
  auto guard = co_await std::move(locking);

  const std::string staged = staged_version(su);
  const bool has_staged = [&] {
    std::lock_guard lock(su.staged_mutex);
    return su.staged.has_value();
  }();

  auto checking = check_feed(*updater);
  auto result = co_await std::move(checking);
  StagedUpdate build;
  if (!result) {
    const std::string& e = result.error();
    if (!has_staged) {
      LOG_WARN(commands_target, "self-update: pre-install check failed", {{"error", e}});
      co_return std::unexpected(e);
    }
    LOG_WARN(commands_target, "self-update: pre-install check failed; installing the staged build", {{"error", e}});
    auto taken = take_staged_update(su);
    if (!taken) co_return std::unexpected(taken.error());
    build = std::move(*taken);
  } else if (!*result) {
    LOG_INFO(commands_target, "self-update: apply called but already up to date - nothing to do",
             {{"current", current}});
    clear_staged(su);
    co_return Result(ApplyOutcome::up_to_date);
  } else if (has_staged && (*result)->version == staged) {
    auto taken = take_staged_update(su);
    if (!taken) co_return std::unexpected(taken.error());
    build = std::move(*taken);
  } else {
    LauncherUpdate update = std::move(**result);
    auto downloading = download_update(*updater, update);
    auto bytes = co_await std::move(downloading);
    if (!bytes) co_return std::unexpected(bytes.error());
    build = StagedUpdate{std::move(update), std::move(*bytes)};
  }

  // A game may have started during the download: keep the build for later.
  if (auto ok = ensure_no_game_session(has_launched_game); !ok) {
    put_staged(su, std::move(build));
    co_return std::unexpected(ok.error());
  }
  const std::string latest = build.update.version;
  LOG_INFO(commands_target, "self-update: installing launcher update", {{"current", current}, {"latest", latest}});
  if (auto installed = install(*updater, build.update, build.installer); !installed) {
    const std::string& e = installed.error();
    LOG_WARN(commands_target, "self-update: install failed", {{"error", e}});
    co_return std::unexpected(e);
  }
  co_return Result(ApplyOutcome::installer_started);
}

// ---------------------------------------------------------------------------
// On the running launcher

UpdaterConfig updater_config(shell::Shell& app, platform::SingleInstance* instance) {
  UpdaterConfig config;
  const shell::AppContext& context = app.context();
  config.endpoints = context.plugins.updater_endpoints;
  config.pubkey = context.plugins.updater_pubkey;
  config.current_version = context.identity.version;
  config.product_name = context.identity.product_name;
  const auto& args = app.process_args();
  if (args.size() > 1) config.args.assign(args.begin() + 1, args.end());
  shell::Shell* shell = &app;
  config.before_exit = [instance] {
    // The new build must be able to take the single-instance lock at once.
    if (instance) instance->release();
  };
  config.exit_process = [shell] { shell->exit(0); };
  config.emit = [shell](std::string_view event, std::string payload) { shell->emit(event, std::move(payload)); };
  return config;
}

boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(shell::Shell& app, SelfUpdateState& su) {
  const UpdaterConfig config = updater_config(app, su.instance);
  auto running = check_self_update(config, su);
  co_return co_await std::move(running);
}

boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, std::string>> download_self_update(
    shell::Shell& app, SelfUpdateState& su) {
  const UpdaterConfig config = updater_config(app, su.instance);
  auto running = download_self_update(config, su);
  co_return co_await std::move(running);
}

boost::asio::awaitable<std::expected<ApplyOutcome, std::string>> apply_self_update(
    shell::Shell& app, SelfUpdateState& su, std::function<bool()> has_launched_game) {
  const UpdaterConfig config = updater_config(app, su.instance);
  auto running = apply_self_update(config, su, std::move(has_launched_game));
  co_return co_await std::move(running);
}

}  // namespace orvane::self_update
