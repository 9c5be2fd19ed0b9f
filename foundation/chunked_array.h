#pragma once
#include <climits>
#include <cstdint>

#include "foundation/container_alloc.h"

// The general list: a table of fixed-size pages, so elements never move while
// the list grows and element i is pages[i >> shift][i & mask].
//
// Every slot of an allocated page is a constructed element (default
// constructor), whether or not it is below the count; slots at or above the
// count keep whatever they last held (RemoveAt and PopBack leave the vacated
// slot's value in place until it is overwritten or the array is cleared).
//
// Allocation failure never raises: the array is emptied and its ok flag drops
// to false for good, after which growth does nothing. Single-threaded.
template <typename T>
class ChunkedArray {
 public:
  static constexpr int kDefaultPageSize = 32;

  ChunkedArray() = default;
  // Pages of at least minPageSize elements (rounded up to a power of two).
  explicit ChunkedArray(int minPageSize) { Init(minPageSize); }
  ChunkedArray(const ChunkedArray& other) {
    Init(other.m_pageSize);
    *this = other;
  }
  ChunkedArray(ChunkedArray&& other) noexcept { Swap(other); }
  ~ChunkedArray() { Clear(); }

  // Empties the array and sets the page size to the smallest power of two not
  // below n (1 when n <= 1). The ok flag is set again.
  void Init(int n) {
    Clear();
    int shift = 0;
    while (shift < 30 && (1 << shift) < n) ++shift;
    m_shift = shift;
    m_pageSize = 1 << shift;
    m_mask = m_pageSize - 1;
    m_ok = 1;
  }

  // Makes pages for n elements; the count is left alone (callers set it).
  void Grow(int n) {
    if (!m_ok || n < 1) return;
    int needed = ((n - 1) >> m_shift) + 1;
    if (needed <= m_pageCount) return;
    T** table = qv::NewContainerArray<T*>(static_cast<size_t>(needed));
    if (!table) {
      Fail();
      return;
    }
    for (int i = 0; i < m_pageCount; ++i) table[i] = m_pages[i];
    for (int i = m_pageCount; i < needed; ++i) {
      table[i] = qv::NewContainerArray<T>(static_cast<size_t>(m_pageSize));
      if (!table[i]) {
        for (int k = m_pageCount; k < i; ++k) delete[] table[k];
        delete[] table;
        Fail();
        return;
      }
    }
    delete[] m_pages;
    m_pages = table;
    m_pageCount = needed;
  }

  // Destroys every element of every page and frees pages and table.
  void Clear() {
    for (int i = 0; i < m_pageCount; ++i) delete[] m_pages[i];
    delete[] m_pages;
    m_pages = nullptr;
    m_pageCount = 0;
    m_count = 0;
  }

  // A negative index is ignored; an index at or past the count grows the
  // array to index + 1 elements first. Nothing is set when growth fails (an
  // index of INT_MAX cannot be counted and fails the array's ok flag).
  void SetAt(int index, const T& value) {
    if (index < 0) return;
    if (index >= m_count) {
      if (index == INT_MAX) {
        m_ok = 0;
        return;
      }
      Grow(index + 1);
      if (!m_ok || (index >> m_shift) >= m_pageCount) return;
      m_count = index + 1;
    }
    At(index) = value;
  }
  void Append(const T& value) { SetAt(m_count, value); }

  ChunkedArray& operator=(const ChunkedArray& other) {
    if (this == &other) return *this;
    if (m_pages) m_count = 0;
    if (other.m_count == 0) return *this;
    Grow(other.m_count);
    if (!m_ok || m_pageCount == 0 || ((other.m_count - 1) >> m_shift) >= m_pageCount) return *this;
    for (int i = 0; i < other.m_count; ++i) At(i) = other.At(i);
    m_count = other.m_count;
    return *this;
  }
  ChunkedArray& operator=(ChunkedArray&& other) noexcept {
    if (this != &other) {
      Clear();
      Swap(other);
    }
    return *this;
  }

  // No range check.
  T& At(int index) { return m_pages[index >> m_shift][index & m_mask]; }
  const T& At(int index) const { return m_pages[index >> m_shift][index & m_mask]; }

  // out = element index (a new reference for counted handles), or a default
  // (null) value when the index is outside 0 .. count-1.
  void GetCounted(int index, T& out) const {
    if (index < 0 || index >= m_count || !m_pages) {
      out = T();
      return;
    }
    out = At(index);
  }

  // Moves the later elements down one place by assignment; the vacated last
  // slot keeps its old value.
  void RemoveAt(int index) {
    if (index < 0 || index >= m_count || !m_pages) return;
    for (int i = index; i + 1 < m_count; ++i) At(i) = At(i + 1);
    --m_count;
  }

  // False when empty (out untouched); else out = the last element.
  bool PopBack(T& out) {
    if (m_count <= 0) return false;
    out = At(m_count - 1);
    --m_count;
    return true;
  }

  int Count() const { return m_count; }
  // For callers that Grow and then fill: n must not exceed Capacity().
  void SetCount(int n) { m_count = n; }
  // Slots in the allocated pages.
  int Capacity() const { return m_pageCount << m_shift; }
  bool IsOk() const { return m_ok != 0; }
  int PageSize() const { return m_pageSize; }
  int PageCount() const { return m_pageCount; }

 private:
  void Fail() {
    m_ok = 0;
    Clear();
  }
  void Swap(ChunkedArray& other) noexcept {
    auto swap = [](auto& a, auto& b) {
      auto t = a;
      a = b;
      b = t;
    };
    swap(m_pageSize, other.m_pageSize);
    swap(m_mask, other.m_mask);
    swap(m_shift, other.m_shift);
    swap(m_pages, other.m_pages);
    swap(m_count, other.m_count);
    swap(m_pageCount, other.m_pageCount);
    swap(m_ok, other.m_ok);
  }

  int m_pageSize = kDefaultPageSize;
  int m_mask = kDefaultPageSize - 1;
  int m_shift = 5;
  T** m_pages = nullptr;
  int m_count = 0;
  int m_pageCount = 0;
  uint8_t m_ok = 1;
};
