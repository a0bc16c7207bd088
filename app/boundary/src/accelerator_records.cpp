#include "boundary/accelerator_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "detail/text.hpp"

namespace boundary::accelerator {

namespace {

using detail::trim;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }

// A sample value as a count: negative and NaN give 0, fractions are cut, 2^64 and above saturate.
std::optional<std::uint64_t> sample_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: a negative or vanishing value counts 0, a huge one saturates.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    return text.front() == '-' || tiny ? 0 : u64_max;
  }
  if (ec != std::errc{}) return std::nullopt;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return u64_max;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

std::string linked_key(std::string_view project_path) {
  // Linux names are case-sensitive and a backslash is an ordinary character:
  // only "." and ".." parts, repeated "/" and trailing "/" are normalised away.
  if (project_path.empty()) return {};
  std::string key = std::filesystem::path(std::string(project_path)).lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::expected<records::Value, records::Error> stored_value(const AcceleratorPrefs& prefs) {
  return records::to_value(prefs);
}

std::string installer_file_name(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty()) {
    auto slash = rest.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!segment.empty()) return std::string(segment);
    rest = rest.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  return "unity-accelerator-installer";
}

AcceleratorRelease offered_release() {
  return AcceleratorRelease{std::string(release_version),
                            std::string(release_date),
                            std::string(release_url),
                            installer_file_name(release_url),
                            std::string(downloads_page_url),
                            std::string(docs_url),
                            std::string(terms_url),
                            std::string(teams_terms_url)};
}

AcceleratorMetrics parse_metrics(std::string_view text) {
  AcceleratorMetrics m;
  struct Counter {
    std::string_view name;
    std::uint64_t AcceleratorMetrics::*field;
  };
  static constexpr Counter counters[] = {
      {"uta_agent_protobuf_cache_hits", &AcceleratorMetrics::hits},
      {"uta_agent_protobuf_cache_misses", &AcceleratorMetrics::misses},
      {"uta_agent_protobuf_cache_bytes_in", &AcceleratorMetrics::bytes_in},
      {"uta_agent_protobuf_cache_bytes_out", &AcceleratorMetrics::bytes_out},
      {"uta_agent_protobuf_connects", &AcceleratorMetrics::connects},
      {"uta_agent_cache_files_evicted_unscheduled", &AcceleratorMetrics::evicted_files},
      {"uta_agent_cache_bytes_evicted_unscheduled", &AcceleratorMetrics::evicted_bytes},
  };
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    auto space = line.rfind(' ');
    if (space == std::string_view::npos) continue;
    std::string_view name = line.substr(0, space);
    name = trim(name.substr(0, name.find('{')));
    auto count = sample_count(trim(line.substr(space + 1)));
    if (!count) continue;
    for (const auto& c : counters) {
      if (c.name == name) m.*(c.field) = saturating_add(m.*(c.field), *count);
    }
  }
  return m;
}

std::optional<AcceleratorMetrics> metrics_from_answer(int http_status, std::string_view body) {
  if (http_status < 200 || http_status > 299) return std::nullopt;
  if (body.find("uta_agent_") == std::string_view::npos) return std::nullopt;
  return parse_metrics(body);
}

std::uint64_t eviction_floor_bytes(std::uint64_t min_free_bytes, std::uint64_t min_free_percent,
                                   std::uint64_t volume_total_bytes) {
  const std::uint64_t percent = std::min<std::uint64_t>(min_free_percent, 100);
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(volume_total_bytes, percent, &product)) product = u64_max;
  return std::max(min_free_bytes, product / 100);
}

AcceleratorStorage make_storage(StorageUsage usage, std::optional<VolumeSpace> volume, std::uint64_t min_free_bytes,
                                std::uint64_t min_free_percent) {
  AcceleratorStorage s;
  s.usage = std::move(usage);
  if (volume) s.eviction_floor_bytes = eviction_floor_bytes(min_free_bytes, min_free_percent, volume->total_bytes);
  s.volume = std::move(volume);
  s.min_free_bytes = min_free_bytes;
  s.min_free_percent = min_free_percent;
  return s;
}

std::string dashboard_url(std::uint16_t http_port) {
  return "http://127.0.0.1:" + std::to_string(http_port) + "/dashboard";
}

std::uint64_t count_linked(const std::vector<AcceleratorProject>& projects) {
  return static_cast<std::uint64_t>(
      std::count_if(projects.begin(), projects.end(), [](const AcceleratorProject& p) { return p.linked; }));
}

bool is_unity_signer(std::string_view signer) {
  std::string lower(signer);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "unity technologies";
}

InstallerSignature verified_signature(std::string signer) {
  InstallerSignature s;
  s.state = SignatureState::Verified;
  s.unity = is_unity_signer(signer);
  s.signer = std::move(signer);
  return s;
}

}  // namespace boundary::accelerator
