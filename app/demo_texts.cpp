#include "app/demo_texts.h"

bool DemoTextList::Reserve(int n) {
  if (n <= 0 || (m_texts.Data() && n <= m_texts.Capacity())) return true;
  m_texts.Grow(n);
  // Grow keeps the old storage when 2n + 8 cannot be counted; either way
  // there is no room, which counts as a failed allocation.
  if (!m_texts.Data() || m_texts.Capacity() < n) {
    m_texts.Free();
    return false;
  }
  return true;
}

bool DemoTextList::Insert(int i, const DemoText& text) {
  const int count = m_texts.Count();
  if (i < 0) i = 0;
  if (i > count) i = count;
  const DemoText copy(text);  // text may live in the storage Reserve replaces
  if (!Reserve(count + 1)) return false;
  for (int j = count; j > i; --j) m_texts[j] = m_texts[j - 1];
  m_texts[i] = copy;
  m_texts.SetCount(count + 1);
  return true;
}

void DemoTextList::Erase(int i) {
  const int count = m_texts.Count();
  if (i < 0 || i >= count) return;
  for (int j = i; j + 1 < count; ++j) m_texts[j] = m_texts[j + 1];
  m_texts[count - 1] = DemoText();  // the spare slot holds no text
  m_texts.SetCount(count - 1);
}

void DemoTextList::Clear() {
  for (int i = 0; i < m_texts.Count(); ++i) m_texts[i] = DemoText();
  m_texts.SetCount(0);
}
