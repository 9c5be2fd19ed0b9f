#pragma once
// The writer-to-reader round-trip harness, shared by the libFuzzer target and
// the tests. Bytes drive a sequence of setter calls (and a few direct adds)
// on a DataTree and, in step, on a plain model of what the file must hold;
// the tree is saved, the image read back, and every value the model says is
// reachable must come back equal (numbers bit for bit).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"

namespace datatree_fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  double F64() {
    uint64_t v = U32();
    v |= static_cast<uint64_t>(U32()) << 32;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

struct ModelElement {
  bool isString = false;
  double number = 0;
  std::string text;
};

struct ModelTable;

struct ModelValue {
  bool named = true;
  std::string name;
  uint32_t index = 0;
  DataValueType type = DataValueType::Number;
  double number = 0;
  std::string text;  // string or blob bytes
  std::vector<ModelElement> array;
  std::shared_ptr<ModelTable> table;

  // The key as a file stores it: names are cut to 31 bytes.
  bool SameStoredKey(const ModelValue& o) const {
    return named == o.named && (named ? name.substr(0, 31) == o.name.substr(0, 31) : index == o.index);
  }
};

struct ModelTable {
  std::vector<ModelValue> children;
};

struct Component {
  bool named;
  std::string name;
  uint32_t index;
  std::string Text() const { return named ? name : "{" + std::to_string(index) + "}"; }
};

// The names a test draws from: short ones collide often; the 31- and
// 32-character ones are the same after the cut.
inline const char* const kNames[] = {"a", "b", "Agents", "X", "long_name_of_exactly_31_chars__",
                                     "long_name_of_exactly_31_chars__2", "*x", "a b"};
inline const uint32_t kIndices[] = {0, 1, 2, 3, 0xFFFFFFFFu, 2147483648u};

inline Component DrawComponent(Bytes& in) {
  const uint8_t b = in.Byte();
  if (b & 1) return {false, {}, kIndices[(b >> 1) % (sizeof kIndices / sizeof kIndices[0])]};
  return {true, kNames[(b >> 1) % (sizeof kNames / sizeof kNames[0])], 0};
}

inline std::string DrawText(Bytes& in) {
  std::string s;
  const int n = in.Byte() % 40;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(in.Byte() % 255 + 1));  // no NUL
  return s;
}

class RoundTrip {
 public:
  // Applies the byte-driven build to the tree and the model; false when the
  // tree's setter disagrees with the model about success.
  bool Build(Bytes& in, std::string* failure) {
    for (int step = 0; step < 48 && !in.Empty(); ++step) {
      const uint8_t op = in.Byte();
      std::vector<Component> dirs(op % 4);
      for (Component& c : dirs) c = DrawComponent(in);
      const Component key = DrawComponent(in);
      ModelValue v;
      v.named = key.named;
      v.name = key.name;
      v.index = key.index;
      switch ((op >> 2) % 4) {
        case 0:
          v.type = DataValueType::Number;
          v.number = in.F64();
          break;
        case 1:
          v.type = DataValueType::String;
          v.text = DrawText(in);
          break;
        case 2: {
          v.type = DataValueType::Array;
          const int n = in.Byte() % 6;
          for (int i = 0; i < n; ++i) {
            ModelElement e;
            e.isString = in.Byte() & 1;
            if (e.isString) e.text = DrawText(in);
            else e.number = in.F64();
            v.array.push_back(e);
          }
          break;
        }
        default:
          v.type = DataValueType::Blob;
          v.text = DrawText(in);
          break;
      }
      if ((op >> 4) % 8 == 0) {
        AddToRoot(v);  // straight into the root, blocking later paths through its key
        continue;
      }
      std::string path = (op & 0x80) ? "\\" : "";
      for (const Component& c : dirs) path += c.Text() + "\\";
      path += key.Text();
      const bool treeOk = Set(SharedString(path.c_str()), v);
      const bool modelOk = ModelSet(dirs, v);
      if (treeOk != modelOk) {
        if (failure) *failure = "setter result differs from the model for " + path;
        return false;
      }
    }
    return true;
  }

  // Saves, reads back over an exact-size heap copy and checks every reachable value.
  bool Check(std::string* failure) {
    std::vector<uint8_t> bytes;
    if (!qv::SaveDataTreeToBuffer(m_tree, bytes)) return Fail(failure, "save failed");
    return CheckImage(bytes, failure);
  }

  bool CheckImage(const std::vector<uint8_t>& bytes, std::string* failure) {
    std::unique_ptr<uint8_t[]> image(new uint8_t[bytes.size()]);
    std::memcpy(image.get(), bytes.data(), bytes.size());
    m_image = qv::ByteView(image.get(), bytes.size());
    DataTreeReader reader(image.get(), bytes.size());
    if (!reader.HasRoot()) return Fail(failure, "no root");
    return Visit(reader, m_model, "", failure);
  }

  DataTree& Tree() { return m_tree; }

 private:
  static bool Fail(std::string* failure, const std::string& why) {
    if (failure) *failure = why;
    return false;
  }

  bool Set(const SharedString& path, const ModelValue& v) {
    switch (v.type) {
      case DataValueType::Number:
        return m_tree.SetNumber(path, v.number);
      case DataValueType::String:
        return m_tree.SetString(path, SharedString(v.text.c_str()));
      case DataValueType::Array:
        return m_tree.SetArray(path, ToArray(v.array));
      default:
        return m_tree.SetBlob(path, v.text.data(), static_cast<uint32_t>(v.text.size()));
    }
  }

  static DataArray ToArray(const std::vector<ModelElement>& elements) {
    DataArray a;
    for (const ModelElement& e : elements) {
      if (e.isString) a.AppendString(SharedString(e.text.c_str()));
      else a.AppendNumber(e.number);
    }
    return a;
  }

  void AddToRoot(const ModelValue& v) {
    const SharedString name(v.name.c_str());
    if (v.type == DataValueType::Number) {
      v.named ? m_tree.AddNamed(name, v.number) : m_tree.AddIndexed(v.index, v.number);
    } else if (v.type == DataValueType::String) {
      v.named ? m_tree.AddNamed(name, SharedString(v.text.c_str())) : m_tree.AddIndexed(v.index, SharedString(v.text.c_str()));
    } else if (v.type == DataValueType::Array) {
      v.named ? m_tree.AddNamed(name, ToArray(v.array)) : m_tree.AddIndexed(v.index, ToArray(v.array));
    } else {
      v.named ? m_tree.AddNamed(name, v.text.data(), static_cast<uint32_t>(v.text.size()))
              : m_tree.AddIndexed(v.index, v.text.data(), static_cast<uint32_t>(v.text.size()));
    }
    m_model.children.push_back(v);
  }

  // In memory the writer compares whole names; only the file cuts them.
  bool ModelSet(const std::vector<Component>& dirs, const ModelValue& v) {
    ModelTable* t = &m_model;
    for (const Component& c : dirs) {
      ModelValue* found = nullptr;
      for (ModelValue& child : t->children) {
        if (child.named == c.named && (c.named ? child.name == c.name : child.index == c.index)) {
          found = &child;
          break;
        }
      }
      if (found) {
        if (found->type != DataValueType::Table) return false;
        t = found->table.get();
        continue;
      }
      ModelValue table;
      table.named = c.named;
      table.name = c.name;
      table.index = c.index;
      table.type = DataValueType::Table;
      table.table = std::make_shared<ModelTable>();
      t->children.push_back(table);
      t = t->children.back().table.get();
    }
    t->children.push_back(v);
    return true;
  }

  bool Visit(DataTreeReader& r, const ModelTable& table, const std::string& path, std::string* failure) {
    for (size_t i = 0; i < table.children.size(); ++i) {
      const ModelValue& v = table.children[i];
      bool first = true;
      for (size_t k = 0; k < i && first; ++k) first = !table.children[k].SameStoredKey(v);
      if (!first) continue;  // the reader finds the earlier entry
      const std::string keyText = v.named ? v.name.substr(0, 31) : "{" + std::to_string(v.index) + "}";
      const std::string full = path + "\\" + keyText;
      const SharedString p(full.c_str());
      if (v.named && v.name.size() > 31) {
        double d;
        if (r.GetNumber(SharedString((path + "\\" + v.name).c_str()), d)) return Fail(failure, "found a name over 31 characters");
      }
      if (!CheckValue(r, p, v, failure)) {
        if (failure) *failure += " at " + full;
        return false;
      }
      if (v.type == DataValueType::Table) {
        if (!Visit(r, *v.table, full, failure)) return false;
        // The same values relative to the opened table.
        if (!r.OpenTable(p)) return Fail(failure, "OpenTable failed at " + full);
        for (const ModelValue& c : v.table->children) {
          if (c.type != DataValueType::Number) continue;
          const std::string rel = c.named ? c.name.substr(0, 31) : "{" + std::to_string(c.index) + "}";
          double d;
          if (!r.GetNumber(SharedString(rel.c_str()), d)) continue;  // maybe a duplicate of another type
          bool anyEqual = false;  // the first of that key, whichever child it is
          for (const ModelValue& o : v.table->children) {
            if (o.SameStoredKey(c)) {
              anyEqual = o.type == DataValueType::Number && std::memcmp(&o.number, &d, 8) == 0;
              break;
            }
          }
          if (!anyEqual) return Fail(failure, "relative number differs under " + full);
        }
      }
    }
    return true;
  }

  bool CheckValue(DataTreeReader& r, const SharedString& p, const ModelValue& v, std::string* failure) {
    qv::DataEntry entry;
    if (!r.FindEntry(p, entry)) return Fail(failure, "entry not found");
    if (entry.type != static_cast<uint32_t>(v.type)) return Fail(failure, "entry type differs");
    double d = 5;
    SharedString s("x");
    const void* data = nullptr;
    uint32_t size = 0;
    switch (v.type) {
      case DataValueType::Number: {
        if (!r.GetNumber(p, d) || std::memcmp(&d, &v.number, 8) != 0) return Fail(failure, "number differs");
        int32_t expected = 0;
        int got = 1234;
        const bool fits = qv::DoubleToInt32(v.number, expected);
        if (r.GetInt(p, got) != fits || (fits && got != expected) || (!fits && got != 1234)) {
          return Fail(failure, "GetInt differs");
        }
        if (r.GetString(p, s) || !s.IsEmpty()) return Fail(failure, "GetString read a number");
        return true;
      }
      case DataValueType::String:
        if (!r.GetString(p, s) || v.text != std::string(s.CStr(), static_cast<size_t>(s.Length()))) {
          return Fail(failure, "string differs");
        }
        if (r.GetNumber(p, d) || d != 0.0) return Fail(failure, "GetNumber read a string");
        return true;
      case DataValueType::Blob:
        if (!r.GetBlob(p, data, size) || size != v.text.size() ||
            (size && std::memcmp(data, v.text.data(), size) != 0)) {
          return Fail(failure, "blob differs");
        }
        return true;
      case DataValueType::Array:
        if (r.GetBlob(p, data, size) || data || size) return Fail(failure, "GetBlob read an array");
        return CheckArray(entry.offset, v.array, failure);
      case DataValueType::Table:
        if (r.GetNumber(p, d)) return Fail(failure, "GetNumber read a table");
        return true;
    }
    return Fail(failure, "unknown type");
  }

  // Arrays have no getter: decode the body from the image.
  bool CheckArray(uint32_t offset, const std::vector<ModelElement>& elements, std::string* failure) {
    uint32_t count;
    if (!m_image.ReadU32(offset, count) || count != elements.size()) return Fail(failure, "array count differs");
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t kind, at;
      if (!m_image.ReadU32(uint64_t{offset} + 4 + 8 * i, kind) || !m_image.ReadU32(uint64_t{offset} + 8 + 8 * i, at)) {
        return Fail(failure, "array pair outside");
      }
      const ModelElement& e = elements[i];
      if (kind != (e.isString ? kDataElementString : kDataElementNumber)) return Fail(failure, "element kind differs");
      if (e.isString) {
        uint32_t n;
        size_t length;
        if (!m_image.ReadU32(at, n) || n != e.text.size() || !m_image.TextLength(uint64_t{at} + 4, length) ||
            length != n || std::memcmp(m_image.Base() + at + 4, e.text.data(), n) != 0) {
          return Fail(failure, "string element differs");
        }
      } else {
        double d;
        if (!m_image.ReadF64(at, d) || std::memcmp(&d, &e.number, 8) != 0) return Fail(failure, "number element differs");
      }
    }
    return true;
  }

  DataTree m_tree;
  ModelTable m_model;
  qv::ByteView m_image;
};

inline bool RunRoundTrip(const uint8_t* data, size_t size, std::string* failure) {
  Bytes in(data, size);
  RoundTrip rt;
  return rt.Build(in, failure) && rt.Check(failure);
}

}  // namespace datatree_fuzz
