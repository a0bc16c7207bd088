#pragma once
// An error as the launcher core reports it: an outermost message over its
// causes. Commands show the outermost message alone or the whole chain,
// joined by ": ", as each one says.

#include <string>
#include <system_error>
#include <vector>

namespace orvane_launcher_core {

class ErrorChain {
 public:
  explicit ErrorChain(std::string message) { links_.push_back(std::move(message)); }
  // An empty cause adds no link.
  ErrorChain(std::string message, std::string cause) : ErrorChain(std::move(message)) {
    if (!cause.empty()) links_.push_back(std::move(cause));
  }

  // This error beneath a new outermost message. Out of line: inlined into a
  // caller that passes a literal, g++ 12 takes the move of the message for an
  // overflow of the string's inline buffer.
  ErrorChain context(std::string message) const&;
  ErrorChain context(std::string message) &&;

  const std::string& message() const { return links_.front(); }
  // Everything beneath the outermost message, joined by ": "; empty when none.
  std::string cause() const { return join(1); }
  std::string chain() const { return join(0); }
  const std::vector<std::string>& links() const { return links_; }

  friend bool operator==(const ErrorChain&, const ErrorChain&) = default;

 private:
  std::string join(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < links_.size(); ++i) {
      if (i > from) out += ": ";
      out += links_[i];
    }
    return out;
  }
  std::vector<std::string> links_;
};

// The text of a system error as causes show it: "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& ec);

}  // namespace orvane_launcher_core
