/*
 * Sets up heap sharing before anything else, then runs the launcher on a copy of its arguments.
 */
#include "lib.hpp"
#include "runtime/heap.hpp"

int main(int argc, char** argv) {
  runtime::share_heap_arenas();
  return orvane::run(std::vector<std::string>(argv, argv + argc));
}
