// File save: images read back with OpenCV sample for sample, JPEG by size and channels,
// the refusals as a table. Every file is made in the test's own directory, removed after
// the test whatever its outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "acquisition/pixel_type.h"
#include "support/scratch_dir.h"
#include "test_images.h"

namespace lmvx {
namespace {

using test::AlgorithmRunner;
namespace fs = std::filesystem;

// Fixture for the tests that touch the disk: names are resolved through the scratch directory's
// Path, so tests can reuse plain names such as a.png.
class FileSaveTest : public test::ScratchDirTest {
 protected:
  std::string File(const std::string& name) const { return Path(name.c_str()); }
};

// Sets FileName on the runner's own parameters, then runs with no destination bitmap, since the
// output is the file. The name is replaced on each call, so one runner can serve many saves. The
// return value is the run's result alone; a rejected name shows up as a failed expectation.
bool Save(AlgorithmRunner& runner, IImageBitmap& image, const std::string& path) {
  EXPECT_TRUE(runner.Params()->SetStringNodeValue("FileName", path));
  return runner.Run(&image, nullptr);
}

// Expected sample c of pixel (x, y) as the file holds it (blue first for colour).
uint32_t Expected(const IImageBitmap& image, uint32_t type, uint32_t x, uint32_t y, int c) {
  const uint8_t* row = image.GetRawData(y);
  // Counts in samples, not bytes, low byte first: bytes 0x34 0x12 give 0x1234.
  auto word = [&](size_t i) { return uint32_t(row[2 * i] | row[2 * i + 1] << 8); };
  switch (type) {
    case pfnc::Mono8: return row[x];
    // 16-bit samples as they are: Mono10 and Mono12 keep their values in the low bits.
    case pfnc::Mono16: case pfnc::Mono10: case pfnc::Mono12: case pfnc::BayerRG16: case pfnc::BayerGB16:
      return word(x);
    case pfnc::RGB8: return row[3 * x + 2 - c];
    case pfnc::BGRa8: return row[4 * x + c];
    // Only the three colours are mirrored (0, 1, 2 become 2, 1, 0); alpha stays at byte 3.
    case pfnc::RGBa8: return row[4 * x + (c < 3 ? 2 - c : 3)];
    case pfnc::RGB16: case pfnc::RGB10: case pfnc::RGB12: return word(3 * size_t{x} + 2 - c);
    default: return 0;
  }
}

TEST_F(FileSaveTest, LosslessFormatsReadBackSampleForSample) {
  AlgorithmRunner runner("filesave");
  std::mt19937 random(4);
  for (const char* extension : {".png", ".tif", ".tiff", ".bmp"})
    for (uint32_t type : {pfnc::Mono8, pfnc::RGB8, pfnc::BGRa8, pfnc::RGBa8, pfnc::Mono16, pfnc::RGB16, pfnc::RGB10,
                          pfnc::RGB12, pfnc::BayerRG16, pfnc::BayerGB16, pfnc::Mono10, pfnc::Mono12}) {
      // Mono10, Mono12, RGB10 and RGB12 count as wide because each sample occupies a full 16-bit
      // word.
      const bool wide = BitsPerPixel(type) == 16 || BitsPerPixel(type) == 48;
      const bool alpha = BitsPerPixel(type) == 32;
      if (wide && std::string(extension) == ".bmp") continue;  // refused, below
      if (alpha && std::string(extension) == ".bmp") continue;  // the BMP reader drops alpha
      SCOPED_TRACE(std::string(extension) + " " + std::to_string(type));
      CImageBitmap image = test::RandomBitmap(random, type, 13, 7, 3, 2);  // padded lines
      // The extra dots check that the extension is taken from the last one. Types share the path,
      // so each save must replace the previous type's file.
      const std::string path = File("image.two.dots" + std::string(extension));
      ASSERT_TRUE(Save(runner, image, path));
      // Without IMREAD_UNCHANGED OpenCV would convert to 8-bit, three-channel colour and hide the
      // file's real depth, channel count and alpha.
      const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
      // A failed read gives an empty matrix with 0 columns, so this stops the test before any row
      // pointer is used.
      ASSERT_EQ(read.cols, 13);
      ASSERT_EQ(read.rows, 7);
      const int channels = alpha ? 4 : (BitsPerPixel(type) == 24 || BitsPerPixel(type) == 48 ? 3 : 1);
      ASSERT_EQ(read.channels(), channels);
      ASSERT_EQ(read.depth(), wide ? CV_16U : CV_8U);
      for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 13; ++x)
          for (int c = 0; c < channels; ++c) {
            const uint32_t got = wide ? read.ptr<uint16_t>(int(y))[x * channels + c] : read.ptr<uint8_t>(int(y))[x * channels + c];
            ASSERT_EQ(got, Expected(image, type, x, y, c)) << x << "," << y << " channel " << c;
          }
    }
}

// Packed monochrome and Bayer images (12 bits per pixel) are written as 16-bit samples holding
// the value in the high bits: shifted by 4 for 12-bit, by 6 for 10-bit samples.
TEST_F(FileSaveTest, PackedMonochromeAndBayerAreWidened) {
  // The bytes are packed by hand. In 0xAB 0xCD 0xEF the middle byte holds the low nibbles, first
  // pixel in its low half: 0xABD and 0xEFC, stored as 0xABD0 and 0xEFC0. For 10 bits, 0xAB with
  // the low two bits of 0x31 gives 0x2AD, and shifted by 6 that is 0xAB40.
  struct Row {
    const char* what;
    uint32_t type;
    uint32_t width;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> samples;
  } rows[] = {
      {"Mono12Packed", pfnc::Mono12Packed, 3, {0xAB, 0xCD, 0xEF, 0x12, 0x03}, {0xABD0, 0xEFC0, 0x1230}},
      {"BayerRG12Packed", pfnc::BayerRG12Packed, 2, {0xAB, 0xCD, 0xEF}, {0xABD0, 0xEFC0}},
      {"Mono10Packed", pfnc::Mono10Packed, 2, {0xAB, 0x31, 0xEF}, {0xAB40, 0xEFC0}},
      {"BayerGB10Packed", pfnc::BayerGB10Packed, 2, {0xAB, 0x31, 0xEF}, {0xAB40, 0xEFC0}},
  };
  AlgorithmRunner runner("filesave");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(row.type, row.width, 1, 0, 0));
    // Guards the copy below: three 12-bit pixels are 36 bits, which round up to 5 bytes.
    ASSERT_EQ(image.GetRawDataSize(), row.bytes.size());
    std::memcpy(image.GetRawData(0), row.bytes.data(), row.bytes.size());
    const std::string path = File("packed.png");
    ASSERT_TRUE(Save(runner, image, path));
    const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
    // Must hold before at<uint16_t>, which does not check the element type in release builds.
    ASSERT_EQ(read.type(), CV_16UC1);
    ASSERT_EQ(read.cols, int(row.width));
    for (uint32_t x = 0; x < row.width; ++x) EXPECT_EQ(read.at<uint16_t>(0, int(x)), row.samples[x]) << x;
  }
}

// JPEG is lossy, so sample values are not compared. Bayer data is expected as one channel, not
// converted to colour.
TEST_F(FileSaveTest, JpegHasTheSizeAndChannels) {
  AlgorithmRunner runner("filesave");
  std::mt19937 random(9);
  for (uint32_t type : {pfnc::Mono8, pfnc::BayerRG8, pfnc::RGB8, pfnc::BGR8})
    for (const char* extension : {".jpg", ".jpeg"}) {
      CImageBitmap image = test::RandomBitmap(random, type, 21, 11, 1, 0);
      const std::string path = File("photo" + std::string(extension));
      ASSERT_TRUE(Save(runner, image, path));
      const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
      EXPECT_EQ(read.cols, 21);
      EXPECT_EQ(read.rows, 11);
      EXPECT_EQ(read.channels(), BitsPerPixel(type) == 8 ? 1 : 3);
    }
}

TEST_F(FileSaveTest, RefusalsWriteNothing) {
  struct Row {
    const char* what;
    uint32_t type;
    const char* name;
  };
  // Mono8 rows fail by name alone, the others by pixel type or its pairing with the extension.
  const Row rows[] = {
      {"upper-case extension", pfnc::Mono8, "a.JPG"},
      {"no dot", pfnc::Mono8, "png"},
      {"unknown extension", pfnc::Mono8, "a.gif"},
      {"extension not last", pfnc::Mono8, "a.png.txt"},
      {"empty name", pfnc::Mono8, ""},
      {"16-bit to jpg", pfnc::Mono16, "a.jpg"},
      {"16-bit to jpeg", pfnc::RGB16, "a.jpeg"},
      {"16-bit to bmp", pfnc::Mono16, "a.bmp"},
      {"12-bit packed to bmp", pfnc::Mono12Packed, "a.bmp"},
      {"10 bits per pixel", 0x010A0000, "a.png"},
      {"planar", pfnc::RGB8_Planar, "a.png"},
      {"planar 16", pfnc::RGB16_Planar, "a.tif"},
      {"YUV", pfnc::YUV422_8, "a.png"},
      {"packed colour", pfnc::RGB10p32, "a.png"},
      {"unknown class", 0x04080001, "a.png"},
  };
  AlgorithmRunner runner("filesave");
  std::mt19937 random(1);
  for (const Row& row : rows) {
    CImageBitmap image = test::RandomBitmap(random, row.type, 4, 4);
    // The empty name is passed bare, because joined to the directory it would no longer be empty.
    const std::string path = row.name[0] == '\0' ? "" : File(row.name);
    EXPECT_FALSE(Save(runner, image, path)) << row.what;
    if (!path.empty()) {
      // Rows share names and nothing is deleted between them, so one wrongly written a.png also
      // fails the later a.png rows.
      EXPECT_FALSE(fs::exists(path)) << row.what;
    }
  }
}

// Has its own suite name because GoogleTest does not allow TEST and TEST_F in one suite. It calls
// the API directly to choose the parameters object, which Run does not take as an argument.
TEST(FileSaveRefusalTest, MissingSourceOrParameters) {
  AlgorithmRunner runner("filesave");
  AlgorithmRunner other("imagefliprotate");
  CImageProcAPI api;
  CImageBitmap image;
  ASSERT_TRUE(image.Resize(pfnc::Mono8, 2, 2, 0, 0));
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), &image, nullptr, nullptr, nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), &image, nullptr, other.Params(), nullptr));
  EXPECT_FALSE(api.ExecuteAlgorithm(runner.Algorithm(), nullptr, nullptr, runner.Params(), nullptr));
}

}  // namespace
}  // namespace lmvx
