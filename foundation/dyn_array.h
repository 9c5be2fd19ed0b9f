#pragma once
#include <algorithm>
#include <cstdint>

#include "foundation/container_alloc.h"

// A plain contiguous array for element runs handed to other code in one piece
// (vertex data, cell lists). Slots from count to capacity - 1 are constructed
// elements not in use. A failed reallocation frees the storage, leaves data
// null, capacity 0 and the ok flag false; the count is left as it was, so
// callers test IsOk. Single-threaded; never raises.
template <typename T>
class DynArray {
 public:
  DynArray() = default;
  DynArray(const DynArray& other) { *this = other; }
  DynArray(DynArray&& other) noexcept
      : m_data(other.m_data), m_count(other.m_count), m_capacity(other.m_capacity), m_ok(other.m_ok) {
    other.m_data = nullptr;
    other.m_count = 0;
    other.m_capacity = 0;
  }
  ~DynArray() { Free(); }

  // Storage for exactly n elements, unless n is 0, or n <= count and storage exists.
  void Reserve(int n) {
    if (n <= 0 || (n <= m_count && m_data)) return;
    Reallocate(n);
  }

  // Storage for 2n + 8 elements when n exceeds the capacity (or there is no
  // storage), so that appending one at a time reallocates rarely.
  void Grow(int n) {
    if (n <= 0 || (n <= m_capacity && m_data)) return;
    int64_t size = 2 * int64_t{n} + 8;
    if (size > INT32_MAX) {
      m_ok = 0;  // cannot be counted in 32 bits; the storage stays as it is
      return;
    }
    Reallocate(static_cast<int>(size));
  }

  void Free() {
    delete[] m_data;
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
  }

  // Grows as needed and sets element count; false when there was no room.
  bool Append(const T& value) {
    if (m_count == INT32_MAX) {
      m_ok = 0;
      return false;
    }
    if (m_data && m_count < m_capacity) {
      m_data[m_count++] = value;
      return true;
    }
    T copy(value);  // value may live in the storage that Grow replaces
    Grow(m_count + 1);
    if (!m_data || m_count >= m_capacity) return false;
    m_data[m_count++] = copy;
    return true;
  }

  DynArray& operator=(const DynArray& other) {
    if (this == &other) return *this;
    Free();
    Reserve(other.m_count);
    if (other.m_count > 0 && !m_data) return *this;
    for (int i = 0; i < other.m_count; ++i) m_data[i] = other.m_data[i];
    m_count = other.m_count;
    return *this;
  }
  DynArray& operator=(DynArray&& other) noexcept {
    if (this != &other) {
      Free();
      m_data = other.m_data;
      m_count = other.m_count;
      m_capacity = other.m_capacity;
      m_ok = other.m_ok;
      other.m_data = nullptr;
      other.m_count = 0;
      other.m_capacity = 0;
    }
    return *this;
  }

  // No range check.
  T& operator[](int index) { return m_data[index]; }
  const T& operator[](int index) const { return m_data[index]; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }
  int Count() const { return m_count; }
  // n must not exceed Capacity().
  void SetCount(int n) { m_count = n; }
  int Capacity() const { return m_capacity; }
  bool IsOk() const { return m_ok != 0; }

 private:
  void Reallocate(int size) {
    T* fresh = qv::NewContainerArray<T>(static_cast<size_t>(size));
    if (!fresh) {
      delete[] m_data;
      m_data = nullptr;
      m_capacity = 0;
      m_ok = 0;
      return;
    }
    // After a failed reallocation the count may exceed what is stored.
    int keep = m_data ? std::min(m_count, size) : 0;
    for (int i = 0; i < keep; ++i) fresh[i] = m_data[i];
    delete[] m_data;
    m_data = fresh;
    m_capacity = size;
    m_count = std::min(m_count, size);
  }

  T* m_data = nullptr;
  int m_count = 0;
  int m_capacity = 0;
  uint8_t m_ok = 1;
};
