#include "imageproc/file_save.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <string_view>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/bitmap_checks.h"
#include "imageproc/change_bit_depth.h"
#include "imageproc/kernel_support/image_view.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"

namespace lmvx {

namespace {

// The matrix element type of a pixel type and the colour conversion before writing (-1:
// none); element type -1 for a type that is not written.
struct MatrixForm {
  int elementType = -1;
  int conversion = -1;
  bool widen = false;  // 12-bit monochrome: widened to 16 bits first
};

bool IsPlanar(uint32_t type) {
  using namespace pfnc;
  return type == RGB8_Planar || type == RGB10_Planar || type == RGB12_Planar || type == RGB16_Planar;
}

MatrixForm FormOf(uint32_t type) {
  using namespace pfnc;
  const uint32_t bits = BitsPerPixel(type);
  if ((type & 0x01000000u) != 0) {  // monochrome and Bayer
    if (bits == 8) return {CV_8UC1};
    if (bits == 12) return {CV_16UC1, -1, true};
    if (bits == 16) return {CV_16UC1};
    return {};
  }
  if ((type & 0x02000000u) == 0 || IsPlanar(type)) return {};
  if (bits == 24) return {CV_8UC3, type == RGB8 ? cv::COLOR_RGB2BGR : -1};
  if (bits == 32) return {CV_8UC4, type == RGBa8 ? cv::COLOR_RGBA2BGRA : -1};
  if (bits == 48) return {CV_16UC3, type == RGB10 || type == RGB12 || type == RGB16 ? cv::COLOR_RGB2BGR : -1};
  return {};
}

bool IsRefusedType(uint32_t type) {
  using namespace pfnc;
  // YUV and packed colour codes.
  return type == 0x020C001E || type == 0x0210001F || type == YUV422_8 || type == 0x02180020 ||
         type == RGB10V1Packed || type == RGB10p32;
}

// The extension from the last '.', or empty when it is not one of the writers'.
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = name.substr(dot);
  for (std::string_view known : {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".bmp"})
    if (extension == known) return extension;
  return {};
}

bool KeepsOnly8Bits(std::string_view extension) {
  return extension == ".jpg" || extension == ".jpeg" || extension == ".bmp";
}

}  // namespace

CFileSave::CFileSave(IImageProcAPI* api) : CAlgorithm("filesave", "FileSave", algorithm_class::kOther, api) {}

bool CFileSave::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(CFileSaveParams::kClassName).release();
  return *params != nullptr;
}

bool CFileSave::Process(const IImageBitmap* source, IImageBitmap*, IParams* params, IResults*) {
  const auto* own = As<CFileSaveParams>(params);
  if (source == nullptr || own == nullptr) return false;
  uint32_t type = 0;
  source->GetPixelType(&type);
  if (IsRefusedType(type)) return false;
  const std::string& name = own->FileName();
  const std::string_view extension = ExtensionOf(name);
  if (extension.empty()) return false;
  const MatrixForm form = FormOf(type);
  if (form.elementType < 0) return false;
  if (CV_MAT_DEPTH(form.elementType) == CV_16U && KeepsOnly8Bits(extension)) return false;
  if (!HoldsItsGeometry(*source)) return false;

  const IImageBitmap* image = source;
  CImageBitmap widened;
  if (form.widen) {
    uint32_t widenedType = 0;
    if (!ChangeBitDepth(*source, &widened, 16) || !widened.GetPixelType(&widenedType) ||
        BitsPerPixel(widenedType) != 16)
      return false;
    image = &widened;
  }
  const uint32_t width = image->GetWidth();
  const uint32_t height = image->GetHeight();
  if (width == 0 || height == 0) return false;  // no encoder writes an empty image
  cv::Mat rows(static_cast<int>(height), static_cast<int>(width), form.elementType);
  const size_t rowBytes = rows.elemSize() * width;
  ConstImage lines{nullptr, 0, width, height};
  if (!RowsOf(image, height, rowBytes, &lines.data, &lines.stride)) return false;
  // Wrapping the source rows would let the colour reorder write into them; a copy of the
  // pixels (padding left out) keeps the source as it is.
  for (uint32_t y = 0; y < height; ++y) std::memcpy(rows.ptr(static_cast<int>(y)), lines.Row<uint8_t>(y), rowBytes);
  if (form.conversion >= 0) cv::cvtColor(rows, rows, form.conversion);
  return cv::imwrite(name, rows);
}

}  // namespace lmvx
