// Replays the whole-scenario fuzz corpus, and the shipped scenario, through
// the fuzz harness under the ordinary test build.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/offscreen_context.h"
#include "tests/fuzz/scenario/scenario_run.h"

namespace {

TEST(ScenarioFuzzCorpus, EverySeedAndTheShippedScenarioSaveAndReloadToTheSameBytes) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(scenario_fuzz::SourceRoot() / "tests/fuzz/scenario/corpus")) {
    files.push_back(entry.path());
  }
  EXPECT_GE(files.size(), 5u);
  files.push_back(scenario_fuzz::SourceRoot() / "assets/QuorvelinDemo.QVLM");

  std::string error;
  std::unique_ptr<qv::OffscreenContext> context = qv::OffscreenContext::Create(64, 64, &error);
  ASSERT_NE(context, nullptr) << error;
  ASSERT_TRUE(context->MakeCurrent());
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(context->CreateDevice(&device), D3D_OK);

  scenario_fuzz::Workspace work;
  ASSERT_TRUE(work.ready()) << work.problem();
  for (const auto& file : files) {
    const std::string bytes = scenario_fuzz::ReadFile(file);
    std::string why;
    EXPECT_TRUE(scenario_fuzz::RunScenario(work, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), device, &why))
        << file.filename() << ": " << why;
  }
  device->Release();
}

}  // namespace
