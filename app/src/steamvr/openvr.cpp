/*
 * Wraps each request in one short OpenVR session. The argument is first checked as a C string,
 * then with_applications loads the library, resolves three entry points, initialises OpenVR and
 * hands the function table to the request's lambda. The lambda picks its entry by index and casts
 * it to that entry's signature, so index constants and function types have to agree. A non-zero
 * answer becomes an error text, and a step that fails ends the request.
 */
#include "steamvr/openvr.hpp"

#include <functional>
#include <optional>

#include <fmt/format.h>

#include "platform/dynamic_library.hpp"
#include "records/utf8.hpp"

namespace orvane::steamvr {

namespace {

using AnyFn = void (*)();
using InitFn = std::uint32_t (*)(std::int32_t* error, std::int32_t type, const char* startup_info);
using ShutdownFn = void (*)();
using GetInterfaceFn = void* (*)(const char* name, std::int32_t* error);
using AddManifestFn = std::int32_t (*)(const char* path, bool temporary);
using PathFn = std::int32_t (*)(const char* text);
using IdentifyFn = std::int32_t (*)(std::uint32_t pid, const char* app_key);

// The text as the C string a request passes; a NUL inside stops it.
std::expected<std::string, std::string> c_text(std::string text) {
  // A C function reads up to the first NUL and would act on a shortened path or key. For a, b,
  // NUL, c the request is refused, naming byte 2.
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    return std::unexpected(fmt::format("the text holds a NUL character at byte {}", nul));
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) { return records::utf8_lossy(path.string()); }

std::string application_error(std::int32_t answer) { return fmt::format("EVRApplicationError {}", answer); }

// Loads, initialises, hands the table to `call`, shuts down and unloads.
Outcome with_applications(const std::filesystem::path& library,
                          const std::function<Outcome(const AnyFn* table)>& call) {
  auto lib = platform::DynamicLibrary::open(library);
  if (!lib) return std::unexpected(fmt::format("load {}: {}", path_text(library), lib.error()));

  const char* names[] = {"VR_InitInternal2", "VR_ShutdownInternal", "VR_GetGenericInterface"};
  void* found[3] = {};
  for (int i = 0; i < 3; ++i) {
    found[i] = lib->symbol(names[i]);
    // The entry points are all resolved before init runs, so a library lacking one is refused
    // while there is still nothing to shut down.
    if (found[i] == nullptr) return std::unexpected(fmt::format("openvr_api.dll has no {}", names[i]));
  }
  const auto init = reinterpret_cast<InitFn>(found[0]);
  const auto shutdown = reinterpret_cast<ShutdownFn>(found[1]);
  const auto get_interface = reinterpret_cast<GetInterfaceFn>(found[2]);

  std::int32_t error = 0;
  (void)init(&error, background_application, nullptr);
  // A failed start returns without calling shutdown; from here on, the normal path has to reach
  // it.
  if (error != 0) return std::unexpected(fmt::format("VR_Init failed (EVRInitError {})", error));

  const std::string name(applications_interface);
  void* table = get_interface(name.c_str(), &error);
  Outcome result;
  if (table == nullptr || error != 0) {
    result = std::unexpected(fmt::format("IVRApplications_007 unavailable (EVRInitError {})", error));
  } else {
    result = call(static_cast<const AnyFn*>(table));
  }
  // Both branches above come through here, so a missing table or a failed call still ends the
  // session. It must run while `lib` is alive, because shutdown points into that library.
  shutdown();
  return result;  // the library unloads with `lib`
}

Outcome answered(std::int32_t answer) {
  if (answer != 0) return std::unexpected(application_error(answer));
  return {};
}

}  // namespace

Outcome openvr_add_manifest(const std::filesystem::path& library, const std::filesystem::path& manifest) {
  auto text = c_text(path_text(manifest));
  if (!text) return std::unexpected(text.error());
  return with_applications(library, [&](const AnyFn* table) {
    // The false is the `temporary` argument. The lambda can capture the text by reference because
    // it runs before with_applications returns.
    return answered(reinterpret_cast<AddManifestFn>(table[add_manifest_entry])(text->c_str(), false));
  });
}

Outcome openvr_remove_manifest(const std::filesystem::path& library, const std::filesystem::path& manifest) {
  auto text = c_text(path_text(manifest));
  if (!text) return std::unexpected(text.error());
  return with_applications(library, [&](const AnyFn* table) {
    return answered(reinterpret_cast<PathFn>(table[remove_manifest_entry])(text->c_str()));
  });
}

Outcome openvr_identify(const std::filesystem::path& library, std::uint32_t process_id, std::string_view app_key) {
  auto text = c_text(std::string(app_key));
  if (!text) return std::unexpected(text.error());
  return with_applications(library, [&](const AnyFn* table) {
    return answered(reinterpret_cast<IdentifyFn>(table[identify_entry])(process_id, text->c_str()));
  });
}

Outcome openvr_clear_scene(const std::filesystem::path& library, std::string_view app_key, const Pause& pause) {
  auto text = c_text(std::string(app_key));
  if (!text) return std::unexpected(text.error());
  return with_applications(library, [&](const AnyFn* table) -> Outcome {
    const auto clear = reinterpret_cast<PathFn>(table[clear_scene_entry]);
    // Taken once OpenVR is up, so loading and initialising do not use up the 15 s.
    const auto deadline = pause.now() + clear_scene_deadline;
    for (;;) {
      const std::int32_t answer = clear(text->c_str());
      // Any answer other than the two "not yet" codes ends the loop, with 0 turning into success.
      if (answer != 112 && answer != 116) return answered(answer);
      // Tested after asking, so there is at least one ask. With instant answers, the ask at 15.0 s
      // is not yet past the deadline; the one at 15.25 s is the last.
      if (pause.now() > deadline) return std::unexpected(application_error(answer));
      pause.sleep(clear_scene_pause);
    }
  });
}

Outcome openvr_clear_scene(const std::filesystem::path& library, std::string_view app_key) {
  return openvr_clear_scene(library, app_key, Pause::real());
}

}  // namespace orvane::steamvr
