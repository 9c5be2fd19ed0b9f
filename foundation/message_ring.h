#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/shared_string.h"

// The last 32 messages pushed by loaders and checks, each with a code chosen
// by the caller. Loaders report failure by pushing here and returning false;
// the scenario loader collects the messages with JoinAndClear. Pushing a 33rd
// pending message overwrites the oldest. One process-wide instance.
class MessageRing {
 public:
  static constexpr int kCapacity = 32;

  // Codes in use.
  static constexpr uint32_t kCodeInvalidScenarioData = 5001;
  static constexpr uint32_t kCodeMissingElement = 0;
  static constexpr uint32_t kCodeWarning = static_cast<uint32_t>(-1);

  MessageRing();

  // The process-wide ring.
  static MessageRing& Instance();

  void Push(const SharedString& text, uint32_t code);

  // Takes the newest pending message (and its code) out of the ring. With
  // nothing pending the text is empty.
  void Pop(SharedString& text, uint32_t& code);
  SharedString PopText();

  // Joins the pending messages, newest first, with "\n" between them (codes
  // are dropped; an empty message ends the list), and empties the ring.
  SharedString JoinAndClear();

  // How many messages were pushed since the start: two readings around an
  // operation tell how many it pushed.
  uint64_t PushCount() const { return pushCount_; }
  // The pending message `age` pushes back (0 = the newest), left in the ring.
  // False (text empty) beyond the ring's capacity or when it was taken.
  bool Peek(int age, SharedString& text, uint32_t& code) const;
  // The texts pushed since `mark` (a PushCount reading) that the ring still
  // holds, oldest first, each appended to `out`; warnings (code -1) are left
  // out. Nothing is taken from the ring.
  void AppendSince(uint64_t mark, ChunkedArray<SharedString>& out) const;

 private:
  ChunkedArray<SharedString> texts_;  // always kCapacity slots
  uint32_t codes_[kCapacity] = {};
  int writeIndex_ = 0;  // slot of the next push
  uint64_t pushCount_ = 0;
};
