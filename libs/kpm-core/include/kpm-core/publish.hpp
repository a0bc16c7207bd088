#pragma once

// Publishing one packed archive to the registry: measure and hash it, open
// the publish (BeginPublish), upload it in one PUT or in numbered parts with
// up to four in flight, then close it (CompletePublish). A failure between
// the two operations abandons the publish (AbortPublish) before it is
// returned. Upload bodies are read from the archive as they are sent.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/registry_client.hpp"
#include "kpm-core/registry_records.hpp"
#include "net/http.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime

namespace kpm_core::registry {

using UploadedPart = KpmUploadedPart;
using PublishReason = RemoteReason;

struct PublishOutcome {
  std::string id;
  std::string name;
  std::string version;
  PublishState state;
  std::vector<PublishReason> reasons;
  std::optional<double> progress;  // bytesHashed / totalBytes; none when totalBytes is 0
};

// (bytes uploaded, total).
using UploadProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

struct PublishRequest {
  std::string manifest;  // package.json text, sent unchanged
  std::optional<std::string> signature;
  std::filesystem::path archive;
  std::string name;
  std::string version;
  UploadProgress progress;
};

// What the uploads need besides the client: the pool for file work and the
// clock for the pauses between attempts.
struct PublishEnv {
  runtime::Runtime* runtime = nullptr;
  runtime::Clock* clock = nullptr;
};

// A slice of the archive sent as one request body.
struct ArchiveSlice {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One upload with its retries: at most 4 attempts, transport failures, 429
// and 5xx retried after the back-off (from 1, 2 and 4 s) or the storage's
// Retry-After. Success carries the ETag when it is usable. An archive that
// cannot be read (or is shorter than the slice) fails with Io at once.
boost::asio::awaitable<std::expected<std::optional<std::string>, errors::Error>> put_with_retry(
    net::http::Client client, runtime::Clock& clock, std::string url, ArchiveSlice body,
    std::vector<UploadHeader> headers);

// Abandoned by its caller (Asio cancellation), it stops where it stands: the
// part uploads in flight end with it, and nothing more is sent, the abort
// included.
boost::asio::awaitable<std::expected<PublishOutcome, errors::Error>> publish(RegistryClient client, PublishEnv env,
                                                                             PublishRequest request);

}  // namespace kpm_core::registry
