#pragma once
// Fetching Unity's installer once the terms are accepted, with progress
// events to the page, and reporting who signed it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "accelerator/machine.hpp"
#include "boundary/accelerator_records.hpp"

namespace runtime {
class Runtime;
}
namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

// "accelerator-progress" with {done, total} to the page.
void emit_progress(core::EventSink& events, std::uint64_t done, std::optional<std::uint64_t> total);

boost::asio::awaitable<std::expected<boundary::accelerator::InstallerDownload, std::string>> download_command(
    core::EventSink& events, runtime::Runtime& rt, std::shared_ptr<Machine> machine);

}  // namespace orvane::accelerator
