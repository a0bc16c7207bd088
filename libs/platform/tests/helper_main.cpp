// A program the platform tests start as "another process".
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/single_instance.hpp"

namespace {

// Blocks until the other end of stdin is closed, throwing away whatever arrives. This ties the
// helper's life to the test: if the test process dies, its pipe closes and the helper ends too.
void wait_stdin_eof() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

// Writes straight to the descriptor, newline included. Buffered output could stay unseen while the
// helper blocks afterwards, and the test waits for this line.
void say(const std::string& s) {
  std::string line = s + "\n";
  (void)!::write(1, line.data(), line.size());
}

// Lists the descriptors open in this process as sorted numbers, for example "0,1,2,5,8".
std::string open_fds() {
  std::string out;
  DIR* d = ::opendir("/proc/self/fd");
  // The directory stream needs a descriptor of its own, which is left out because it exists only
  // for the listing.
  int self = ::dirfd(d);
  std::vector<int> fds;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != self) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) out += (out.empty() ? "" : ",") + std::to_string(fd);
  return out;
}

}  // namespace

// The first argument picks a mode. An unknown mode, or a known one with the wrong number of
// arguments, falls through to exit code 2.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "pipes" && argc == 4) {
    int r = std::atoi(argv[2]), w = std::atoi(argv[3]);
    std::string line;
    char c;
    while (::read(r, &c, 1) == 1 && c != '\n') line.push_back(c);
    // The list is taken while both pipe ends are still open, so r and w appear in it.
    std::string answer = "echo:" + line + " fds:" + open_fds() + "\n";
    (void)!::write(w, answer.data(), answer.size());
    ::close(w);
    // Stays alive until the test closes its end, which leaves time to inspect the running process.
    while (::read(r, &c, 1) > 0) {
    }
    return 0;
  }
  if (mode == "connect" && argc == 3) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &len);
    say(std::to_string(ntohs(mine.sin_port)));
    wait_stdin_eof();
    return 0;
  }
  if ((mode == "hold" || mode == "lock") && argc == 3) {
    int fd = ::open(argv[2], O_RDONLY);
    if (fd < 0) return 1;
    if (mode == "lock" && ::flock(fd, LOCK_EX) != 0) return 1;
    // Sent only once the file is open, and locked in lock mode, so a test that has read it can
    // probe at once.
    say("ready");
    wait_stdin_eof();
    return 0;
  }
  if (mode == "wait") {
    say("ready");
    wait_stdin_eof();
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "signal" && argc == 3) {
    ::signal(std::atoi(argv[2]), SIG_DFL);
    ::raise(std::atoi(argv[2]));
    // Reached only if the signal's default action does not end the process.
    return 0;
  }
  if (mode == "print" && argc == 4) {
    say(argv[2]);
    std::fprintf(stderr, "%s\n", argv[3]);
    return 0;
  }
  if (mode == "tree") {
    // Children of our own (one, or the count given), then report the first
    // child's pid and wait.
    int count = argc >= 3 ? std::atoi(argv[2]) : 1;
    int p[2];
    if (::pipe(p) != 0) return 1;
    pid_t first = 0;
    for (int i = 0; i < count; ++i) {
      platform::SpawnOptions o;
      o.program = "/proc/self/exe";
      o.args = {"wait"};
      // The write end stays with this process, so the children see the end of input and exit once
      // it is gone.
      o.stdin_fd = p[0];
      // Each child prints "ready" too; sending that to /dev/null keeps it out of the line the test
      // reads as a pid.
      o.stdout_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      auto child = platform::spawn(o);
      if (!child) return 1;
      if (i == 0) first = child->pid;
    }
    say(std::to_string(first));
    wait_stdin_eof();
    return 0;
  }
  if (mode == "second-instance" && argc >= 4) {
    platform::SingleInstanceConfig config;
    config.runtime_folder = argv[2];
    config.app_id = argv[3];
    auto mine = platform::SingleInstance::acquire(config);
    // Code 3 sets a faulty setup apart from a failed delivery, which gives 1.
    if (mine) return 3;  // no launcher ran: not what the test set up
    platform::HandOver h;
    h.cwd = std::filesystem::current_path();
    for (int i = 4; i < argc; ++i) h.args.emplace_back(argv[i]);
    auto sent = platform::deliver_to_instance(config, h, std::chrono::seconds(10));
    if (!sent) {
      std::fprintf(stderr, "%s\n", sent.error().c_str());
      return 1;
    }
    return 0;
  }
  return 2;
}
