#include "core/app_state.hpp"

#include <stdexcept>

namespace orvane {

AppState::AppState(std::shared_ptr<core::EventSink> events, runtime::Runtime& rt, ModuleParts modules)
    : runtime(rt), events_(std::move(events)), modules_(std::move(modules)) {
  if (!events_ || !modules_.ipc || !modules_.kpm || !modules_.steamvr || !modules_.shortcuts || !modules_.update)
    throw std::invalid_argument("the application state needs every part");
}

}  // namespace orvane
