#pragma once
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "foundation/string_hash_map.h"

// The layout of the three resource libraries (textures, effects, models): a
// name index from an element's upper-cased key to its position, and the
// counted elements in library order. Each library chooses its key (the base
// name for textures and models, the file name for effects).
template <class Element>
class NamedResourceList {
 public:
  NamedResourceList() = default;
  NamedResourceList(const NamedResourceList&) = delete;
  NamedResourceList& operator=(const NamedResourceList&) = delete;

  // Empties every bucket of the name index (the buckets stay) and releases
  // every element.
  void Clear() {
    ChunkedArray<HashBucket>& buckets = m_nameIndex.Buckets();
    for (int i = 0; i < buckets.Count(); ++i) buckets.At(i).Clear();
    m_elements.Clear();
  }

  int Count() const { return m_elements.Count(); }
  // Element i, null outside 0 .. Count() - 1.
  Element* Get(int index) const {
    return index >= 0 && index < m_elements.Count() ? m_elements.At(index).Get() : nullptr;
  }
  const StringHashMap& NameIndex() const { return m_nameIndex; }
  // The position indexed under key (already upper-cased), -1 when none.
  int Find(const SharedString& key) const {
    uint32_t position = 0;
    return m_nameIndex.Find(key, position) ? static_cast<int>(position) : -1;
  }

 protected:
  StringHashMap m_nameIndex;
  ChunkedArray<CountedPtr<Element>> m_elements;
};

namespace qv {

// The upper-cased (ASCII) base name of a name: its file-name part without
// everything from the last '.'. "C:\maps\grass0.jpg", "GRASS0" and
// "Grass0.bmp" all give "GRASS0".
SharedString BaseNameKey(const SharedString& name);

}  // namespace qv
