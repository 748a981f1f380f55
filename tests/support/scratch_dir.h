// A fixture with a fresh directory per test (removed afterwards, also when the test fails)
// and whole-file helpers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace lmvx::test {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<CTempFolder>(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { folder_.reset(); }

  std::string Path(const char* name) const { return folder_->File(name); }
  void Write(const char* name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const char* name) const {
    std::ifstream in(Path(name));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::unique_ptr<CTempFolder> folder_;
};

}  // namespace lmvx::test
