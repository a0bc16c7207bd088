#pragma once
// The registry's publish records (the GraphQL variables of a publish and the
// pieces of its replies), the result of the publish commands, and the checks a
// template definition passes before kpm_template_save writes it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/registry_records.hpp"
#include "kpm-core/template.hpp"
#include "records/records.hpp"

namespace boundary::kpm {

using kpm_core::templates::TemplateDefinition;

// The checks of kpm_template_save, in order: the id, the base, each dependency
// range, the original id, and that no other definition has the id (saving a
// definition under its own original id is allowed). The error is the command's text.
std::expected<void, std::string> check_template_save(const TemplateDefinition& definition,
                                                     const std::optional<std::string>& original_id,
                                                     const std::function<bool(std::string_view id)>& id_taken);

// The registry's publish records are kpm-core's; these are their names here.
using kpm_core::registry::AbortPublishVariables;
using kpm_core::registry::BeginPublishVariables;
using kpm_core::registry::CompletePublishVariables;
using kpm_core::registry::KpmBeginPublishInput;
using kpm_core::registry::KpmUploadedPart;
using kpm_core::registry::PublishState;
using kpm_core::registry::PublishStateWord;
using kpm_core::registry::RemoteReason;

// "<code> (<path>): <message>", or "<code>: <message>" without a path.
std::string to_text(const RemoteReason& reason);

// Which credential sent a publish.
enum class PublishCredential { ApiKey, Session };

inline constexpr std::string_view no_publish_credential =
    "sign in, or create an API key with the kpm_publish scope in Settings";

struct PublishResult {
  std::string id;
  std::string name;
  std::string version;
  std::string state;                 // the PublishState as text
  std::vector<std::string> reasons;  // each RemoteReason's text form
  std::vector<std::string> warnings;
  PublishCredential credential = PublishCredential::Session;
};

}  // namespace boundary::kpm

namespace records {

template <>
struct Codec<boundary::kpm::PublishCredential> : Words<boundary::kpm::PublishCredential> {
  using E = boundary::kpm::PublishCredential;
  static constexpr std::string_view name = "PublishCredential";
  static constexpr std::array words = {Word<E>{E::ApiKey, "apiKey"}, Word<E>{E::Session, "session"}};
};

template <>
struct Codec<boundary::kpm::PublishResult> : Record<boundary::kpm::PublishResult> {
  using T = boundary::kpm::PublishResult;
  static constexpr std::string_view name = "PublishResult";
  static constexpr auto fields =
      std::tuple(field<&T::id>("id"), field<&T::name>("name"), field<&T::version>("version"), field<&T::state>("state"),
                 field<&T::reasons>("reasons"), field<&T::warnings>("warnings"), field<&T::credential>("credential"));
};

}  // namespace records
