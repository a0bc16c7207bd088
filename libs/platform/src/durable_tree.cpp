#include "platform/durable_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

struct DurableTree::State {
  fs::path root;
  std::mutex m;
  std::condition_variable idle;
  std::size_t pending = 0;              // files handed over and not yet flushed
  std::set<fs::path> folders;           // under m
  std::optional<DurableError> failure;  // the first, under m
};

// Named apart: this file shares a translation unit with others in a batch.
namespace {
namespace durable {

std::error_code errno_code() { return {errno, std::generic_category()}; }

// What a file system that cannot flush this kind of file says.
bool cannot_flush(int err) { return err == EINVAL || err == ENOTSUP || err == EROFS; }

std::error_code sync_file(UniqueFd fd, const fs::path& path) {
  if (!fd) {
    // Never through a link, and never waiting on a pipe put in a file's place.
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Gone or replaced since: what took its name was handed over itself.
    if (!fd) return errno == ENOENT || errno == ELOOP ? std::error_code{} : errno_code();
  }
  if (::fsync(fd.get()) != 0 && !cannot_flush(errno)) return errno_code();
  if (!fd.close()) return errno_code();
  return {};
}

struct Job {
  std::shared_ptr<DurableTree::State> state;
  UniqueFd fd;
  fs::path path;
};

// Threads for the whole process, made as flushes wait: each flush waits
// for the disk, so many run at once and the disk's queue stays full. On the
// machines we measure on, 16 took a 1 GiB update's flushes from 2.5 s past
// its last write (4 threads) to about 1.2 s; 32 gained nothing more.
constexpr std::size_t flusher_count = 16;

class Flushers {
 public:
  static Flushers& shared() {
    // Never destroyed, so a tree handed over late still finds it; the
    // exit joins the threads once their queue is empty.
    static Flushers* flushers = [] {
      auto* f = new Flushers();
      std::atexit([] {
        if (::getpid() == Flushers::shared().owner_) Flushers::shared().stop();
      });
      return f;
    }();
    return *flushers;
  }

  // False once stopped: the caller flushes on its own thread then.
  bool add(Job& job) {
    {
      std::lock_guard lock(m_);
      if (stopping_) return false;
      waiting_.push_back(std::move(job));
      if (threads_.size() < flusher_count && waiting_.size() > idle_) threads_.emplace_back([this] { run(); });
    }
    cv_.notify_one();
    return true;
  }

 private:
  Flushers() = default;

  void stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_);
      stopping_ = true;
      threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_);
        ++idle_;
        cv_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
        --idle_;
        if (waiting_.empty()) return;
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      done(job, sync_file(std::move(job.fd), job.path));
    }
  }

 public:
  static void done(Job& job, std::error_code ec) {
    auto& s = *job.state;
    {
      std::lock_guard lock(s.m);
      if (ec && !s.failure) s.failure = DurableError{job.path, ec};
      --s.pending;
    }
    s.idle.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  const pid_t owner_ = ::getpid();
};

bool is_under(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

fs::path normal(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  if (ec) out = path;
  out = out.lexically_normal();
  // "a/b/" names the same folder as "a/b".
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

}  // namespace durable
}  // namespace

using durable::Flushers;
using durable::Job;
using durable::normal;

std::error_code sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that is gone was removed: that is a name of its parent's.
  if (!fd) return errno == ENOENT ? std::error_code{} : durable::errno_code();
  if (::fsync(fd.get()) != 0 && !durable::cannot_flush(errno)) return durable::errno_code();
  return {};
}

std::expected<void, DurableError> create_durable_directories(const fs::path& folder) {
  const fs::path target = normal(folder);
  // The missing folders, outermost first.
  std::vector<fs::path> missing;
  for (fs::path at = target;; at = at.parent_path()) {
    struct stat st{};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return std::unexpected(DurableError{at, std::make_error_code(std::errc::not_a_directory)});
      break;
    }
    // A file above answers "not a folder": it is named when the walk gets there.
    if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(DurableError{at, durable::errno_code()});
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  for (const auto& made : missing) {
    // Another writer may make the same folder at the same time.
    if (::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(DurableError{made, durable::errno_code()});
  }
  for (const auto& made : missing) {
    if (auto ec = sync_folder(made.parent_path())) return std::unexpected(DurableError{made.parent_path(), ec});
  }
  // Folders made earlier by another part of the program (the log folder
  // beside a first save) need not have been flushed: the whole path is, as
  // far as its folders can be opened. A flush of a folder with nothing to
  // write costs next to nothing.
  const fs::path outermost = missing.empty() ? target : missing.front();
  for (fs::path at = outermost; at.has_parent_path() && at != at.parent_path();) {
    at = at.parent_path();
    if (sync_folder(at)) break;
  }
  return {};
}

DurableTree::DurableTree(fs::path root) : state_(std::make_shared<State>()) { state_->root = normal(root); }

DurableTree::~DurableTree() = default;

void DurableTree::file(const fs::path& path) { file(UniqueFd{}, path); }

void DurableTree::file(UniqueFd fd, const fs::path& path) {
  const fs::path at = normal(path);
  {
    std::lock_guard lock(state_->m);
    state_->folders.insert(at.parent_path());
    ++state_->pending;
  }
  Job job{state_, std::move(fd), at};
  if (!Flushers::shared().add(job)) Flushers::done(job, durable::sync_file(std::move(job.fd), job.path));
}

void DurableTree::folder(const fs::path& path) {
  std::lock_guard lock(state_->m);
  state_->folders.insert(normal(path));
}

std::expected<void, DurableError> DurableTree::finish() {
  auto& s = *state_;
  std::set<fs::path> folders;
  {
    std::unique_lock lock(s.m);
    s.idle.wait(lock, [&s] { return s.pending == 0; });
    folders.swap(s.folders);
    if (s.failure) {
      auto failure = std::move(*s.failure);
      s.failure.reset();
      return std::unexpected(std::move(failure));
    }
  }
  // Every folder between a changed one and the root: a folder made for a
  // file is a new name in its parent.
  std::set<fs::path> all;
  for (const auto& f : folders) {
    for (fs::path at = f;
         all.insert(at).second && at != s.root && durable::is_under(at, s.root) && at.has_parent_path();
         at = at.parent_path()) {
    }
  }
  all.insert(s.root);
  // Innermost first: a folder's entry in its parent is only worth flushing
  // once the folder's own names are.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (auto ec = sync_folder(*it)) return std::unexpected(DurableError{*it, ec});
  }
  // The root itself may have been made by this writer: its parents too, as
  // far as they can be opened.
  for (fs::path at = s.root; at.has_parent_path() && at != at.parent_path();) {
    at = at.parent_path();
    if (sync_folder(at)) break;
  }
  return {};
}

}  // namespace platform
