// Which slot of a full session channel a newcomer takes, over random runs of
// programs connecting, sending frames, stalling, idling and leaving: the
// frame stalled longest goes first; then, for a program below its share,
// the idlest slot of the program holding most beyond its share; a program
// within its share, and a frame still arriving, keep their slots.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "ipc/peer_slots.hpp"
#include "ipc/tcp.hpp"

namespace {

using orvane::ipc::choose_slot;
using orvane::ipc::PushOut;
using orvane::ipc::SlotView;
using Clock = orvane::ipc::FrameProgress::Clock;
using namespace std::chrono_literals;

constexpr std::size_t cap = orvane::ipc::max_channel_peers;
constexpr std::size_t share = orvane::ipc::max_peers_per_program;

enum class Op { Connect, BeginFrame, EndFrame, Wait, Leave };
struct Step {
  Op op;
  int program;  // of the newcomer
  std::size_t slot;
  int ms;
};

std::map<std::string, std::size_t> held(const std::vector<SlotView>& slots) {
  std::map<std::string, std::size_t> out;
  for (const auto& s : slots) ++out[s.program];
  return out;
}

// Checks one choice against the rules and applies it.
void admit(std::vector<SlotView>& slots, const std::string& program, Clock::time_point now) {
  if (slots.size() < cap) {
    slots.push_back({program, std::nullopt, now});
    return;
  }
  const auto stalled_before = now - orvane::ipc::stalled_frame_grace;
  const auto choice = choose_slot(slots, program, stalled_before, share);
  const auto count = held(slots);
  const auto mine = count.contains(program) ? count.at(program) : 0;
  std::optional<Clock::time_point> oldest_stall;
  for (const auto& s : slots)
    if (s.frame_begun && *s.frame_begun <= stalled_before && (!oldest_stall || *s.frame_begun < *oldest_stall))
      oldest_stall = s.frame_begun;
  // The most any other program holds beyond its share with a slot between frames.
  std::size_t most_beyond = 0;
  for (const auto& s : slots)
    if (!s.frame_begun && s.program != program && count.at(s.program) > share)
      most_beyond = std::max(most_beyond, count.at(s.program));

  if (oldest_stall) {
    RC_ASSERT(choice.has_value());
    RC_ASSERT(choice->why == PushOut::Stalled);
    RC_ASSERT(slots[choice->index].frame_begun == oldest_stall);
  } else if (mine < share && most_beyond > 0) {
    RC_ASSERT(choice.has_value());
    RC_ASSERT(choice->why == PushOut::BeyondShare);
    const auto& out = slots[choice->index];
    RC_ASSERT(!out.frame_begun);
    RC_ASSERT(out.program != program);
    RC_ASSERT(count.at(out.program) == most_beyond);
    for (const auto& s : slots)
      if (s.program == out.program && !s.frame_begun) RC_ASSERT(out.idle_since <= s.idle_since);
  } else {
    RC_ASSERT(!choice.has_value());
    return;  // refused
  }
  // A program within its share never gives a slot to another program's
  // newcomer unless its frame stalled.
  if (choice->why == PushOut::BeyondShare) RC_ASSERT(count.at(slots[choice->index].program) > share);
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(choice->index));
  slots.push_back({program, std::nullopt, now});
}

RC_GTEST_PROP(ChannelSlotsModel, ANewcomerTakesOnlyWhatTheRulesGiveIt, ()) {
  const auto steps = *rc::gen::container<std::vector<Step>>(rc::gen::build<Step>(
      rc::gen::set(&Step::op,
                   rc::gen::element(Op::Connect, Op::Connect, Op::BeginFrame, Op::EndFrame, Op::Wait, Op::Leave)),
      rc::gen::set(&Step::program, rc::gen::inRange(0, 6)),
      rc::gen::set(&Step::slot, rc::gen::inRange<std::size_t>(0, 16)),
      rc::gen::set(&Step::ms, rc::gen::inRange(0, 400))));
  std::vector<SlotView> slots;
  auto now = Clock::time_point(1h);
  for (const auto& step : steps) {
    switch (step.op) {
      case Op::Connect: admit(slots, "program-" + std::to_string(step.program), now); break;
      case Op::BeginFrame:
        if (!slots.empty() && !slots[step.slot % slots.size()].frame_begun)
          slots[step.slot % slots.size()].frame_begun = now;
        break;
      case Op::EndFrame:
        if (!slots.empty()) {
          auto& s = slots[step.slot % slots.size()];
          s.frame_begun.reset();
          s.idle_since = now;
        }
        break;
      case Op::Wait: now += std::chrono::milliseconds(step.ms); break;
      case Op::Leave:
        if (!slots.empty()) slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(step.slot % slots.size()));
        break;
    }
    RC_ASSERT(slots.size() <= cap);
  }
}

}  // namespace
