#pragma once
// Stand-ins for the GUI and the game clock of the demonstration script.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/cinematic_gui.h"
#include "app/command_playback.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "foundation/message_ring.h"

namespace cinetest {

// Control texts by id, the caption flag, and a log of caption changes.
class FakeGui : public qv::CinematicGui {
 public:
  std::map<int32_t, std::string> texts;
  bool captionFlag = false;
  int flagWrites = 0;

  void SetControlText(int32_t id, const SharedString& text) override { texts[id] = text.CStr(); }
  SharedString GetControlText(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? SharedString() : SharedString(it->second.c_str());
  }
  void SetCaptionFlag(bool shown) override {
    captionFlag = shown;
    ++flagWrites;
  }
  std::string Text(int32_t id) const {
    auto it = texts.find(id);
    return it == texts.end() ? "<unset>" : it->second;
  }
};

// A game clock set by the test, converting like the frame clock does.
class FakeClock : public qv::PlaybackClock {
 public:
  uint64_t ticks = 0;

  void SetSeconds(double seconds) { ticks = static_cast<uint64_t>(std::llround(seconds * qv::kClockFrequency)); }
  void SetMilliseconds(uint64_t ms) { ticks = ms * (static_cast<uint64_t>(qv::kClockFrequency) / 1000u); }
  double TotalSeconds() const override { return static_cast<double>(ticks) * qv::kClockScale; }
  uint32_t TotalMilliseconds() const override { return qv::TicksToMilliseconds(ticks); }
};

// Every pending message of the ring, newest first, as "code:text"; the ring
// is left empty.
inline std::vector<std::string> DrainMessages() {
  std::vector<std::string> out;
  for (int i = 0; i < MessageRing::kCapacity; ++i) {
    SharedString text;
    uint32_t code = 0;
    MessageRing::Instance().Pop(text, code);
    if (text.IsEmpty()) break;
    out.push_back(std::to_string(static_cast<int32_t>(code)) + ":" + text.CStr());
  }
  return out;
}

}  // namespace cinetest
