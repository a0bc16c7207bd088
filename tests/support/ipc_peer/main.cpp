// orvane-ipc-peer: a program on the other end of the launcher's local
// JSON-RPC channel, for tests. It speaks over the descriptors of
// --orvane-launcher-ipc=R,W (R read, W write) or a loopback TCP port, sends
// the frames it is given, prints every line that arrives, and ends when told.
//
//   orvane-ipc-peer [--orvane-launcher-ipc=R,W | --tcp PORT] [--send FRAME]...
//                   [--expect N] [--control] [--print-fds] [--exit-code N]
//
//   --send FRAME  sent at the start, in order (a line feed is added)
//   --expect N    exit once N lines have arrived
//   --control     standard input steers it: "exit [CODE]" ends it, "close"
//                 closes its writing end, any other line is sent as a frame;
//                 the end of input ends it
//   --print-fds   first prints "fds:" and its open descriptors (e.g. "fds:0,1,2,5,8")
//   --exit-code N the code it ends with (default 0)
// Without --expect or --control it stays until the channel closes. When the
// channel closes it prints "closed". Other arguments (-projectPath /p) are
// ignored, so a test can give it any command line.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex out_mutex;
int exit_code = 0;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void finish(int code) {
  std::lock_guard lock(out_mutex);
  std::fflush(stdout);
  ::_exit(code);
}

bool write_all(int fd, std::string text) {
  text.push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string open_fds() {
  std::vector<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int self = ::dirfd(d);
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != self) fds.push_back(fd);
    }
    ::closedir(d);
  }
  std::sort(fds.begin(), fds.end());
  std::string out = "fds:";
  for (std::size_t i = 0; i < fds.size(); ++i) out += (i ? "," : "") + std::to_string(fds[i]);
  return out;
}

int connect_tcp(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int read_fd = -1, write_fd = -1;
  std::vector<std::string> sends;
  long expect = -1;
  bool control = false, print_fds = false;
  const std::string pipe_flag = "--orvane-launcher-ipc=";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a.starts_with(pipe_flag)) {
      const std::string v = a.substr(pipe_flag.size());
      const auto comma = v.find(',');
      if (comma == std::string::npos) return 2;
      read_fd = std::atoi(v.substr(0, comma).c_str());
      write_fd = std::atoi(v.substr(comma + 1).c_str());
    } else if (a == "--tcp" && has_value) {
      read_fd = write_fd = connect_tcp(std::atoi(argv[++i]));
      if (read_fd < 0) {
        std::perror("connect");
        return 2;
      }
    } else if (a == "--send" && has_value) {
      sends.emplace_back(argv[++i]);
    } else if (a == "--expect" && has_value) {
      expect = std::atol(argv[++i]);
    } else if (a == "--exit-code" && has_value) {
      exit_code = std::atoi(argv[++i]);
    } else if (a == "--control") {
      control = true;
    } else if (a == "--print-fds") {
      print_fds = true;
    }
  }
  if (print_fds) say(open_fds());
  for (const auto& frame : sends)
    if (write_fd < 0 || !write_all(write_fd, frame)) say("send failed");

  if (read_fd >= 0) {
    std::thread([read_fd, expect] {
      std::string line;
      long seen = 0;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(read_fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] != '\n') {
            line.push_back(buf[i]);
            continue;
          }
          say(line);
          line.clear();
          if (expect >= 0 && ++seen >= expect) finish(exit_code);
        }
      }
      say("closed");
      finish(exit_code);
    }).detach();
  }
  if (expect == 0) finish(exit_code);

  if (control) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "exit" || line.starts_with("exit "))
        finish(line.size() > 5 ? std::atoi(line.c_str() + 5) : exit_code);
      if (line == "close") {
        if (write_fd == read_fd && write_fd >= 0) {
          ::shutdown(write_fd, SHUT_WR);
        } else if (write_fd >= 0) {
          ::close(write_fd);
        }
        write_fd = -1;
        continue;
      }
      if (write_fd < 0 || !write_all(write_fd, line)) say("send failed");
    }
    finish(exit_code);
  }
  if (read_fd < 0) finish(exit_code);
  for (;;) ::pause();
}
