#pragma once
// The desktop's handlers of URLs and files.

#include <expected>
#include <optional>
#include <string>

namespace shell {

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens a URL or path with the desktop's handler (`with` names a program).
  virtual std::expected<void, std::string> open_external(std::string target, std::optional<std::string> with) = 0;
  // Shows the file in its folder.
  virtual std::expected<void, std::string> reveal_in_folder(std::string path) = 0;
};

}  // namespace shell
