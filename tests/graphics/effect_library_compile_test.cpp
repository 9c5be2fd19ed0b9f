// Compiling library effects on a device: stored text, files below the working
// directory, and the message boxes of failed requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/resources/effect_library.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/dxut/dxut.h"
#include "tests/graphics/resource_test_support.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace {

using qv::test::BoxCapture;
using qv::test::ScratchWorkDir;
using qv::test::TakeMessages;

// Reads an effect shipped in the repository's assets, found from this source file's own path three
// directories up, so it does not depend on the working directory; callers treat the text
// "<missing>" as the unreadable case.
std::string ShippedEffect(const char* fileName) {
  // tests/graphics/<this file> -> repository root.
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  return qv::test::ReadWholeFile((root / "assets" / "Assets" / "Effects" / fileName).string());
}

// Builds a counted library entry holding name and the text of source.
CountedPtr<EffectEntry> Entry(const char* name, const std::string& source) {
  CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
  entry->Set(name, source.c_str());
  return entry;
}

// The library compiles on the framework's current device: the fixture's device
// stands in for it.
class EffectLibraryCompileTest : public qv::test::DeviceTest {
 protected:
  // The test runs inside the scratch working directory, so no effect file is found on disk unless
  // the test writes one. The fixture's device becomes the framework's current device, which
  // CreateEffect compiles on, and messages left by earlier tests are drained.
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(work_.entered());
    qv::DxutState().device = device_;
    TakeMessages();
  }
  // Drops the one reference the test still holds before the device goes, and clears the current
  // device so no later test sees this fixture's device.
  void TearDown() override {
    if (effect_) effect_->Release();
    effect_ = nullptr;
    qv::DxutState().device = nullptr;
    TakeMessages();
    DeviceTest::TearDown();
  }

  ScratchWorkDir work_;
  // The caller's slot handed to CreateEffect; a non-null value here is one reference owned by the
  // test.
  ID3DXEffect* effect_ = nullptr;
};

TEST_F(EffectLibraryCompileTest, StoredShippedEffectsCompileWithoutFilesOnDisk) {
  const std::string plain = ShippedEffect("MaterialTextureLight.fx");
  const std::string blend = ShippedEffect("MaterialTextureLightBlend.fx");
  ASSERT_NE(plain, "<missing>");
  ASSERT_NE(blend, "<missing>");
  EffectData library;
  // Stored names carry a full Windows path and a different case; the relative requests below still
  // find them by name alone.
  library.AddEffect(Entry("C:\\demo\\ASSETS\\EFFECTS\\materialtexturelight.fx", plain));
  library.AddEffect(Entry("C:\\demo\\Assets\\Effects\\MaterialTextureLightBlend.fx", blend));
  BoxCapture boxes;
  for (const char* name : {"Assets\\Effects\\MaterialTextureLight.fx", "Assets\\Effects\\MaterialTextureLightBlend.fx"}) {
    SCOPED_TRACE(name);
    // Each pass reuses effect_, so the second request also releases the first pass's effect.
    ASSERT_TRUE(library.CreateEffect(nullptr, name, &effect_));
    ASSERT_NE(effect_, nullptr);
    D3DXHANDLE technique = effect_->GetTechniqueByName("textured");
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(effect_->ValidateTechnique(technique), D3D_OK);
  }
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(EffectLibraryCompileTest, CreateEffectReleasesTheCallersEffectAndGivesANewOne) {
  EffectData library;
  library.AddEffect(Entry("MaterialTextureLight.fx", ShippedEffect("MaterialTextureLight.fx")));
  ASSERT_TRUE(library.CreateEffect(nullptr, "MaterialTextureLight.fx", &effect_));
  ID3DXEffect* first = effect_;
  // The extra reference keeps the first effect alive after the library releases it, so the final
  // Release returning 0 shows the library dropped exactly the caller's reference.
  first->AddRef();  // keep it alive to see the release
  ASSERT_TRUE(library.CreateEffect(nullptr, "MaterialTextureLight.fx", &effect_));
  EXPECT_NE(effect_, first);
  EXPECT_EQ(first->Release(), 0u);  // the library dropped the caller's reference
}

TEST_F(EffectLibraryCompileTest, AnEffectNotInTheLibraryCompilesFromItsFileAndIsNotAdded) {
  ASSERT_TRUE(work_.dir().WriteFile("Assets/Effects/MaterialTextureLight.fx", ShippedEffect("MaterialTextureLight.fx")));
  EffectData library;
  BoxCapture boxes;
  // A Windows-style name of another case resolves to the file.
  ASSERT_TRUE(library.CreateEffect(nullptr, "Assets\\EFFECTS\\materialtexturelight.fx", &effect_));
  EXPECT_NE(effect_->GetTechniqueByName("textured"), nullptr);
  // The file is compiled but not stored, so the library stays empty.
  EXPECT_EQ(library.Count(), 0);
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(EffectLibraryCompileTest, FailedRequestsShowABoxAndLeaveNoEffect) {
  EffectData library;
  library.AddEffect(Entry("Broken.fx", "effect 1\nparameter float4 colour\nnonsense here\n"));
  library.AddEffect(Entry("Good.fx", ShippedEffect("MaterialTextureLight.fx")));
  const struct {
    const char* what;
    const char* name;
    bool injectCreateFault;
    bool noDevice;
    std::string textStart;  // the whole text unless textEnd is set
    std::string textEnd;
  } cases[] = {
      {"neither stored nor on disk", "Assets\\Effects\\Missing.fx", false, false,
       "Couldn't find Effect file: Assets\\Effects\\Missing.fx", ""},
      {"compiler message", "Broken.fx", false, false, "memory(3)", " in file Broken.fx"},
      {"failure without compiler text", "Good.fx", true, false,
       "Error reading or processing effect file: Good.fx", ""},
      {"no current device", "Good.fx", false, true, "Error reading or processing effect file: Good.fx", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale effect held by the caller is released in every case.
    ASSERT_TRUE(library.CreateEffect(nullptr, "Good.fx", &effect_));
    if (c.injectCreateFault) qv::InjectFault(qv::FaultPoint::Create);
    if (c.noDevice) qv::DxutState().device = nullptr;
    BoxCapture boxes;
    EXPECT_FALSE(library.CreateEffect(nullptr, c.name, &effect_));
    // Restore the device and clear any fault before the checks, so the next case's CreateEffect of
    // Good.fx succeeds.
    qv::DxutState().device = device_;
    qv::ClearFaults();
    EXPECT_EQ(effect_, nullptr);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const qv::test::CapturedBox& box = boxes.boxes()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.type, MB_OK);
    // Compiler messages carry compiler text in the middle, so only their start and end are
    // compared.
    if (c.textEnd.empty()) {
      EXPECT_EQ(box.text, c.textStart);
    } else {
      // rfind from position 0 returns 0 only when the text starts with textStart.
      EXPECT_EQ(box.text.rfind(c.textStart, 0), 0u) << box.text;
      ASSERT_GE(box.text.size(), c.textEnd.size());
      EXPECT_EQ(box.text.substr(box.text.size() - c.textEnd.size()), c.textEnd) << box.text;
    }
    // Drain this case's messages so they do not mix with the next case's.
    TakeMessages();
  }
}

TEST_F(EffectLibraryCompileTest, CompileEffectUsesTheDeviceItIsGiven) {
  EffectData library;
  library.AddEffect(Entry("Good.fx", ShippedEffect("MaterialTextureLight.fx")));
  qv::DxutState().device = nullptr;
  BoxCapture boxes;
  // The current device is null, yet the explicit device lets the compile succeed with no box.
  ASSERT_TRUE(library.CompileEffect(device_, "Good.fx", &effect_));
  EXPECT_NE(effect_, nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
