/*
 * Sharpens an image by a scaled Laplacian and fills its one-pixel border by the chosen frame mode.
 * Process checks the input, sizes the destination, gathers views, format, frame and factor in a
 * SharpenJob and runs the vector or scalar kernel on it. The scalar run writes the frame first,
 * then the interior rows, with templates chosen by sample type and channel count.
 */
#include "imageproc/sharpen.h"

#include <algorithm>
#include <cstring>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/kernel_views.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "imageproc/pointwise.h"
#include "imageproc/sharpen_rows.h"

namespace lmvx {

namespace sharpen {

namespace {

template <typename T, uint32_t C>
void ClearPixel(Unaligned<T>* pixel) {
  for (uint32_t ch = 0; ch < C; ++ch) pixel[ch] = 0;
  if constexpr (C == 4) pixel[3] = std::numeric_limits<T>::max();  // opaque black
}

template <typename T, uint32_t C>
void WriteFrameOf(const SharpenJob& job) {
  const MutableImage& out = job.destination;
  const ConstImage& in = job.source;
  const uint32_t w = out.width, h = out.height;
  constexpr size_t kPixel = sizeof(T) * C;
  auto frameRow = [&](uint32_t y) {
    if (job.frame == SharpenFrame::kCopy) {
      // Copies a whole destination line, padding included, so the source line must be at least as
      // long. Process ensures this by preparing the destination with the source's width and
      // padding.
      std::memcpy(out.Row(y), in.Row<uint8_t>(y), job.lineBytes);
    } else if (C == 1) {
      std::memset(out.Row(y), 0, job.lineBytes);
    } else {
      // Cleared pixel by pixel, because a plain memset would leave four-channel pixels with alpha
      // 0 instead of opaque.
      for (uint32_t x = 0; x < w; ++x) ClearPixel<T, C>(reinterpret_cast<Unaligned<T>*>(out.Row(y) + x * kPixel));
    }
  };
  auto framePixel = [&](uint32_t x, uint32_t y) {
    uint8_t* pixel = out.Row(y) + x * kPixel;
    if (job.frame == SharpenFrame::kCopy)
      std::memcpy(pixel, in.Row<uint8_t>(y) + x * kPixel, kPixel);
    else
      ClearPixel<T, C>(reinterpret_cast<Unaligned<T>*>(pixel));
  };
  frameRow(0);
  frameRow(h - 1);
  // The corners were written with the first and last rows, so only the side pixels of rows 1 to h
  // - 2 remain.
  for (uint32_t y = 1; y + 1 < h; ++y) {
    framePixel(0, y);
    framePixel(w - 1, y);
  }
}

template <typename T, uint32_t C>
void ScalarOf(const SharpenJob& job) {
  ForInteriorRows<T, C>(job, [&](auto up, auto mid, auto down, auto at) {
    SharpenPixels<T, C, Rounding::kTowardZero, Alpha::kOpaque>(up, mid, down, at(1), 1, job.source.width - 1,
                                                                job.factor);
  });
}

// Calls f.template operator()<T, C>() for the job's format.
template <typename F>
void ByFormat(const SharpenFormat& format, F&& f) {
  // The fall-through cases rely on SharpenFormatOf: wide formats have 1 or 3 channels, and 8-bit
  // ones 1, 3 or 4. A new combination there needs its own branch here.
  if (format.wide) {
    if (format.channels == 1) return f.template operator()<uint16_t, 1>();
    return f.template operator()<uint16_t, 3>();
  }
  if (format.channels == 1) return f.template operator()<uint8_t, 1>();
  if (format.channels == 3) return f.template operator()<uint8_t, 3>();
  return f.template operator()<uint8_t, 4>();
}

}  // namespace

void WriteFrame(const SharpenJob& job) {
  // A cropped destination has no border pixels, and its rows do not line up with the source's.
  if (job.frame == SharpenFrame::kCrop) return;
  ByFormat(job.format, [&]<typename T, uint32_t C>() { WriteFrameOf<T, C>(job); });
}

}  // namespace sharpen

// Border types other than 1 and 2, including 0, select the copied frame.
SharpenFrame SharpenFrameOf(uint32_t borderType) {
  return borderType == 1 ? SharpenFrame::kZero : borderType == 2 ? SharpenFrame::kCrop : SharpenFrame::kCopy;
}

int32_t SharpenFactorOf(double factor, bool limited) {
  if (limited) factor = std::clamp(factor, 0.0, 1.0);  // NaN stays NaN and gives 0
  return SaturateToInt32(factor * 256);
}

// SharpenRowsWithoutAlpha returns true when it has done the interior itself; otherwise the generic
// loop for the format runs. The frame is needed in both cases, so it comes first.
void SharpenScalar(const SharpenJob& job) {
  sharpen::WriteFrame(job);
  if (sharpen::SharpenRowsWithoutAlpha(job)) return;
  sharpen::ByFormat(job.format, [&]<typename T, uint32_t C>() { sharpen::ScalarOf<T, C>(job); });
}

CSimpleSharpen::CSimpleSharpen(IImageProcAPI* api)
    : CAlgorithm("SimpleSharpen", "SimpleSharpen", algorithm_class::kSharpening, api) {}

bool CSimpleSharpen::CreateParams(IParams** params) {
  *params = CreateParamsOfClass(class_names::kSimpleSharpenParams).release();
  return *params != nullptr;
}

namespace {

std::optional<SharpenFormat> SharpenFormatOf(uint32_t type) {
  switch (type) {
    case pfnc::Mono8: return SharpenFormat{1, false};
    case pfnc::Mono16: return SharpenFormat{1, true};
    case pfnc::RGB8:
    case pfnc::BGR8: return SharpenFormat{3, false};
    case pfnc::RGBa8:
    case pfnc::BGRa8: return SharpenFormat{4, false};
    case pfnc::RGB16: return SharpenFormat{3, true};
    default: return std::nullopt;
  }
}

}  // namespace

bool CSimpleSharpen::Process(const IImageBitmap* source, IImageBitmap* destination, IParams* params, IResults*) {
  const CSimpleSharpenParams* own = As<CSimpleSharpenParams>(params);
  if (own == nullptr || source == nullptr || destination == nullptr || source->GetRawDataSize() == 0) return false;
  uint32_t type = 0, width = 0, height = 0;
  if (!source->GetPixelType(&type) || !source->GetSize(&width, &height)) return false;
  const std::optional<SharpenFormat> format = SharpenFormatOf(type);
  // Below three pixels either way there is no interior pixel with four neighbours. The check also
  // keeps width - 2 and height - 2 from wrapping in crop mode.
  if (width < 3 || height < 3 || !format) return CopyWhole(source, destination);

  SharpenJob job{};
  job.format = *format;
  job.frame = SharpenFrameOf(own->BorderType());
  if (!ViewSource(source, &job.source)) return false;
  const bool crop = job.frame == SharpenFrame::kCrop;
  if (!PrepareDestination(destination, type, crop ? width - 2 : width, crop ? height - 2 : height,
                          source->GetPaddingX(), source->GetPaddingY()))
    return false;
  // The view and the line size are taken after PrepareDestination, since they must describe the
  // destination at its new size.
  if (!ViewDestination(destination, &job.destination)) return false;
  job.lineBytes = destination->GetLineSize();
  const bool vector = IsUsingSSE() && (format->channels != 3);
  // Only the 8-bit vector kernel needs k within 0 to 256. A factor of 1.5 therefore gives 256 for
  // Mono8 with SSE, but 384 for Mono8 without it and for Mono16 either way.
  job.factor = SharpenFactorOf(own->Factor(), vector && !format->wide);
  if (vector)
    SharpenVector(job);
  else
    SharpenScalar(job);
  return true;
}

}  // namespace lmvx
