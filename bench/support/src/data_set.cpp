/*
 * Writes the benchmarks' data set to a text file and reads it back, so that separate programs can
 * work from one description. save and load must agree on the format line by line, and load accepts
 * only the exact header that save writes. A loaded set can then be turned into verification jobs
 * for a tree under any root. Failed checks end the program through die instead of returning an
 * error.
 */
#include "bench-support/data_set.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "bench-support/measure.hpp"

namespace bench {

namespace fs = std::filesystem;
namespace crypto = kdist_core::crypto;

namespace {

constexpr const char* header_line = "bench-data-set 1";

kdist_core::Digest parse_digest(const std::string& text) {
  auto d = crypto::parse_hash(text);
  if (!d) die("data-set.txt: bad hash " + text);
  return *d;
}

}  // namespace

std::uint64_t DataSet::bytes() const {
  std::uint64_t n = 0;
  for (const auto& f : files) n += f.size;
  return n;
}

std::vector<kdist_core::update::VerifyJob> DataSet::verify_jobs(const fs::path& root) const {
  std::vector<kdist_core::update::VerifyJob> jobs;
  for (const auto& f : files) {
    kdist_core::update::VerifyJob job;
    job.path = f.path;
    job.full_path = root / f.path;
    job.size = f.size;
    job.chunk_size = chunk_bytes;
    job.root_hash = f.root;
    job.chunk_hashes = f.chunks;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Line 1 the header, line 2 the KEK in hex, then one file a line:
// "PATH SIZE ROOT CHUNK..." with hashes in their text form.
void save(const fs::path& work, const DataSet& set) {
  // Written under a temporary name and renamed last, so a failed write does not replace an
  // existing data-set.txt.
  const fs::path tmp = work / "data-set.txt.tmp";
  {
    std::ofstream out(tmp);
    out << header_line << "\n";
    for (auto b : set.chunk_kek) out << fmt::format("{:02x}", b);
    out << "\n";
    for (const auto& f : set.files) {
      out << f.path << ' ' << f.size << ' ' << crypto::hash_text(f.root);
      for (const auto& c : f.chunks) out << ' ' << crypto::hash_text(c);
      out << "\n";
    }
    // Stream errors stick, so this one check also catches a failed open or an earlier failed
    // write.
    if (!out.flush()) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, work / "data-set.txt");
}

DataSet load(const fs::path& work) {
  std::ifstream in(work / "data-set.txt");
  std::string line;
  if (!std::getline(in, line) || line != header_line) die("no data set in " + work.string() + " (run make first)");
  DataSet set;
  // Two hex digits per key byte, which is why save pads each byte to two.
  if (!std::getline(in, line) || line.size() != set.chunk_kek.size() * 2) die("data-set.txt: bad key");
  for (std::size_t i = 0; i < set.chunk_kek.size(); ++i) {
    set.chunk_kek[i] = static_cast<std::uint8_t>(std::stoul(line.substr(i * 2, 2), nullptr, 16));
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    DataFile f;
    std::string root, chunk;
    if (!(fields >> f.path >> f.size >> root)) die("data-set.txt: bad line " + line);
    f.root = parse_digest(root);
    while (fields >> chunk) f.chunks.push_back(parse_digest(chunk));
    // Rounds up, since the last chunk may be short: 10 MiB in 4 MiB chunks needs 3 hashes, and an
    // empty file needs none.
    if (f.chunks.size() != (f.size + chunk_bytes - 1) / chunk_bytes) die("data-set.txt: chunk count of " + f.path);
    set.files.push_back(std::move(f));
  }
  return set;
}

}  // namespace bench
