/*
 * Keeps a fixed ring of 32 text/code pairs. Push writes at writeIndex_ and advances it. Peek and
 * AppendSince read backwards from the slot before writeIndex_. Pop and JoinAndClear step
 * writeIndex_ back and take texts out. Push, Peek and Pop test that the text slots exist before
 * touching texts.
 */
#include "foundation/message_ring.h"

// Setting index kCapacity - 1 gives texts_ all its kCapacity slots at once, which later methods
// test by count.
MessageRing::MessageRing() { texts_.SetAt(kCapacity - 1, SharedString()); }

MessageRing& MessageRing::Instance() {
  static MessageRing instance;
  return instance;
}

void MessageRing::Push(const SharedString& text, uint32_t code) {
  // Without its slots (no memory at start-up) the ring keeps nothing.
  if (texts_.Count() != kCapacity) return;
  texts_.At(writeIndex_) = text;
  codes_[writeIndex_] = code;
  // Wraps after slot 31, so the 33rd push lands on slot 0 and replaces the oldest.
  writeIndex_ = (writeIndex_ + 1) % kCapacity;
  ++pushCount_;
}

bool MessageRing::Peek(int age, SharedString& text, uint32_t& code) const {
  text = SharedString();
  code = 0;
  if (age < 0 || age >= kCapacity || texts_.Count() != kCapacity) return false;
  // With writeIndex_ 0 and age 0, (0 - 1 - 0) % 32 is -1 in C++; adding 32 gives 31, the last slot
  // written. The outer modulo brings positive sums back below 32.
  const int slot = ((writeIndex_ - 1 - age) % kCapacity + kCapacity) % kCapacity;
  text = texts_.At(slot);
  code = codes_[slot];
  return !text.IsEmpty();
}

void MessageRing::Pop(SharedString& text, uint32_t& code) {
  // Steps back one slot, turning 0 into 31, so repeated pops take messages newest first.
  writeIndex_ = (writeIndex_ == 0 ? kCapacity : writeIndex_) - 1;
  code = codes_[writeIndex_];
  if (texts_.Count() != kCapacity) {
    text = SharedString();
    return;
  }
  SharedString& slot = texts_.At(writeIndex_);
  text = slot;
  // The emptied slot makes a later Peek at this age false and ends JoinAndClear's list there.
  slot = SharedString();
}

void MessageRing::AppendSince(uint64_t mark, ChunkedArray<SharedString>& out) const {
  const uint64_t pushed = pushCount_ - mark;
  // Example: with mark 10 and pushCount_ 50, 40 were pushed but only 32 are held, so ages 31 down
  // to 0 are read, oldest first.
  const int kept = pushed < kCapacity ? static_cast<int>(pushed) : kCapacity;
  for (int age = kept - 1; age >= 0; --age) {
    SharedString text;
    uint32_t code = 0;
    if (Peek(age, text, code) && code != kCodeWarning) out.Append(text);
  }
}

SharedString MessageRing::PopText() {
  SharedString text;
  uint32_t code = 0;
  Pop(text, code);
  return text;
}

SharedString MessageRing::JoinAndClear() {
  SharedString result;
  for (int i = 0; i < kCapacity; ++i) {
    SharedString text = PopText();
    if (text.IsEmpty()) break;
    if (i > 0) result.Append('\n');
    result.Append(text);
  }
  // Emptied in place: the slots stay allocated, so clearing never fails.
  for (int i = 0; i < texts_.Count(); ++i) texts_.At(i) = SharedString();
  for (uint32_t& code : codes_) code = 0;
  writeIndex_ = 0;
  return result;
}
