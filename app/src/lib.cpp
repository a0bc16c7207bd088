#include "lib.hpp"

namespace orvane {

int run(std::vector<std::string> args) {
  (void)args;
  return 0;
}

}  // namespace orvane
