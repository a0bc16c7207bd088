/*
 * Runs a real nginx as a child process for a test, with its configuration, logs and temporary
 * files in one folder. The constructor writes the configuration, spawns the program and returns
 * once the given ports accept connections, or throws with the error log when nginx ends early or
 * takes too long. The destructor asks for a fast shutdown and checks how the process ended. Ports
 * for the configuration can come from a helper that does not repeat a number within one test
 * process.
 */
#include "test-support/nginx.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "test-support/child_end.hpp"
#include "test-support/files.hpp"
#include "test-support/loopback_socket.hpp"

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

namespace {

// A completed connect is enough proof of a listener, so the connection is closed without sending a
// byte.
bool accepts(int port) {
  const int fd = connect_to_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string nginx_program() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (::access(p, X_OK) == 0) return p;
  throw std::runtime_error("nginx is not installed (scripts/setup installs it)");
}

// Workers of a master started as root take the `user` directive's account
// (nobody by default), which could not read the test's folders: they stay
// with ours.
std::string user_line() {
  if (::geteuid() != 0) return {};
  // An account without a passwd entry gives null; we are root here, so that name stands in.
  const passwd* pw = ::getpwuid(::geteuid());
  return fmt::format("user {};\n", pw != nullptr ? pw->pw_name : "root");
}

}  // namespace

namespace {

int unused_port() {
  // Binding port 0 makes the kernel choose; the number outlives the listener, which is closed at
  // once.
  const LoopbackListener l = listen_on_loopback();
  ::close(l.fd);
  return l.port;
}

}  // namespace

// The kernel may hand a closed port out again at once; a test that asks for
// several would then give two servers one port.
int free_port() {
  static std::mutex lock;
  static std::set<int> given;
  // Held across the whole search, so two threads cannot both be given the same number.
  const std::scoped_lock hold(lock);
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = unused_port();
    // The insert reports false for a number handed out earlier, and the search asks the kernel
    // again, up to 1000 times.
    if (given.insert(port).second) return port;
  }
  throw std::runtime_error("no free port that was not handed out before");
}

Nginx::Nginx(fs::path folder, const std::string& http, const std::vector<int>& ports, const std::string& log_format)
    : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  const std::string f = folder_.string();
  // Doubled braces are literal ones for fmt. With `daemon off` the spawned process stays the
  // master, so pid_ is the process to wait for and to signal. The log format sits between single
  // quotes, so it must not contain one itself.
  const std::string conf = fmt::format(
      "{0}daemon off;\nworker_processes 1;\npid {1}/nginx.pid;\nerror_log {1}/error.log info;\n"
      "events {{ worker_connections 256; }}\n"
      "http {{\n"
      "  client_body_temp_path {1}/tmp/body;\n  proxy_temp_path {1}/tmp/proxy;\n"
      "  fastcgi_temp_path {1}/tmp/fastcgi;\n  uwsgi_temp_path {1}/tmp/uwsgi;\n  scgi_temp_path {1}/tmp/scgi;\n"
      "  types {{ application/json json; application/zip zip; }}\n  default_type application/octet-stream;\n"
      "  log_format test '{2}';\n  access_log {1}/access.log test;\n"
      "{3}\n}}\n",
      user_line(), f, log_format, http);
  fs::create_directories(folder_ / "tmp");
  write_file(folder_ / "nginx.conf", conf);

  const std::string program = nginx_program();
  // The -e option sends messages from before the configuration is read to the same error log,
  // which the exceptions below quote.
  std::vector<std::string> args = {program, "-p", f + "/", "-c", f + "/nginx.conf", "-e", f + "/error.log"};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers refer into `args`, which must stay unchanged until the spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start nginx: " + std::string(std::strerror(rc)));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while nginx still runs; getting the pid back means it has ended and is
    // already reaped, so there is nothing left to kill.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("nginx did not start:\n" + error_log());
    }
    // With an empty port list this stays true, and the constructor returns without waiting for a
    // listener.
    bool all = true;
    for (int port : ports) all = all && accepts(port);
    if (all) return;
    // A constructor that throws gets no destructor call, so the child has to be killed and reaped
    // here.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      throw std::runtime_error("nginx did not listen in time:\n" + error_log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Nginx::~Nginx() {
  if (pid_ <= 0) return;
  // The fast shutdown: the master stops its workers and ends, with 0 unless it failed.
  ::kill(pid_, SIGTERM);
  const ChildEnd end = wait_for_end(pid_, default_end_limit);
  check_child_end("nginx", end, ExpectedEnd::exit(0), {}, {});
}

// Yields an empty list when the log cannot be opened.
std::vector<std::string> Nginx::access_lines() const {
  std::vector<std::string> out;
  std::ifstream in(folder_ / "access.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Nginx::error_log() const {
  std::ifstream in(folder_ / "error.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace test_support
