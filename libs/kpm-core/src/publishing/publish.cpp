#include "kpm-core/publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "kpm-core/download.hpp"
#include "kpm-core/sha256.hpp"
#include "net/retry.hpp"
#include "net/retry_counts.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace kpm_core::registry {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

constexpr std::size_t parts_in_flight = 4;
// The most of a storage error page read: only its first 300 characters are shown.
constexpr std::size_t upload_error_page_limit = 64uz * 1024;

Error io_error(int errnum, const stdfs::path& path) {
  return Error::io(std::error_code(errnum, std::generic_category()), path);
}

// Runs file work on the blocking pool; a lost job is "background task failed".
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(runtime::Runtime& rt, stdfs::path path, F fn) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> out;
  try {
    auto job = rt.blocking(std::move(fn));
    out.emplace(co_await std::move(job));
  } catch (const std::exception&) {
    out.emplace(std::unexpected(Error::io(errors::IoError::other("background task failed"), path)));
  }
  co_return std::move(*out);
}

std::expected<std::uint64_t, Error> archive_size(const stdfs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(io_error(errno, path));
  return static_cast<std::uint64_t>(st.st_size);
}

// A slice of a file read as the transfer asks for it, through a handle of
// its own (pread), so parts never share a file position. A read that fails,
// or finds the file shorter than the slice, aborts the transfer and is kept:
// the upload then fails for the archive, not for the request.
class SliceSource final : public net::http::BodySource {
 public:
  SliceSource(platform::UniqueFd fd, ArchiveSlice slice) : fd_(std::move(fd)), slice_(std::move(slice)) {}
  std::uint64_t size() const override { return slice_.length; }
  std::expected<std::size_t, net::Error> read(std::uint64_t offset, char* into, std::size_t room) override {
    if (offset >= slice_.length) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, slice_.length - offset));
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), into, want, static_cast<off_t>(slice_.offset + offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        auto failure =
            n < 0 ? errors::IoError::from_errno(errno) : errors::IoError::other("failed to fill whole buffer");
        std::string text = fmt::format("{}: {}", slice_.file.native(), failure.text());
        {
          std::lock_guard lock(m_);
          failure_ = std::move(failure);
        }
        return std::unexpected(net::Error(net::ErrorKind::io, std::move(text)));
      }
      return static_cast<std::size_t>(n);
    }
  }
  // Read from the transfer's thread; asked once the transfer has ended.
  std::optional<errors::IoError> failure() const {
    std::lock_guard lock(m_);
    return failure_;
  }

 private:
  platform::UniqueFd fd_;
  ArchiveSlice slice_;
  mutable std::mutex m_;
  std::optional<errors::IoError> failure_;
};

std::optional<std::string> usable_etag(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (const char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(*value);
}

Error rejected(std::string text) { return Error::rejected(std::move(text)); }

// The plan's refusals, before any upload.
std::optional<Error> check_plan(const BeginPublishUpload& upload, std::uint64_t size) {
  if (upload.kind == "single") {
    if (!upload.url) return rejected("the registry returned a single upload without a URL");
    return std::nullopt;
  }
  if (upload.kind != "multipart")
    return rejected(fmt::format("the registry returned an unknown upload kind `{}`", upload.kind));
  if (upload.part_size <= 0) return rejected("the registry returned a multipart upload without a part size");
  const auto part_size = static_cast<std::uint64_t>(upload.part_size);
  const std::uint64_t expected = size == 0 ? 0 : (size + part_size - 1) / part_size;
  const std::size_t listed = upload.parts ? upload.parts->size() : 0;
  if (listed != expected)
    return rejected(fmt::format("the registry returned {} part URLs for {} parts", listed, expected));
  // A number outside 1..count would put the part's range outside the archive.
  for (const auto& part : upload.parts ? *upload.parts : std::vector<BeginPublishPart>{}) {
    if (part.part_number < 1 || static_cast<std::uint64_t>(part.part_number) > expected) {
      return rejected(fmt::format("the registry returned part number {} outside 1 to {}", part.part_number, expected));
    }
  }
  return std::nullopt;
}

// What the part jobs of one publish share; every job holds it. The jobs run
// on one strand, so only the byte counter is touched from more than one.
struct Parts {
  Parts(const RegistryClient& c, PublishEnv e, const PublishRequest& r, const BeginPublishUpload& u, std::uint64_t s)
      : http(c.client()),
        env(e),
        archive(r.archive),
        progress(r.progress),
        listed(u.parts ? *u.parts : std::vector<BeginPublishPart>{}),
        headers(u.headers),
        part_size(static_cast<std::uint64_t>(u.part_size)),
        size(s) {}
  net::http::Client http;
  PublishEnv env;
  stdfs::path archive;
  UploadProgress progress;
  std::vector<BeginPublishPart> listed;
  std::vector<UploadHeader> headers;
  std::uint64_t part_size;
  std::uint64_t size;
  std::size_t next = 0;  // the next listed part to start
  std::atomic<std::uint64_t> uploaded{0};
  std::vector<std::expected<UploadedPart, Error>> results;  // in the order parts end
};

boost::asio::awaitable<std::expected<UploadedPart, Error>> upload_part(std::shared_ptr<Parts> parts,
                                                                       BeginPublishPart part) {
  const std::uint64_t offset = (static_cast<std::uint64_t>(part.part_number) - 1) * parts->part_size;
  const std::uint64_t length = std::min(parts->size - offset, parts->part_size);
  auto putting = put_with_retry(parts->http, *parts->env.clock, part.url, ArchiveSlice{parts->archive, offset, length},
                                parts->headers);
  auto put = co_await std::move(putting);
  if (!put) co_return std::unexpected(std::move(put.error()));
  const std::uint64_t now = parts->uploaded.fetch_add(length) + length;
  if (parts->progress) parts->progress(now, parts->size);
  if (!*put) co_return std::unexpected(rejected(fmt::format("part {} upload returned no ETag", part.part_number)));
  co_return UploadedPart{part.part_number, std::move(**put)};
}

// One of the (at most four) part jobs: takes the next listed part whenever
// its last one has ended, a failed one included, until none is left or the
// publish is abandoned. The publish's cancellation reaches the request or
// pause in flight, and no later part starts.
boost::asio::awaitable<void> part_job(std::shared_ptr<Parts> parts) {
  for (;;) {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none || parts->next == parts->listed.size()) break;
    BeginPublishPart part = parts->listed[parts->next++];
    std::optional<std::expected<UploadedPart, Error>> result;
    try {
      auto uploading = upload_part(parts, std::move(part));
      result.emplace(co_await std::move(uploading));
    } catch (const std::exception& e) {
      result.emplace(std::unexpected(Error::message(e.what())));
    }
    parts->results.push_back(std::move(*result));
  }
  // Asio 1.81's co_spawn would throw from its own last step when cancelled.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
}

// The part jobs as one group on the caller's strand: the caller's
// cancellation reaches every job, and the group ends only once every job has.
boost::asio::awaitable<void> run_part_jobs(std::shared_ptr<Parts> parts) {
  auto strand = co_await boost::asio::this_coro::executor;
  using Job = decltype(boost::asio::co_spawn(strand, part_job(parts), boost::asio::deferred));
  std::vector<Job> jobs;
  const std::size_t count = std::min(parts->listed.size(), parts_in_flight);
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    jobs.push_back(boost::asio::co_spawn(strand, part_job(parts), boost::asio::deferred));
  auto group = boost::asio::experimental::make_parallel_group(std::move(jobs));
  auto waiting = group.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  (void)co_await std::move(waiting);  // the jobs catch what they throw
}

boost::asio::awaitable<std::expected<std::vector<UploadedPart>, Error>> upload_multipart(
    RegistryClient client, PublishEnv env, PublishRequest request, BeginPublishUpload upload, std::uint64_t size) {
  auto parts = std::make_shared<Parts>(client, env, request, upload, size);
  if (!parts->listed.empty()) {
    auto running = runtime::on_own_strand(run_part_jobs(parts));
    co_await std::move(running);
  }
  std::vector<UploadedPart> out;
  for (auto& result : parts->results) {
    if (!result) co_return std::unexpected(std::move(result.error()));
    out.push_back(std::move(*result));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.part_number < b.part_number; });
  co_return out;
}

PublishOutcome outcome_of(PublishRecord record) {
  PublishOutcome out{std::move(record.id),    std::move(record.name),    std::move(record.version),
                     std::move(record.state), std::move(record.reasons), std::nullopt};
  if (record.progress.total_bytes != 0) {
    out.progress = static_cast<double>(record.progress.bytes_hashed) / static_cast<double>(record.progress.total_bytes);
  }
  return out;
}

// Everything between a successful BeginPublish and CompletePublish.
boost::asio::awaitable<std::expected<std::optional<std::vector<UploadedPart>>, Error>> upload(
    RegistryClient client, PublishEnv env, PublishRequest request, BeginPublishUpload plan, std::uint64_t size,
    std::string digest) {
  if (auto refusal = check_plan(plan, size)) co_return std::unexpected(std::move(*refusal));
  if (plan.kind == "single") {
    // The body is streamed from the file, so the changed-file check hashes
    // the file again instead of holding it whole.
    auto hashing = on_pool(*env.runtime, request.archive, [&] { return sha256_of_file(request.archive); });
    auto again = co_await std::move(hashing);
    if (!again) co_return std::unexpected(std::move(again.error()));
    if (*again != digest) {
      co_return std::unexpected(
          rejected(fmt::format("{} changed while publishing", errors::display_path(request.archive))));
    }
    auto putting =
        put_with_retry(client.client(), *env.clock, *plan.url, ArchiveSlice{request.archive, 0, size}, plan.headers);
    auto put = co_await std::move(putting);
    if (!put) co_return std::unexpected(std::move(put.error()));
    if (request.progress) request.progress(size, size);
    co_return std::optional<std::vector<UploadedPart>>{};
  }
  auto uploading = upload_multipart(client, env, request, plan, size);
  auto parts = co_await std::move(uploading);
  if (!parts) co_return std::unexpected(std::move(parts.error()));
  co_return std::optional<std::vector<UploadedPart>>(std::move(*parts));
}

}  // namespace

boost::asio::awaitable<std::expected<std::optional<std::string>, Error>> put_with_retry(
    net::http::Client client, runtime::Clock& clock, std::string url, ArchiveSlice body,
    std::vector<UploadHeader> headers) {
  const std::string shown = url_without_query(url);
  net::http::BoundedRetries retries(net::http::retry_counts::publish_upload);
  for (;;) {
    platform::UniqueFd fd(::open(body.file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) co_return std::unexpected(io_error(errno, body.file));
    net::http::Request request;
    request.method = net::http::Method::put;
    request.url = url;
    for (const auto& h : headers) request.headers.push_back({h.name, h.value});
    auto source = std::make_shared<SliceSource>(std::move(fd), body);
    request.body_source = source;
    net::http::Client http = client;  // a handle; copies share the pool
    auto sending = http.send(std::move(request));
    auto sent = co_await std::move(sending);
    // An archive that can no longer be read is not retried: it is the archive's failure.
    if (auto failure = source->failure()) co_return std::unexpected(Error::io(std::move(*failure), body.file));
    std::optional<std::chrono::nanoseconds> wait;
    if (!sent) {
      // Any failed request is sent again: each is the whole body to its
      // pre-signed address, so a copy the storage got in part is replaced.
      wait = retries.next(std::nullopt);
      if (!wait) co_return std::unexpected(Error(Error::Network{shown, sent.error().message()}));
    } else {
      net::http::Response response = std::move(*sent);
      const int status = response.status();
      if (status >= 200 && status <= 299) {
        auto etag = usable_etag(response.head().header("etag"));
        response.cancel();
        co_return etag;
      }
      if (net::http::retryable_status(status)) wait = retries.next(net::http::retry_after(response.head().headers));
      if (!wait) {
        auto reading = response.text(upload_error_page_limit);
        auto text = co_await std::move(reading);
        const std::string body_text = text ? download::body_text(response.head(), *text) : std::string();
        co_return std::unexpected(
            Error(Error::Http{static_cast<std::uint16_t>(status), shown, download::body_excerpt(body_text)}));
      }
      response.cancel();
    }
    auto pausing = clock.sleep_for(*wait);
    co_await std::move(pausing);
  }
}

boost::asio::awaitable<std::expected<PublishOutcome, Error>> publish(RegistryClient client, PublishEnv env,
                                                                     PublishRequest request) {
  auto measuring = on_pool(*env.runtime, request.archive, [&] { return archive_size(request.archive); });
  auto size = co_await std::move(measuring);
  if (!size) co_return std::unexpected(std::move(size.error()));
  auto hashing = on_pool(*env.runtime, request.archive, [&] { return sha256_of_file(request.archive); });
  auto digest = co_await std::move(hashing);
  if (!digest) co_return std::unexpected(std::move(digest.error()));

  BeginPublish begin{{{request.name, request.version, *size, *digest, request.signature, request.manifest}}};
  auto beginning = client.execute(begin);
  auto begun = co_await std::move(beginning);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  const std::string id = begun->kpm.begin_publish.id;

  auto uploading = upload(client, env, request, begun->kpm.begin_publish.upload, *size, *digest);
  auto uploaded = co_await std::move(uploading);
  if (!uploaded) {
    const AbortPublish abandon{{id}};
    auto aborting = client.execute(abandon);
    (void)co_await std::move(aborting);  // the upload's failure is the one to report
    co_return std::unexpected(std::move(uploaded.error()));
  }

  const CompletePublish complete{{id, std::move(*uploaded)}};
  auto completing = client.execute(complete);
  auto completed = co_await std::move(completing);
  if (!completed) co_return std::unexpected(std::move(completed.error()));
  co_return outcome_of(std::move(completed->kpm.complete_publish));
}

}  // namespace kpm_core::registry
