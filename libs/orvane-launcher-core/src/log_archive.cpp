/*
 * Compresses the log files of past days to .zst from a background thread. start launches a thread
 * running archiver_loop, which sleeps, makes a pass over the folder with compress_old_logs, and
 * repeats until the clock's sleep_for returns false. Each file is written under a .partial name,
 * flushed, renamed and only then deleted, so an interrupted pass leaves the log or its finished
 * archive in place. The Archiver and the thread's clock share one Stop object, through which the
 * destructor ends the loop and waits for it.
 */
#include "orvane-launcher-core/log_archive.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <zstd.h>

#include "logging/logging.hpp"
#include "platform/durable_tree.hpp"
#include "records/utf8.hpp"

namespace orvane_launcher_core::log_archive {

namespace {

constexpr std::string_view target = "orvane_launcher_core::log_archive";
constexpr std::size_t read_buffer = 8uz * 1024;
constexpr std::size_t write_buffer = 8uz * 1024;
constexpr std::size_t compressor_output = 32uz * 1024;

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  // Always true, so a loop on this clock does not end by itself.
  bool sleep_for(std::chrono::seconds d) override {
    std::this_thread::sleep_for(d);
    return true;
  }
};

std::string errno_text(std::string_view what, int err) {
  return fmt::format("{}: {}", what, std::error_code(err, std::system_category()).message());
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, reporting the failure that a close can carry.
  bool close() {
    int f = fd;
    // Cleared before closing, so the destructor does not close the same number again, which
    // another thread could have been given by then.
    fd = -1;
    return ::close(f) == 0;
  }
};

// Buffered writes to a descriptor.
class BufferedWriter {
 public:
  // Borrows the descriptor and does not flush on destruction: the caller must call flush() at the
  // end or lose whatever is still buffered.
  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(write_buffer); }
  std::expected<void, std::string> write(const char* data, std::size_t n) {
    while (n > 0) {
      // Fills the buffer exactly to its limit: with 8000 of 8192 bytes used, a write of 500 takes
      // 192, flushes, then buffers the other 308.
      std::size_t take = std::min(n, write_buffer - buf_.size());
      buf_.append(data, take);
      data += take;
      n -= take;
      if (buf_.size() == write_buffer) {
        if (auto r = flush(); !r) return r;
      }
    }
    return {};
  }
  std::expected<void, std::string> flush() {
    std::string_view rest = buf_;
    while (!rest.empty()) {
      // write may accept only part of the data, so the loop goes on with the rest. The buffer is
      // cleared only after everything is out, because rest is a view into it.
      ssize_t w = ::write(fd_, rest.data(), rest.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text("write", errno));
      }
      rest.remove_prefix(static_cast<std::size_t>(w));
    }
    buf_.clear();
    return {};
  }

 private:
  int fd_;
  std::string buf_;
};

std::expected<void, std::string> zstd_ok(std::size_t r) {
  if (ZSTD_isError(r)) return std::unexpected(fmt::format("zstd: {}", ZSTD_getErrorName(r)));
  return {};
}

// Compresses `src` into a new `dst` as one zstd frame with its content checksum, then
// flushes it to the disk.
std::expected<void, std::string> compress_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                                               std::uint64_t size, int level) {
  // An error return can leave an incomplete destination behind; removing it is up to the caller.
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return std::unexpected(errno_text("open", errno));
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.fd < 0) return std::unexpected(errno_text("create", errno));

  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!cctx) return std::unexpected("zstd: out of memory");
  if (auto r = zstd_ok(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level)); !r) return r;
  if (auto r = zstd_ok(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1)); !r) return r;
  // The size lets zstd size its tables to the file; a file that changed meanwhile fails
  // here and is tried again by a later pass.
  if (auto r = zstd_ok(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size)); !r) return r;

  BufferedWriter writer(out.fd);
  std::vector<char> inbuf(read_buffer);
  std::vector<char> outbuf(compressor_output);
  // Does one compression step and writes out what it produced. The result says whether zstd has
  // nothing more to flush, which tells the end of the frame when the mode is ZSTD_e_end.
  auto drain = [&](ZSTD_inBuffer& input, ZSTD_EndDirective mode) -> std::expected<bool, std::string> {
    ZSTD_outBuffer output{outbuf.data(), outbuf.size(), 0};
    std::size_t remaining = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
    if (ZSTD_isError(remaining)) return std::unexpected(fmt::format("zstd: {}", ZSTD_getErrorName(remaining)));
    if (auto r = writer.write(outbuf.data(), output.pos); !r) return std::unexpected(r.error());
    return remaining == 0;
  };
  while (true) {
    ssize_t n = ::read(in.fd, inbuf.data(), inbuf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text("read", errno));
    }
    if (n == 0) break;
    ZSTD_inBuffer input{inbuf.data(), static_cast<std::size_t>(n), 0};
    // One step may stop with input left over because the output buffer is full, so it repeats
    // until this block is consumed.
    while (input.pos < input.size) {
      if (auto r = drain(input, ZSTD_e_continue); !r) return std::unexpected(r.error());
    }
  }
  // Finishing the frame can take more output than one buffer holds, so the end step repeats with
  // no new input until nothing remains. A file shorter than the pledged size is reported as an
  // error here.
  ZSTD_inBuffer empty{nullptr, 0, 0};
  while (true) {
    auto done = drain(empty, ZSTD_e_end);
    if (!done) return std::unexpected(done.error());
    if (*done) break;
  }
  if (auto r = writer.flush(); !r) return r;
  // Streamed through the compressor, so not atomic_write's whole bytes; flushed
  // before the caller renames it, so a failed flush leaves the log as it was.
  if (::fsync(out.fd) != 0) return std::unexpected(errno_text("fsync", errno));
  // Closed by hand because the destructor would drop a write error that only shows up at close.
  if (!out.close()) return std::unexpected(errno_text("close", errno));
  return {};
}

void warn_file(const std::string& error, const std::filesystem::path& file) {
  LOG_WARN(target, "could not compress log file", {{"error", error}, {"file", file.string()}});
}

}  // namespace

std::shared_ptr<Clock> system_clock() { return std::make_shared<SystemClock>(); }

// The slow, strong level is kept for files up to the limit, so a very large log does not occupy
// the processor for too long.
int compression_level(std::uint64_t size) { return size <= level_19_size_limit ? 19 : 9; }

std::optional<std::chrono::year_month_day> daily_file_date(std::string_view name) {
  if (!name.starts_with(rotated_prefix)) return std::nullopt;
  std::string_view d = name.substr(rotated_prefix.size());
  // The rest of the name must be exactly ten characters, so a name already ending in .zst or
  // .zst.partial gives no date and is not compressed again.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) {
      if (d[i] < '0' || d[i] > '9') return std::nullopt;
      v = v * 10 + (d[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), day = digits(8, 2);
  if (!y || !m || !day) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                  std::chrono::day{static_cast<unsigned>(*day)}};
  // Digits alone are not enough: 30 February gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::vector<std::string> rotated_log_files(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (records::valid_utf8(n) && n.starts_with(rotated_prefix)) out.push_back(n);
  return out;
}

// Fails only when the folder cannot be opened. Trouble with a single file is logged or passed
// over, and the pass goes on to the next. The count covers files that were both archived and
// deleted in this pass.
std::expected<std::size_t, std::error_code> compress_old_logs(const std::filesystem::path& dir,
                                                              std::chrono::year_month_day today,
                                                              std::chrono::seconds min_age,
                                                              std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(ec);
  // The names are collected first, so the files created and removed below do not disturb the
  // directory iteration.
  std::vector<std::string> listing;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // entries past an unreadable one are left for a later pass
    listing.push_back(it->path().filename().native());
  }
  std::vector<std::string> names = rotated_log_files(listing);

  // Clears what an interrupted pass left behind. It would also remove a file that another pass was
  // still writing, so only one pass may work on a folder at a time.
  for (const std::string& n : names)
    if (n.ends_with(".zst.partial")) std::filesystem::remove(dir / n, ec);

  const std::chrono::sys_days today_days{today};
  std::size_t count = 0;
  for (const std::string& n : names) {
    auto date = daily_file_date(n);
    // Today's file is left alone, as are files dated later, since a day's log may still grow until
    // the day is over.
    if (!date || std::chrono::sys_days{*date} >= today_days) continue;
    const std::filesystem::path file = dir / n;
    const std::filesystem::path archive = dir / (n + ".zst");
    const std::filesystem::path partial = dir / (n + ".zst.partial");

    // An earlier pass archived it but could not delete it.
    if (std::filesystem::exists(archive, ec)) {
      // remove also returns false when the file is already gone; ec is then clear and there is
      // nothing to warn about.
      if (!std::filesystem::remove(file, ec) && ec) warn_file(ec.message(), file);
      continue;
    }

    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) continue;
    auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    // A modification time in the future counts as age zero, not as a negative age, so with a
    // positive min_age the file waits for a later pass.
    auto age = now > mtime ? now - mtime : std::chrono::system_clock::duration::zero();
    if (age < min_age) continue;

    // The same figure picks the level and is pledged to zstd, so a log that grows or shrinks after
    // the stat fails instead of being archived in part.
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (auto r = compress_file(file, partial, size, compression_level(size)); !r) {
      std::filesystem::remove(partial, ec);
      warn_file(r.error(), file);
      continue;
    }
    // The final name appears only with a complete archive behind it, which the exists test above
    // relies on when it deletes a log. After a failed rename the partial file stays until the next
    // pass clears it.
    if (::rename(partial.c_str(), archive.c_str()) != 0) {
      warn_file(errno_text("rename", errno), file);
      continue;
    }
    // The archive's name is on the disk before the only other copy goes.
    (void)platform::sync_folder(dir);
    // If this fails, the next pass finds the archive and tries only the deletion again.
    if (::unlink(file.c_str()) != 0) {
      warn_file(errno_text("remove", errno), file);
      continue;
    }
    ++count;
  }
  return count;
}

void archiver_loop(const std::filesystem::path& dir, Clock& clock) {
  if (!clock.sleep_for(first_pass_delay)) return;
  while (true) {
    const auto now = clock.now();
    // Days are cut from system_clock time, so "today" changes at midnight UTC, not local time.
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
    auto r = compress_old_logs(dir, today, min_age, now);
    if (!r)
      LOG_WARN(target, "log compression pass failed", {{"error", r.error().message()}, {"dir", dir.string()}});
    else if (*r > 0)
      LOG_INFO(target, "compressed old log files", {{"files", *r}, {"dir", dir.string()}});
    if (!clock.sleep_for(pass_interval)) return;
  }
}

// Shared by the Archiver and the clock inside its thread, so it lives until both are done. The
// mutex guards stopped.
struct Archiver::Stop {
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;

  bool is_stopped() {
    std::lock_guard lock(m);
    return stopped;
  }
};

namespace {

// The archiver's clock: real time (no inner clock) waits until its end is
// asked for; an injected clock waits as it does, and the end is seen after.
class StoppingClock final : public Clock {
 public:
  StoppingClock(std::shared_ptr<Clock> inner, std::shared_ptr<Archiver::Stop> stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}
  std::chrono::system_clock::time_point now() override {
    return inner_ ? inner_->now() : std::chrono::system_clock::now();
  }
  bool sleep_for(std::chrono::seconds d) override {
    // An injected clock that returns false ends the loop by itself; the stop flag is then not
    // consulted.
    if (inner_) return inner_->sleep_for(d) && !stop_->is_stopped();
    std::unique_lock lock(stop_->m);
    // wait_for returns the predicate's value, so the negation gives true when the full time passed
    // and false when a stop was asked for. The predicate also covers spurious wake-ups and a stop
    // set before the wait began.
    return !stop_->cv.wait_for(lock, d, [&] { return stop_->stopped; });
  }

 private:
  std::shared_ptr<Clock> inner_;
  std::shared_ptr<Archiver::Stop> stop_;
};

// Returns null when the thread cannot be created, so the caller runs on without an archiver and
// must allow for that.
std::unique_ptr<Archiver> start_on(std::filesystem::path log_dir, std::shared_ptr<Clock> inner) {
  auto stop = std::make_shared<Archiver::Stop>();
  try {
    // The closure owns the folder path and the clock, so the thread needs nothing from this call's
    // stack. It is mutable because archiver_loop takes the clock by non-const reference.
    std::thread thread([dir = std::move(log_dir), clock = StoppingClock(std::move(inner), stop)]() mutable {
      ::pthread_setname_np(::pthread_self(), "log-archiver");
      archiver_loop(dir, clock);
    });
    return std::make_unique<Archiver>(std::move(stop), std::move(thread));
  } catch (const std::system_error& e) {
    LOG_WARN(target, "could not start the log archiver; old logs stay uncompressed", {{"error", e.code().message()}});
    return nullptr;
  }
}

}  // namespace

Archiver::Archiver(std::shared_ptr<Stop> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

// The flag is set under the mutex so that the thread cannot test it, miss the notification and
// then sleep the whole interval. It is looked at only between passes, so the join waits for a pass
// in progress to finish.
Archiver::~Archiver() {
  {
    std::lock_guard lock(stop_->m);
    stop_->stopped = true;
  }
  stop_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

// With no clock given, waits use real time and a stop request can cut them short.
std::unique_ptr<Archiver> start(std::filesystem::path log_dir) { return start_on(std::move(log_dir), nullptr); }

std::unique_ptr<Archiver> start(std::filesystem::path log_dir, std::shared_ptr<Clock> clock) {
  return start_on(std::move(log_dir), std::move(clock));
}

}  // namespace orvane_launcher_core::log_archive
