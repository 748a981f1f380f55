// File save reached through the C interface of the library loaded at run time; the written
// file is read back with OpenCV, the refused one must not exist.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "support/scratch_dir.h"

extern "C" int lmvx_c_file_save_walk(void* lib, const char* pngPath, const char* jpgPath, char* error,
                                     size_t errorSize);

namespace {

class CFileSaveTest : public lmvx::test::ScratchDirTest {};

TEST_F(CFileSaveTest, SavesAndRefusesThroughTheCInterface) {
  void* lib = dlopen(LMVX_BINARY_DIR "/libLumivex.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::string png = Path("saved.png"), jpg = Path("refused.jpg");
  char error[256] = "";
  EXPECT_EQ(lmvx_c_file_save_walk(lib, png.c_str(), jpg.c_str(), error, sizeof error), 1) << error;
  dlclose(lib);
  EXPECT_FALSE(std::filesystem::exists(jpg));
  const cv::Mat read = cv::imread(png, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(read.type(), CV_8UC3);
  ASSERT_EQ(read.cols, 5);
  ASSERT_EQ(read.rows, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c)  // blue first in the file, red first in the image
        EXPECT_EQ(read.ptr<uint8_t>(y)[3 * x + c], 40 * y + 3 * x + 2 - c) << x << "," << y << " " << c;
}

}  // namespace
