#pragma once
// A scratch working directory for the demonstration application: the program's content
// (assets/Assets) and named copies of the shipped scenario, message boxes captured, and the
// process-wide auto-start of the demonstration held off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/demo_scene_manager.h"
#include "tests/graphics/resource_test_support.h"

namespace qv::demo_test {

inline std::string AssetsDir() {
  std::string here = __FILE__;  // .../tests/app/this file
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.rfind('/'));
  return here + "/assets";
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class DemoWorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.entered());
    DemoAutoStart = 0;  // these tests start the demonstration themselves
  }
  void TearDown() override { DemoAutoStart = 1; }

  // The scenario names its textures by image file: the program's content comes along.
  void AddScenario(const std::string& name) {
    if (!std::filesystem::exists("Assets")) {
      std::error_code error;
      std::filesystem::copy(AssetsDir() + "/Assets", "Assets", std::filesystem::copy_options::recursive, error);
      ASSERT_FALSE(error) << error.message();
    }
    ASSERT_TRUE(work_.dir().WriteFile(name, ReadWhole(AssetsDir() + "/QuorvelinDemo.QVLM")));
  }
  // A shipped file of assets/ under its own name, with the program's content.
  void AddShippedFile(const std::string& name) {
    AddScenario(name);
    ASSERT_TRUE(work_.dir().WriteFile(name, ReadWhole(AssetsDir() + "/" + name)));
  }

  test::BoxCapture boxes_;
  test::ScratchWorkDir work_;
};

}  // namespace qv::demo_test
