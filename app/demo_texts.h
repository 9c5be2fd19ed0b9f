#pragma once
#include "foundation/dyn_array.h"
#include "foundation/shared_string.h"

// One caption of the self-running demonstration: shown for TimeDisplay
// seconds, then nothing for TimeBlank seconds.
struct DemoText {
  SharedString Text;
  double TimeDisplay = 0.0;
  double TimeBlank = 0.0;
};

// The captions in display order. Grows to 2n + 8 entries when n entries do
// not fit; a failed allocation empties the list (every text is lost, the
// call reports false).
class DemoTextList {
 public:
  int Count() const { return m_texts.Count(); }
  int Capacity() const { return m_texts.Capacity(); }
  bool IsValidIndex(int i) const { return i >= 0 && i < m_texts.Count(); }
  // No range check.
  DemoText& operator[](int i) { return m_texts[i]; }
  const DemoText& operator[](int i) const { return m_texts[i]; }

  // Room for n texts (nothing when they fit already).
  bool Reserve(int n);
  bool Append(const DemoText& text) { return Insert(m_texts.Count(), text); }
  // A copy of text at i (clamped to 0 .. count), later texts moving up one.
  bool Insert(int i, const DemoText& text);
  // Removes text i, later texts moving down one; out of range: nothing.
  void Erase(int i);
  // No texts; the storage stays.
  void Clear();
  void Free() { m_texts.Free(); }

 private:
  DynArray<DemoText> m_texts;
};
