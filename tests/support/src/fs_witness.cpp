#include "test-support/fs_witness.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "test-support/build_paths.hpp"

namespace test_support {
namespace fs = std::filesystem;

namespace {

// Device, inode number, and which life of that number: a removed folder's
// number is given to the next file made.
using Inode = std::tuple<unsigned long, unsigned long, unsigned>;

struct Event {
  char what = 0;  // W M S X A R V O
  Inode inode{};
  Inode parent{};    // A, R
  char type = 0;     // A, R: f d l o
  fs::path path;     // A, R
  fs::path stash;    // R of a file, when it was kept
  std::string text;  // O
};

using Lives = std::map<std::pair<unsigned long, unsigned long>, unsigned>;

struct Log {
  std::vector<Event> events;
  Lives lives;  // the last life of each number
};

Log read_log(const fs::path& log) {
  std::vector<Event> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2) continue;
    Event e;
    e.what = line[0];
    std::istringstream fields(line.substr(2));
    int pid = 0;
    fields >> pid;
    switch (e.what) {
      case 'W':
      case 'M':
      case 'S': fields >> std::get<0>(e.inode) >> std::get<1>(e.inode); break;
      case 'X': break;
      case 'A':
      case 'R':
      case 'V': {
        fields >> std::get<0>(e.parent) >> std::get<1>(e.parent) >> std::get<0>(e.inode) >> std::get<1>(e.inode) >>
            e.type;
        std::string rest;
        std::getline(fields, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        const auto tab = rest.find('\t');
        e.path = rest.substr(0, tab);
        if (tab != std::string::npos) e.stash = rest.substr(tab + 1);
        break;
      }
      case 'O': {
        std::string rest;
        std::getline(fields, rest);
        e.text = rest;
        break;
      }
      default: continue;
    }
    out.push_back(std::move(e));
  }
  // Each number's life: it ends when a folder is removed, or a file is
  // removed and could not be kept.
  std::map<std::pair<unsigned long, unsigned long>, unsigned> lives;
  auto life = [&](Inode& i) { std::get<2>(i) = lives[{std::get<0>(i), std::get<1>(i)}]; };
  for (auto& e : out) {
    life(e.inode);
    life(e.parent);
    if (e.what == 'R' && (e.type == 'd' || e.stash.empty())) ++lives[{std::get<0>(e.inode), std::get<1>(e.inode)}];
  }
  return Log{std::move(out), std::move(lives)};
}

bool is_under(const fs::path& path, const fs::path& root) {
  const auto p = path.lexically_normal();
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// What is at `path` now, in its last life.
std::optional<Inode> inode_of(const fs::path& path, const Lives& last) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const auto l = last.find({st.st_dev, st.st_ino});
  return Inode{st.st_dev, st.st_ino, l == last.end() ? 0 : l->second};
}

// The folders under `roots` by inode, and every regular file's paths.
struct Tree {
  std::map<Inode, fs::path> folders;
  std::map<Inode, std::vector<fs::path>> files;
};

Tree walk(std::initializer_list<fs::path> roots, const Lives& lives) {
  Tree t;
  for (const auto& root : roots) {
    if (auto i = inode_of(root, lives)) t.folders[*i] = root;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const auto st = it->symlink_status(ec);
      if (ec) break;
      auto i = inode_of(it->path(), lives);
      if (!i) continue;
      if (fs::is_directory(st)) t.folders[*i] = it->path();
      if (fs::is_regular_file(st)) t.files[*i].push_back(it->path());
    }
  }
  return t;
}

}  // namespace

FsWitness::FsWitness(fs::path root) : root_(fs::weakly_canonical(root)) {
  log_ = work_ / "calls.log";
  stash_ = work_ / "stash";
  fs::create_directories(stash_);
  std::ofstream(log_).flush();
}

FsWitness::~FsWitness() = default;

void FsWitness::record(TempEnv& env) const {
  env.set("LD_PRELOAD", program_path("liborvane_fs_witness.so"));
  env.set("WITNESS_LOG", log_.string());
  env.set("WITNESS_ROOT", root_.string());
  env.set("WITNESS_STASH", stash_.string());
  // The sanitizer runtime need not come first: the recorder only passes calls on.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
}

void FsWitness::stop_recording(TempEnv& env) {
  for (const char* name : {"LD_PRELOAD", "WITNESS_LOG", "WITNESS_ROOT", "WITNESS_STASH"}) env.set(name, std::nullopt);
}

FsWitness::Cut FsWitness::judge(std::string_view marker) const { return run(marker, false); }
FsWitness::Cut FsWitness::cut(std::string_view marker) const { return run(marker, true); }

FsWitness::Cut FsWitness::run(std::string_view marker, bool apply) const {
  const Log read = read_log(log_);
  const std::vector<Event>& events = read.events;
  Cut out;
  std::size_t at = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].what == 'O' && events[i].text.find(marker) != std::string::npos) {
      at = i;
      out.found = true;
      break;
    }
  }
  // The last flush of each inode and of everything before the cut.
  std::map<Inode, std::size_t> flushed;
  std::optional<std::size_t> all_flushed;
  for (std::size_t i = 0; i < at; ++i) {
    if (events[i].what == 'S') flushed[events[i].inode] = i;
    if (events[i].what == 'X') all_flushed = i;
  }
  auto flushed_after = [&](const Inode& inode, std::size_t i) {
    if (all_flushed && *all_flushed > i) return true;
    auto f = flushed.find(inode);
    return f != flushed.end() && f->second > i;
  };
  // A folder whose own removal survives takes what was done inside it along.
  std::map<Inode, std::size_t> folder_gone;
  for (std::size_t i = 0; i < at; ++i) {
    const Event& e = events[i];
    if (e.what == 'R' && e.type == 'd' && flushed_after(e.parent, i)) folder_gone[e.inode] = i;
  }
  auto survives = [&](const Inode& inode, std::size_t i) {
    if (i >= at) return false;
    if (flushed_after(inode, i)) return true;
    auto g = folder_gone.find(inode);
    return g != folder_gone.end() && g->second > i;
  };

  // Bytes and modes first, in call order; then the names, undone last to first.
  std::map<Inode, std::size_t> torn;  // inode -> its first change that does not survive
  std::vector<const Event*> undo;
  std::set<Inode> reported;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if ((e.what == 'W' || e.what == 'M') && !survives(e.inode, i)) {
      torn.emplace(e.inode, i);
    } else if ((e.what == 'A' || e.what == 'R' || e.what == 'V') && !survives(e.parent, i)) {
      undo.push_back(&e);
    }
  }

  const fs::path hold = work_ / "hold";
  Tree now = walk({root_}, read.lives);
  for (const auto& [inode, i] : torn) {
    auto f = now.files.find(inode);
    if (f == now.files.end() || reported.contains(inode)) continue;
    reported.insert(inode);
    out.lost.push_back(
        fmt::format("{} of {}", events[i].what == 'W' ? "the bytes" : "the mode", f->second.front().string()));
  }
  for (const Event* e : undo) {
    if (is_under(e->path, root_))
      out.lost.push_back(fmt::format("{} {}", e->what == 'A' ? "the new name" : "the removal of", e->path.string()));
  }
  if (!apply) return out;

  fs::create_directories(hold);
  std::map<Inode, fs::path> remade;  // folders made again in place of removed ones
  auto held = [&](const Inode& i) {
    return hold / fmt::format("{}-{}-{}", std::get<0>(i), std::get<1>(i), std::get<2>(i));
  };
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    const Event& e = **it;
    // The folder is found by what it is, not by the name it had then: it may
    // have been renamed since.
    now = walk({root_, hold}, read.lives);
    auto folder = now.folders.find(e.parent);
    fs::path in;
    if (folder != now.folders.end()) {
      in = folder->second;
    } else if (auto again = remade.find(e.parent); again != remade.end()) {
      in = again->second;
    } else {
      continue;
    }
    const fs::path place = in / e.path.filename();
    const auto there = inode_of(place, read.lives);
    std::error_code ec;
    if (e.what == 'A') {
      // Set aside, not deleted: an earlier name of the same file or folder may come back.
      if (there == e.inode) fs::rename(place, held(e.inode), ec);
    } else if (!there) {
      if (fs::exists(fs::symlink_status(held(e.inode), ec))) {
        fs::rename(held(e.inode), place, ec);
      } else if (!e.stash.empty() && fs::exists(fs::symlink_status(e.stash, ec))) {
        fs::create_hard_link(e.stash, place, ec);
      } else if (e.type == 'd' && fs::create_directory(place, ec)) {
        remade[e.inode] = place;
      }
    }
  }
  // A file that was never flushed after its last change is empty.
  now = walk({root_}, read.lives);
  for (const auto& [inode, i] : torn) {
    auto f = now.files.find(inode);
    if (f == now.files.end() || events[i].what != 'W') continue;
    for (const auto& p : f->second) ::truncate(p.c_str(), 0);
  }
  fs::remove_all(hold);
  return out;
}

}  // namespace test_support
