#pragma once
// A real web server for tests: Debian's nginx, started unprivileged by the
// test on 127.0.0.1 with the test's own configuration, in a folder of the
// test's (its configuration, logs, pid and temporary files), and stopped and
// reaped on destruction.
//
//   const int port = test_support::free_port();
//   test_support::Nginx nginx(dir, fmt::format("server {{ listen 127.0.0.1:{}; root {}; }}", port, www), {port});
//   ... fetch http://127.0.0.1:PORT/... ...
//   nginx.access_lines();

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int free_port();

class Nginx {
 public:
  // `http` is the body of the http block: the server blocks and whatever
  // else they need. The access log's format is `log_format` (nginx's
  // variables), one line per request. Waits until every one of `ports`
  // accepts a connection; throws, with nginx's error log, when it does not
  // start.
  Nginx(std::filesystem::path folder, const std::string& http, const std::vector<int>& ports,
        const std::string& log_format = "$server_port $server_protocol $request_method $uri $status");
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The access log so far.
  std::vector<std::string> access_lines() const;
  std::string error_log() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace test_support
