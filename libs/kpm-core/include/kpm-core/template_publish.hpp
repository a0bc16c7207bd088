#pragma once

// Turning a local template into a template package archive for the
// registry: the template is laid down as a project in a private temporary
// folder, given its package.json and packed.

#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/archive.hpp"
#include "kpm-core/errors.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::templates {

struct PublishDetails {
  std::string version;
  std::string author;
  std::string license;
};

// The packed "<out>/<id>_<version>.zip". Templates are looked up beside the
// template folder; an unapproved base package does not stop the job, a
// template that queues `.unitypackage` files does.
boost::asio::awaitable<std::expected<archive::PackedArchive, errors::Error>> pack_for_publish(
    Context context, std::filesystem::path template_folder, std::filesystem::path out, PublishDetails details);

}  // namespace kpm_core::templates
