/*
 * Builds the logging stack and runs the thread behind the daily files. Events reach the writer as
 * finished lines through push(), the thread takes the whole queue at once and writes it outside
 * the lock, and flush() waits on counters of accepted and written lines. The installed core and
 * the guard share the writer: the guard's end stops the thread, while the core may keep the object
 * alive and have later lines counted as dropped. init() chooses the outputs and reports the result
 * through the stack it has just installed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core.hpp"

namespace logging {

// The non-blocking file writer: callers hand formatted lines to a bounded queue and never
// wait for the disk; one thread writes them, in queue order, to the file of each line's UTC
// day. A full queue drops the line.
struct FileWriterGuard::Writer final : detail::FileSink {
  Writer(std::filesystem::path dir, std::string prefix, std::size_t capacity)
      : dir_(std::move(dir)), prefix_(std::move(prefix)), capacity_(capacity) {
    // A large capacity is not allocated up front: the default of 128,000 starts with room for 4096
    // lines and grows on demand.
    queue_.reserve(std::min<std::size_t>(capacity_, 4096));
  }
  ~Writer() override { stop(); }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  void push(int day, std::string line) noexcept override {
    std::unique_lock lock(mu_);
    // Lines already taken by the writer thread do not count, so a full queue can wait behind a
    // batch still being written.
    if (stopping_ || queue_.size() >= capacity_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    try {
      queue_.push_back({day, std::move(line)});
    } catch (...) {
      // Running out of memory is treated like a full queue, since an exception may not leave this
      // function.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    ++accepted_;
    // The thread takes everything at once and sleeps only on an empty queue, so the step from zero
    // to one line is the only one that needs a wake-up.
    if (queue_.size() == 1) wake_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      // Set under the lock so the thread cannot miss it between testing its condition and going to
      // sleep.
      stopping_ = true;
    }
    wake_.notify_one();
    // Both the guard and the destructor may call stop(); one call joins, and a concurrent one
    // waits until that join is complete.
    std::call_once(joined_, [this] {
      if (thread_.joinable()) thread_.join();
    });
  }

  void flush() {
    std::unique_lock lock(mu_);
    // Lines accepted after this point are not waited for, so steady logging by other threads
    // cannot hold the caller here forever.
    std::uint64_t target = accepted_;
    written_cv_.wait(lock, [&] { return written_ >= target || finished_; });
  }

  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Item {
    int day;
    std::string line;
  };

  void run() {
    std::vector<Item> batch;
    std::string buf;
    while (true) {
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        // Reached with an empty queue only when stopping; as push() refuses lines by then,
        // everything accepted has been handled before the thread ends.
        if (queue_.empty()) break;
        // The swap also gives the queue the emptied batch's storage, so both buffers are reused.
        batch.swap(queue_);
      }
      for (Item& item : batch) {
        // Buffered text belongs to the previous day's file and must go out before the switch.
        // Without an open file, each line brings a new attempt to open one.
        if (item.day != day_ || fd_ < 0) {
          write_out(buf);
          open_day(item.day);
        }
        buf += item.line;
        if (buf.size() >= 64uz * 1024) write_out(buf);
      }
      write_out(buf);
      std::size_t n = batch.size();
      batch.clear();
      {
        std::lock_guard lock(mu_);
        // Counted only after write_out, so a returning flush() means the lines were handed to the
        // file and not merely dequeued.
        written_ += n;
      }
      written_cv_.notify_all();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::lock_guard lock(mu_);
    finished_ = true;
    written_cv_.notify_all();
  }

  void open_day(int day) {
    if (day != day_) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      day_ = day;
      // A failed open is reported once per day, although it is retried for each line.
      reported_ = false;
    }
    if (fd_ >= 0) return;
    // Midnight UTC of that day, from which the file name is derived.
    auto t = std::chrono::system_clock::time_point(std::chrono::days(day));
    auto path = dir_ / daily_file_name(t, prefix_);
    // Appending continues the file of an earlier run on the same day, and close-on-exec keeps the
    // descriptor out of programs this process starts.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0 && !reported_) {
      // Nowhere else to say it: the log itself is what failed.
      std::string msg = fmt::format("could not open log file {}: {}\n", path.string(), std::strerror(errno));
      [[maybe_unused]] auto r = ::write(2, msg.data(), msg.size());
      reported_ = true;
    }
  }

  // Lines of a day whose file cannot be opened are lost.
  void write_out(std::string& buf) {
    std::string_view rest = buf;
    while (fd_ >= 0 && !rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A write may take only part of the buffer; the loop goes on with the remainder.
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buf.clear();
  }

  std::filesystem::path dir_;
  std::string prefix_;
  std::size_t capacity_;

  // Guards the queue, both flags and the accepted and written counters; the dropped counter is
  // atomic so it can be read without the lock.
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  std::vector<Item> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  std::uint64_t accepted_ = 0;
  std::uint64_t written_ = 0;
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
  std::once_flag joined_;

  // Writer thread only.
  int fd_ = -1;
  // No real date has this value, so the first line counts as a change of day.
  int day_ = INT32_MIN;
  bool reported_ = false;
};

FileWriterGuard::FileWriterGuard(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {}
FileWriterGuard::FileWriterGuard(FileWriterGuard&&) noexcept = default;
FileWriterGuard& FileWriterGuard::operator=(FileWriterGuard&& other) noexcept {
  if (this != &other) {
    // Releasing the pointer alone would not end the thread, because an installed core can hold the
    // same writer.
    if (writer_) writer_->stop();
    writer_ = std::move(other.writer_);
  }
  return *this;
}
FileWriterGuard::~FileWriterGuard() {
  // A moved-from guard holds no writer, hence the null checks here and below.
  if (writer_) writer_->stop();
}
std::uint64_t FileWriterGuard::dropped() const noexcept { return writer_ ? writer_->dropped() : 0; }
void FileWriterGuard::flush() const {
  if (writer_) writer_->flush();
}

Stack install(StackConfig config) {
  auto core = std::make_shared<detail::Core>();
  core->filter = std::make_shared<detail::ReloadableFilter>(std::move(config.filter));
  core->event_filter = std::move(config.event_filter);
  core->write_stdout = config.write_stdout;
  core->color = config.color;
  core->stdout_writer = std::move(config.stdout_writer);
  core->clock = std::move(config.clock);
  core->event_sink = std::move(config.event_sink);
  Stack stack;
  if (config.file_dir) {
    auto writer =
        std::make_shared<FileWriterGuard::Writer>(*config.file_dir, config.file_prefix, config.queue_capacity);
    try {
      // Started before the core or the guard refers to it: if the thread cannot be created, both
      // stay without a writer and the stack goes on without a file.
      writer->start();
      core->file = writer;
      stack.guard.emplace(std::move(writer));
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): the missing guard is the report
      // No writer thread, no file layer: the caller sees the missing guard.
    }
  }
  // Must come before the core is moved away on the next step.
  stack.log_reload = LogReload(core->filter);
  detail::exchange_core(std::move(core));
  return stack;
}

Logging init(InitOptions options) {
  Logging out;
  // Says only that the variable was set, even if its text was unusable and "info" was chosen.
  out.filter_env_set = options.filter_env.has_value();
  StackConfig config;
  config.filter = filter_from_env_text(options.filter_env);
  config.event_filter = std::move(options.event_filter);
  config.color = options.color.value_or(color_from_env());
  config.stdout_writer = std::move(options.stdout_writer);
  config.clock = std::move(options.clock);

  std::error_code ec;
  // A folder that already exists leaves the error code clear and counts as success.
  std::filesystem::create_directories(options.log_dir, ec);
  if (!ec) {
    config.file_dir = options.log_dir;
    Stack stack = install(std::move(config));
    out.log_reload = stack.log_reload;
    out.guard = std::move(stack.guard);
    // The outcome is logged only after install(), since it travels through the new stack and its
    // filter.
    if (out.guard)
      LOG_INFO("logging", "file logging enabled", {{"log_dir", options.log_dir.string()}});
    else
      LOG_WARN("logging", "could not create log dir - logging to stdout only",
               {{"e", "the log writer thread could not be started"}, {"log_dir", options.log_dir.string()}});
  } else {
    Stack stack = install(std::move(config));
    out.log_reload = stack.log_reload;
    LOG_WARN("logging", "could not create log dir - logging to stdout only",
             {{"e", ec.message()}, {"log_dir", options.log_dir.string()}});
  }
  return out;
}

}  // namespace logging
