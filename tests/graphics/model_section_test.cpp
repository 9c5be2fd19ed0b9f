// The model library's section: layout, bit-exact round trips, and the checks
// a scenario file (outside input) has to pass.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "graphics/resources/mesh_data.h"
#include "graphics/resources/model_library.h"
#include "tests/graphics/resource_test_support.h"

namespace {

using qv::test::RingMessage;
using qv::test::SavedImage;
using qv::test::TakeMessages;

// Each ring message carries one of these codes, and TakeMessages results are compared as text and
// code together. kListFailed closes every failing load in these tests, after any message of its
// own.
constexpr uint32_t kMissing = 0;
constexpr uint32_t kInvalid = 5001;
constexpr uint32_t kWarning = static_cast<uint32_t>(-1);
const RingMessage kListFailed{"ModelList element not found under ModelData", kMissing};

// Frees first, so the array ends holding exactly values in order, whatever it held before.
template <typename T>
void Fill(DynArray<T>& array, const std::vector<T>& values) {
  array.Free();
  for (const T& v : values) array.Append(v);
}

// Unlike the support header's builder, both texture names are given, so an empty alpha name can be
// saved and read back.
void AddGroup(MeshData& mesh, const char* color, const char* alpha, const std::vector<uint32_t>& indices) {
  TriangleGroup group;
  group.ColorTextureName = color;
  group.AlphaTextureName = alpha;
  Fill(group.Indices, indices);
  mesh.Triangles.Append(group);
}

// Streams with values that only a bit-exact copy keeps: -0, a NaN with a
// payload, a denormal, the largest float.
CountedPtr<Model> SampleModel(const char* name) {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  model->SetName(name);
  MeshData& mesh = model->GetMesh();
  // bit_cast fixes exact bit patterns; SameBits then compares bytes, so a load that turned -0 into
  // 0 or lost the NaN's payload fails even where float == would not notice or would never match.
  const float nan = std::bit_cast<float>(0x7FC01234u);
  const float denormal = std::bit_cast<float>(0x00000003u);
  Fill(mesh.Vertices, {D3DXVECTOR3(0.0f, -0.0f, 1.5f), D3DXVECTOR3(nan, denormal, 3.4028235e38f),
                       D3DXVECTOR3(-2.0f, 4.0f, 8.0f), D3DXVECTOR3(1.0f / 3.0f, 1e-30f, -7.25f)});
  Fill(mesh.Normals, {D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0.6f, 0.8f, 0)});
  Fill(mesh.UVs, {D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 0), D3DXVECTOR2(0, 1), D3DXVECTOR2(0.125f, -3.5f)});
  AddGroup(mesh, "C:\\maps\\grass0.jpg", "grass0_alpha.png", {0, 1, 2, 2, 1, 3});
  // The second group has an empty alpha name and its indices in descending order.
  AddGroup(mesh, "rock0", "", {3, 2, 1});
  return model;
}

template <typename T>
bool SameBits(const DynArray<T>& a, const DynArray<T>& b) {
  // Counts must match and then bytes; a zero count is decided without calling memcmp on the data
  // pointers.
  return a.Count() == b.Count() &&
         (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), sizeof(T) * static_cast<size_t>(a.Count())) == 0);
}

// Names, the three streams, then each group's names and indices; the ASSERT on group counts stops
// before indexing past the shorter list.
void ExpectSameModel(const Model& a, const Model& b) {
  EXPECT_STREQ(a.GetName().CStr(), b.GetName().CStr());
  const MeshData& ma = a.GetMesh();
  const MeshData& mb = b.GetMesh();
  EXPECT_TRUE(SameBits(ma.Vertices, mb.Vertices));
  EXPECT_TRUE(SameBits(ma.Normals, mb.Normals));
  EXPECT_TRUE(SameBits(ma.UVs, mb.UVs));
  ASSERT_EQ(ma.Triangles.Count(), mb.Triangles.Count());
  for (int j = 0; j < ma.Triangles.Count(); ++j) {
    EXPECT_STREQ(ma.Triangles[j].ColorTextureName.CStr(), mb.Triangles[j].ColorTextureName.CStr());
    EXPECT_STREQ(ma.Triangles[j].AlphaTextureName.CStr(), mb.Triangles[j].AlphaTextureName.CStr());
    EXPECT_TRUE(SameBits(ma.Triangles[j].Indices, mb.Triangles[j].Indices));
  }
}

// A saved library of the given models.
void SaveModels(DataTree& tree, const std::vector<CountedPtr<Model>>& models) {
  ModelData library;
  for (const auto& m : models) library.AddModel(m);
  // A failed ASSERT here returns only from this helper, not from the calling test.
  ASSERT_TRUE(library.Save(tree));
}

class ModelSectionTest : public ::testing::Test {
 protected:
  // Emptying the message ring on both sides limits each test's TakeMessages to what that test
  // caused.
  void SetUp() override { TakeMessages(); }
  void TearDown() override { TakeMessages(); }

  // Loads tree into library_; returns Load's result.
  bool LoadTree(DataTree& tree) {
    SavedImage image(tree);
    EXPECT_TRUE(image.ok());
    // Load reads through the saved image's reader, not the DataTree itself, so every load goes
    // through the stored form.
    return library_.Load(image.reader());
  }

  ModelData library_;
};

constexpr const char* kMesh0 = "\\ModelData\\ModelList\\{0}\\Mesh\\";

TEST_F(ModelSectionTest, SaveWritesTheSectionLayout) {
  DataTree tree;
  SaveModels(tree, {SampleModel("robot.x"), SampleModel("C:\\models\\tank.x")});
  SavedImage image(tree);
  DataTreeReader& r = image.reader();
  double n = -1.0;
  // Version 1 and a count of two models, both stored as numbers under ModelList.
  ASSERT_TRUE(r.GetNumber("\\ModelData\\ModelList\\Version", n));
  EXPECT_EQ(n, 1.0);
  ASSERT_TRUE(r.GetNumber("\\ModelData\\ModelList\\ModelCount", n));
  EXPECT_EQ(n, 2.0);
  SharedString text;
  ASSERT_TRUE(r.GetString("\\ModelData\\ModelList\\{1}\\Name", text));
  EXPECT_STREQ(text.CStr(), "C:\\models\\tank.x");
  // Each array is a count beside a blob: 4 × 12 = 48 bytes for vertices and normals, 4 × 8 = 32
  // for UVs, 6 × 4 = 24 and 3 × 4 = 12 for the two index lists.
  const struct {
    const char* count;
    const char* blob;
    double number;
    uint32_t bytes;
  } arrays[] = {
      {"NumVertices", "Vertices", 4, 48},
      {"NumNormals", "Normals", 4, 48},
      {"NumUVs", "UVs", 4, 32},
      {"Triangle\\{0}\\NumIndices", "Triangle\\{0}\\Indices", 6, 24},
      {"Triangle\\{1}\\NumIndices", "Triangle\\{1}\\Indices", 3, 12},
  };
  for (const auto& a : arrays) {
    SCOPED_TRACE(a.blob);
    ASSERT_TRUE(r.GetNumber(SharedString(kMesh0) + a.count, n));
    EXPECT_EQ(n, a.number);
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(r.GetBlob(SharedString(kMesh0) + a.blob, data, size));
    EXPECT_EQ(size, a.bytes);
  }
  ASSERT_TRUE(r.GetNumber(SharedString(kMesh0) + "NumTriangle", n));
  EXPECT_EQ(n, 2.0);
  ASSERT_TRUE(r.GetString(SharedString(kMesh0) + "Triangle\\{0}\\TextureNameColor", text));
  EXPECT_STREQ(text.CStr(), "C:\\maps\\grass0.jpg");
  ASSERT_TRUE(r.GetString(SharedString(kMesh0) + "Triangle\\{1}\\TextureNameAlpha", text));
  EXPECT_STREQ(text.CStr(), "");
  // Little-endian 32-bit indices.
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(r.GetBlob(SharedString(kMesh0) + "Triangle\\{1}\\Indices", data, size));
  // Group 1's indices 3, 2, 1, each as four bytes with the low byte first.
  const uint8_t expected[] = {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
}

TEST_F(ModelSectionTest, AModelWrittenAndReadBackKeepsEveryBit) {
  const CountedPtr<Model> robot = SampleModel("robot.x");
  const CountedPtr<Model> tank = SampleModel("C:\\models\\tank.x");
  // Tank keeps its streams but loses its groups, so a groupless model must round-trip too; index 2
  // is past the end and yields null.
  tank->GetMesh().Triangles.Free();
  DataTree tree;
  SaveModels(tree, {robot, tank});
  EXPECT_TRUE(LoadTree(tree));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library_.Count(), 2);
  ExpectSameModel(*library_.GetModel(0), *robot);
  ExpectSameModel(*library_.GetModel(1), *tank);
  EXPECT_EQ(library_.GetModel(1)->GetMesh().Triangles.Count(), 0);
  EXPECT_EQ(library_.GetModel(2), nullptr);
}

TEST_F(ModelSectionTest, AMeshWithoutGroupsOrStreamsReadsAndWritesAsSuch) {
  CountedPtr<Model> bare = CountedPtr<Model>::Create();
  bare->SetName("bare");
  DataTree tree;
  SaveModels(tree, {bare});
  SavedImage image(tree);
  double n = -1.0;
  // NumTriangle is written as 0 and no Triangle table exists at all, yet the load succeeds quietly
  // with every array empty.
  ASSERT_TRUE(image.reader().GetNumber(SharedString(kMesh0) + "NumTriangle", n));
  EXPECT_EQ(n, 0.0);
  qv::DataEntry entry;
  EXPECT_FALSE(image.reader().FindEntry(SharedString(kMesh0) + "Triangle", entry));
  ASSERT_TRUE(library_.Load(image.reader()));
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(library_.Count(), 1);
  const MeshData& mesh = library_.GetModel(0)->GetMesh();
  EXPECT_EQ(mesh.Vertices.Count() + mesh.Normals.Count() + mesh.UVs.Count() + mesh.Triangles.Count(), 0);
}

TEST_F(ModelSectionTest, AFileWithoutModelDataLoadsAnEmptyLibraryQuietly) {
  DataTree tree;
  // Only a texture section exists: Load returns true with no models and no message.
  tree.SetNumber("\\TextureData\\TextureList\\TextureCount", 0);
  EXPECT_TRUE(LoadTree(tree));
  EXPECT_EQ(library_.Count(), 0);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ModelSectionTest, ListVersionAndListTable) {
  const struct {
    const char* what;
    const char* numberPath;  // set to `number`
    double number;
    bool withList;  // a list of one model
    std::vector<RingMessage> messages;
  } cases[] = {
      {"version 2 fails every model", "\\ModelData\\ModelList\\Version", 2, true,
       {{"Level file not valid--Unsupported model version number", kInvalid}, kListFailed}},
      {"no version fails without a message of its own", "\\ModelData\\ModelList\\Other", 1, true, {kListFailed}},
      {"negative version", "\\ModelData\\ModelList\\Version", -1, true, {kListFailed}},
      {"NaN version", "\\ModelData\\ModelList\\Version", std::nan(""), true, {kListFailed}},
      {"no list table", "\\ModelData\\Other", 1, false,
       {{"Model data error - Couldn't open ModelData\\ModelList", kMissing}, kListFailed}},
      {"list not a table", "\\ModelData\\ModelList", 1, false,
       {{"Model data error - Couldn't open ModelData\\ModelList", kMissing}, kListFailed}},
  };
  // Where withList is set, a one-model list is written, so the failure comes from the version or
  // the table, never from an empty list; a missing version fails with only kListFailed, while
  // version 2 adds its own message first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataTree tree;
    tree.SetNumber(c.numberPath, c.number);
    if (c.withList) {
      tree.SetNumber("\\ModelData\\ModelList\\ModelCount", 1);
      tree.SetString("\\ModelData\\ModelList\\{0}\\Name", "robot");
    }
    // library_ is reused across cases, so it is cleared before each load.
    library_.Clear();
    EXPECT_FALSE(LoadTree(tree));
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(library_.Count(), 0);
  }
}

// A saved sample model with one value replaced (set after a path that the
// sample does not write, or in a copy of the tree written by hand).
struct Damage {
  // Kind 2 is also used: put writes nothing for it, leaving the key out of the tree.
  const char* what;
  const char* key;      // under the mesh of model 0; empty: none
  int kind;             // 0 number, 1 blob of `bytes` bytes
  double number;
  uint32_t bytes;
  std::vector<RingMessage> messages;  // before the list message; empty: loads
};

// Writes model 0 by hand so that single keys can be left out or replaced.
void WriteHandMadeModel(DataTree& tree, const Damage& d) {
  // Undamaged, this is a valid model: 8 vertices in 8 × 12 = 96 bytes, 8 normals in 96, 8 UVs in 8
  // × 8 = 64, and one group of 3 indices in 12 bytes; all blobs are zeros, so every index is 0 and
  // in range.
  const SharedString mesh = kMesh0;
  tree.SetNumber("\\ModelData\\ModelList\\Version", 1);
  tree.SetNumber("\\ModelData\\ModelList\\ModelCount", 1);
  tree.SetString("\\ModelData\\ModelList\\{0}\\Name", "robot");
  // A key matches only the exact string given to put, so the two texture names are matched by
  // their short names, and for them any kind just leaves the key out.
  auto replaced = [&](const char* key) { return d.key && std::strcmp(d.key, key) == 0; };
  auto put = [&](const char* key, double number, uint32_t bytes) {
    if (replaced(key)) {
      if (d.kind == 0) tree.SetNumber(mesh + key, d.number);
      if (d.kind == 1) {
        std::vector<uint8_t> zeros(d.bytes);
        tree.SetBlob(mesh + key, zeros.data(), d.bytes);
      }
      return;  // kind 2: left out
    }
    // A number of -1 and bytes of UINT32_MAX mean none, so each call writes either a count or a
    // blob.
    if (number >= 0) tree.SetNumber(mesh + key, number);
    if (bytes != UINT32_MAX) {
      std::vector<uint8_t> zeros(bytes);
      tree.SetBlob(mesh + key, zeros.data(), bytes);
    }
  };
  put("NumVertices", 8, UINT32_MAX);
  put("Vertices", -1, 96);
  put("NumNormals", 8, UINT32_MAX);
  put("Normals", -1, 96);
  put("NumUVs", 8, UINT32_MAX);
  put("UVs", -1, 64);
  put("NumTriangle", 1, UINT32_MAX);
  if (!replaced("TextureNameColor")) tree.SetString(mesh + "Triangle\\{0}\\TextureNameColor", "grass0");
  if (!replaced("TextureNameAlpha")) tree.SetString(mesh + "Triangle\\{0}\\TextureNameAlpha", "");
  put("Triangle\\{0}\\NumIndices", 3, UINT32_MAX);
  put("Triangle\\{0}\\Indices", -1, 12);
}

// A blob's size must equal count × element size: 100 bytes for 8 vertices against 8 × 12 = 96
// fails. A negative, NaN or over-int count gives the same size-mismatch message, while a count
// stored as a blob reads as not found.
TEST_F(ModelSectionTest, DamagedMeshValuesFailWithTheirMessages) {
  const auto invalid = [](const char* text) { return std::vector<RingMessage>{{text, kInvalid}}; };
  // Worked wraps: 1073741832 × 12 = 12884901984, which is 96 after taking away 3 × 2^32, the
  // vertex blob's size; 1073741827 × 4 = 4294967308, which is 12 after taking away 2^32. Both must
  // still fail, so the size check must not be done in wrapped 32-bit arithmetic.
  const Damage cases[] = {
      {"intact", nullptr, 0, 0, 0, {}},
      {"vertices of 96 bytes for 8", "Vertices", 1, 0, 96, {}},
      {"vertices of 100 bytes for 8", "Vertices", 1, 0, 100, invalid("Model file not valid--Vertices data size mismatch")},
      {"no vertex count", "NumVertices", 2, 0, 0, invalid("Model file not valid--NumVertices not found")},
      {"no normals blob", "Normals", 2, 0, 0, invalid("Model file not valid--Normals not found")},
      {"UV count as a blob", "NumUVs", 1, 0, 8, invalid("Model file not valid--NumUVs not found")},
      {"negative normal count", "NumNormals", 0, -8, 0, invalid("Model file not valid--Normals data size mismatch")},
      {"NaN vertex count", "NumVertices", 0, std::nan(""), 0,
       invalid("Model file not valid--Vertices data size mismatch")},
      {"vertex count beyond int", "NumVertices", 0, 1e10, 0,
       invalid("Model file not valid--Vertices data size mismatch")},
      // Counts whose products with the element size wrap to the blob's size in 32 bits.
      {"vertex count that wraps 32 bits", "NumVertices", 0, 1073741832.0, 0,
       invalid("Model file not valid--Vertices data size mismatch")},
      {"index count that wraps 32 bits", "Triangle\\{0}\\NumIndices", 0, 1073741827.0, 0,
       invalid("Model file not valid--Indices data size mismatch")},
      {"no group count", "NumTriangle", 2, 0, 0, invalid("Level file not valid--NumTriangle")},
      {"negative group count", "NumTriangle", 0, -1, 0, invalid("Level file not valid--NumTriangle")},
      {"group count beyond the file", "NumTriangle", 0, 1e9, 0, invalid("Level file not valid--NumTriangle")},
      {"no colour texture", "TextureNameColor", 2, 0, 0, invalid("Level file not valid--TextureNameColor Not found")},
      {"no alpha texture", "TextureNameAlpha", 2, 0, 0, invalid("Level file not valid--TextureNameAlpha Not found")},
  };
  // A damaged case expects its message then kListFailed, Load false and no model; the intact and
  // 96-byte cases expect one model and no message.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    DataTree tree;
    WriteHandMadeModel(tree, d);
    library_.Clear();
    const bool loaded = LoadTree(tree);
    std::vector<RingMessage> expected = d.messages;
    if (!expected.empty()) expected.push_back(kListFailed);
    EXPECT_EQ(loaded, d.messages.empty());
    EXPECT_EQ(TakeMessages(), expected);
    EXPECT_EQ(library_.Count(), d.messages.empty() ? 1 : 0);
  }
}

// An index must be below the count of every stream, not only the vertices: with 3 normals index 3
// fails, with 2 UVs index 2 fails. Only the range is checked: seven indices, not a multiple of 3,
// still load.
TEST_F(ModelSectionTest, IndicesMustLieInsideEveryStream) {
  const struct {
    const char* what;
    int vertices, normals, uvs;
    std::vector<uint32_t> indices;
    bool loads;
  } cases[] = {
      {"last vertex", 4, 4, 4, {0, 1, 3}, true},
      {"one past the vertices", 4, 4, 4, {0, 1, 4}, false},
      {"far out", 4, 4, 4, {0xFFFFFFFFu, 1, 2}, false},
      {"past the normals", 4, 3, 4, {0, 1, 3}, false},
      {"past the texture coordinates", 4, 4, 2, {0, 1, 2}, false},
      {"no streams, no indices", 0, 0, 0, {}, true},
      {"a partial triangle inside", 4, 4, 4, {0, 1, 2, 3, 0, 1, 2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid model goes before the tested one, so a failure shows that models read earlier stay
    // in the library.
    CountedPtr<Model> good = SampleModel("first");
    CountedPtr<Model> model = CountedPtr<Model>::Create();
    model->SetName("second");
    MeshData& mesh = model->GetMesh();
    Fill(mesh.Vertices, std::vector<D3DXVECTOR3>(c.vertices));
    Fill(mesh.Normals, std::vector<D3DXVECTOR3>(c.normals));
    Fill(mesh.UVs, std::vector<D3DXVECTOR2>(c.uvs));
    AddGroup(mesh, "rock0", "", c.indices);
    DataTree tree;
    SaveModels(tree, {good, model});
    library_.Clear();
    EXPECT_EQ(LoadTree(tree), c.loads);
    if (c.loads) {
      EXPECT_TRUE(TakeMessages().empty());
      ASSERT_EQ(library_.Count(), 2);
      ExpectSameModel(*library_.GetModel(1), *model);
    } else {
      EXPECT_EQ(TakeMessages(),
                (std::vector<RingMessage>{{"Model file not valid--Indices out of range", kInvalid}, kListFailed}));
      // The model before the failing one stays.
      ASSERT_EQ(library_.Count(), 1);
      EXPECT_STREQ(library_.GetModel(0)->GetName().CStr(), "first");
    }
  }
}

TEST_F(ModelSectionTest, TwoModelsWithOneBaseNameKeepTheSecond) {
  DataTree tree;
  tree.SetNumber("\\ModelData\\ModelList\\Version", 1);
  tree.SetNumber("\\ModelData\\ModelList\\ModelCount", 2);
  // "a\\robot.x" and "C:\\b\\ROBOT.mesh" share the key ROBOT, so the second replaces the first
  // with a warning naming the key.
  tree.SetString("\\ModelData\\ModelList\\{0}\\Name", "a\\robot.x");
  tree.SetString("\\ModelData\\ModelList\\{1}\\Name", "C:\\b\\ROBOT.mesh");
  EXPECT_TRUE(LoadTree(tree));
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Duplicate Model, Overwriting: ROBOT", kWarning}}));
  ASSERT_EQ(library_.Count(), 1);
  EXPECT_STREQ(library_.GetModel(0)->GetName().CStr(), "C:\\b\\ROBOT.mesh");
  // The key drops the directory and only the last extension, then upper-cases:
  // "C:\\b\\Robot.Mesh.x" gives "ROBOT.MESH".
  EXPECT_STREQ(qv::BaseNameKey("C:\\b\\Robot.Mesh.x").CStr(), "ROBOT.MESH");
}

TEST_F(ModelSectionTest, MissingElementsGroupsAndMeshesReadAsEmpty) {
  DataTree tree;
  tree.SetNumber("\\ModelData\\ModelList\\Version", 1);
  tree.SetNumber("\\ModelData\\ModelList\\ModelCount", 4);
  // {0} missing, {1} a model without a mesh, {2} not a table, {3} with a missing group.
  tree.SetString("\\ModelData\\ModelList\\{1}\\Name", "meshless");
  tree.SetNumber("\\ModelData\\ModelList\\{2}", 5.0);
  CountedPtr<Model> sample = SampleModel("grouped");
  ASSERT_TRUE(sample->Save(tree, "\\ModelData\\ModelList\\{3}\\"));
  EXPECT_TRUE(LoadTree(tree));
  // The two empty models share the empty key: the second replaces the first.
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Duplicate Model, Overwriting: ", kWarning}}));
  // {0} is absent and {2} is a number, yet both load as empty models with an empty name; three
  // remain in the order "", "meshless", "grouped", so the replacement kept index 0.
  ASSERT_EQ(library_.Count(), 3);
  EXPECT_STREQ(library_.GetModel(0)->GetName().CStr(), "");
  EXPECT_STREQ(library_.GetModel(1)->GetName().CStr(), "meshless");
  EXPECT_EQ(library_.GetModel(1)->GetMesh().Vertices.Count(), 0);
  ExpectSameModel(*library_.GetModel(2), *sample);

  // NumTriangle above the stored groups: the missing ones are empty.
  DataTree more;
  more.SetNumber("\\ModelData\\ModelList\\Version", 1);
  more.SetNumber("\\ModelData\\ModelList\\ModelCount", 1);
  more.SetNumber("\\ModelData\\ModelList\\{0}\\Mesh\\NumTriangle", 3);
  ASSERT_TRUE(sample->Save(more, "\\ModelData\\ModelList\\{0}\\"));
  library_.Clear();
  EXPECT_TRUE(LoadTree(more));
  ASSERT_EQ(library_.Count(), 1);
  const MeshData& mesh = library_.GetModel(0)->GetMesh();
  // The sample stores two groups; with a count of 3 expected, the third reads with no indices and
  // an empty colour name.
  ASSERT_EQ(mesh.Triangles.Count(), 3);
  EXPECT_EQ(mesh.Triangles[2].Indices.Count(), 0);
  EXPECT_STREQ(mesh.Triangles[2].ColorTextureName.CStr(), "");
}

// A missing or negative count reads as zero models, so the stored {0} is ignored without error; a
// count larger than the file's elements, or beyond int, fails with only kListFailed.
TEST_F(ModelSectionTest, ModelCounts) {
  const struct {
    const char* what;
    double count;  // NaN: none stored
    bool loads;
    int models;
  } cases[] = {
      {"missing count means no models", std::nan(""), true, 0},
      {"negative count", -3, true, 0},
      {"count beyond the file", 1e9, false, 0},
      {"count beyond int", 1e12, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataTree tree;
    tree.SetNumber("\\ModelData\\ModelList\\Version", 1);
    // A NaN count means the count is left out; {0} is written in every case.
    if (!std::isnan(c.count)) tree.SetNumber("\\ModelData\\ModelList\\ModelCount", c.count);
    tree.SetString("\\ModelData\\ModelList\\{0}\\Name", "robot");
    library_.Clear();
    EXPECT_EQ(LoadTree(tree), c.loads);
    EXPECT_EQ(library_.Count(), c.models);
    EXPECT_EQ(TakeMessages(), c.loads ? std::vector<RingMessage>{} : std::vector<RingMessage>{kListFailed});
  }
}

TEST_F(ModelSectionTest, DamagedTablesFailTheRead) {
  DataTree tree;
  SaveModels(tree, {SampleModel("first"), SampleModel("second")});
  SavedImage image(tree);
  const struct {
    const char* table;
    const char* message;
  } cases[] = {
      {"\\ModelData\\ModelList\\{1}", "Model data error - Couldn't open ModelData\\ModelList\\{1}"},
      {"\\ModelData\\ModelList\\{1}\\Mesh", "Model data error - Couldn't open ModelData\\ModelList\\{1}\\Mesh\\"},
      {"\\ModelData\\ModelList\\{1}\\Mesh\\Triangle\\{1}",
       "Model data error - Couldn't open ModelData\\ModelList\\{1}\\Mesh\\Triangle\\{1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Damages one table in the saved bytes and reads them with a fresh reader; each case breaks
    // something inside model {1}, so model {0} stays loaded and the message names the table that
    // could not be opened.
    const std::vector<uint8_t> damaged = qv::test::WithDamagedTable(image.bytes(), c.table);
    ASSERT_FALSE(damaged.empty());
    DataTreeReader reader(damaged.data(), damaged.size());
    library_.Clear();
    EXPECT_FALSE(library_.Load(reader));
    EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{c.message, kMissing}, kListFailed}));
    ASSERT_EQ(library_.Count(), 1);
    EXPECT_STREQ(library_.GetModel(0)->GetName().CStr(), "first");
  }
}

TEST_F(ModelSectionTest, AWriteThatCannotSetItsValuesFails) {
  DataTree tree;
  tree.SetNumber("\\ModelData\\ModelList\\{0}\\Mesh", 1.0);  // a number where the mesh table goes
  ModelData library;
  library.AddModel(SampleModel("robot"));
  // With a number already at the mesh table's path, Save cannot write the mesh and returns false
  // with "Error writing Model Data".
  EXPECT_FALSE(library.Save(tree));
  EXPECT_EQ(TakeMessages(), (std::vector<RingMessage>{{"Error writing Model Data", kMissing}}));
}

TEST_F(ModelSectionTest, ClearEmptiesTheLibraryAndItsIndex) {
  ModelData library;
  library.AddModel(SampleModel("robot.x"));
  library.Clear();
  EXPECT_EQ(library.Count(), 0);
  // Clear must empty the name index too: "ROBOT.y" has the same key ROBOT as "robot.x", and no
  // duplicate warning follows.
  library.AddModel(SampleModel("ROBOT.y"));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(library.Count(), 1);
}

}  // namespace
