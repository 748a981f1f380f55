/*
 * Holds the constant table of algorithms and hands it out as a read-only span. Each row pairs
 * descriptive strings and flags with a factory pointer, and Make gives every concrete class a
 * factory of the same signature whatever its constructor takes. A caller picks a row by position
 * or key and calls its factory with the API pointer to get an object it owns. Nothing is
 * constructed until then.
 */
#include "imageproc/algorithm_registry.h"

#include "imageproc/demosaic_algorithms.h"
#include "imageproc/auto_exposure.h"
#include "imageproc/average.h"
#include "imageproc/change_bit_depth.h"
#include "imageproc/color_gimp.h"
#include "imageproc/color_matrix.h"
#include "imageproc/color_pipeline.h"
#include "imageproc/copy_image_bitmap.h"
#include "imageproc/file_save.h"
#include "imageproc/flip_rotate.h"
#include "imageproc/gamma.h"
#include "imageproc/histogram.h"
#include "imageproc/lookup_table.h"
#include "imageproc/rgb_gain.h"
#include "imageproc/rgb_to_gray.h"
#include "imageproc/sharpen.h"
#include "imageproc/white_balance.h"

namespace lmvx {

namespace {

// Short forms of the class codes, for the rows below.
constexpr uint32_t kWB = algorithm_class::kWhiteBalance;
constexpr uint32_t kAE = algorithm_class::kAutoExposure;
constexpr uint32_t kSH = algorithm_class::kSharpening;
constexpr uint32_t kDM = algorithm_class::kDemosaic;
constexpr uint32_t kOT = algorithm_class::kOther;

// Chooses the constructor at compile time. CSimpleAverage can be built from an IImageProcAPI
// pointer, so it receives api; CSimpleAutoExposure has only a default constructor, so the pointer
// is dropped. Explicit constructors count as well, since is_constructible tests direct
// initialization.
template <typename T>
std::unique_ptr<IAlgorithm> Make(IImageProcAPI* api) {
  // The branch not taken is discarded for that T, so a class needs just one of the two
  // constructors to compile.
  if constexpr (std::is_constructible_v<T, IImageProcAPI*>) {
    // The pointer is passed on as it came, null included, and ownership of it does not move.
    return std::make_unique<T>(api);
  } else {
    (void)api;
    return std::make_unique<T>();
  }
}

// Row order is part of the interface: CSimpleDemosaicBilinear is index 0 and CSimpleDemosaicOpenCV
// index 23, so inserting or moving a row renumbers those after it, while appending does not.
// Fields are filled by position, and two swapped strings or flags would still compile. The usesApi
// flag does not steer Make, which looks at the constructor alone, so the two have to be kept in
// step by hand. Names follow no single pattern either: CCopyImageBitmap is named in lower case,
// CSimpleSharpen is not, so copy the exact string the class reports.
constexpr AlgorithmRow kRows[] = {
    {"CSimpleDemosaicBilinear", "SimpleDemosaicBilinear", "SimpleDemosaicBilinear", "demosaicbilinear", kDM, false,
     "CDemosaicParams", nullptr, true, &Make<CSimpleDemosaicBilinear>},
    {"CSimpleDemosaicHQLinear", "SimpleDemosaicHQLinear", "SimpleDemosaicHQLinear", "demosaichqlinear", kDM, false,
     "CDemosaicParams", nullptr, true, &Make<CSimpleDemosaicHQLinear>},
    {"CSimpleDemosaicPixelGroup", "SimpleDemosaicPixelGroup", "SimpleDemosaicPixelGroup", "demosaicpixelgroup", kDM,
     false, "CDemosaicParams", nullptr, false, &Make<CSimpleDemosaicPixelGroup>},
    {"CSimpleRGBToGray", "SimpleRGBToGray", "SimpleRGBToGray", "rgbtogray", kOT, false, nullptr, nullptr, true,
     &Make<CSimpleRGBToGray>},
    {"CSimpleAdjustRGBGain", "SimpleAdjustRGBGain", "SimpleAdjustRGBGain", "adjustrgbgain", kOT, false,
     "CSimpleAdjustRGBGainParams", nullptr, true, &Make<CSimpleAdjustRGBGain>},
    {"CSimpleAverage", "SimpleAverage", "SimpleAverage", "average", kOT, true, "CSimpleAverageParams",
     "CSimpleAverageResults", false, &Make<CSimpleAverage>},
    {"CSimpleWhiteBalance", "SimpleWhiteBalance", "SimpleWhiteBalance", "whitebalance", kWB, false,
     "CSimpleWhiteBalanceParams", "CSimpleWhiteBalanceResults", false, &Make<CSimpleWhiteBalance>},
    {"CSimpleSharpen", "SimpleSharpen", "SimpleSharpen", "sharpen", kSH, true, "CSimpleSharpenParams", nullptr, true,
     &Make<CSimpleSharpen>},
    {"CCopyImageBitmap", "copyimagebitmap", "CopyImageBitmap", "copyimagebitmap", kOT, false,
     "CCopyImageBitmapParams", nullptr, false, &Make<CCopyImageBitmap>},
    {"CQRTDemosaicBilinear", "qrtdemosaicbilinear", "QRTDemosaicBilinear", "qrtdemosaicbilinear", kDM, false,
     "CDemosaicParams", nullptr, false, &Make<CQRTDemosaicBilinear>},
    {"CQRTDemosaicHQLinear", "qrtdemosaichqlinear", "QRTDemosaicHQLinear", "qrtdemosaichqlinear", kDM, false,
     "CDemosaicParams", nullptr, false, &Make<CQRTDemosaicHQLinear>},
    {"CQRTDemosaicRawColor", "qrtdemosaicrawcolor", "QRTDemosaicRawColor", "qrtdemosaicrawcolor", kDM, false,
     "CDemosaicParams", nullptr, false, &Make<CQRTDemosaicRawColor>},
    {"CSimpleLUTTable", "SimpleLUTTable", "SimpleLUTTable", "luttable", kOT, true, "CSimpleLUTTableParams", nullptr,
     false, &Make<CSimpleLUTTable>},
    {"CSimpleMatrixMultRGB", "SimpleMatrixMultRGB", "SimpleMatrixMultRGB", "matrixmultrgb", kOT, false,
     "CSimpleMatrixMultRGBParams", nullptr, true, &Make<CSimpleMatrixMultRGB>},
    {"CSimpleGamma", "SimpleGamma", "SimpleGamma", "gamma", kOT, true, "CSimpleGammaParams", nullptr, false,
     &Make<CSimpleGamma>},
    {"CQRTColorGimp", "QRTColorGimp", "QRTColorGimp", "colorgimp", kOT, false, "CQRTColorGimpParams", nullptr, false,
     &Make<CQRTColorGimp>},
    {"CColorPipeline", "colorpipeline", "ColorPipeline", "colorpipeline", kOT, true, "CColorPipelineParams",
     "CColorPipelineResults", false, &Make<CColorPipeline>},
    {"CSimpleAutoExposure", "SimpleAutoExposure", "SimpleAutoExposure", "autoexposure", kAE, false,
     "CSimpleAutoExposureParams", "CSimpleAutoExposureResults", false, &Make<CSimpleAutoExposure>},
    {"CChangeBitDepth", "changebitdepth", "ChangeBitDepth", "changebitdepth", kOT, false, "CChangeBitDepthParams",
     nullptr, false, &Make<CChangeBitDepth>},
    {"CFileSave", "filesave", "FileSave", "filesave", kOT, true, "CFileSaveParams", nullptr, false, &Make<CFileSave>},
    {"CSimpleDemosaicColorized", "SimpleDemosaicColorized", "SimpleDemosaicColorized", "demosaiccolorized", kDM,
     false, "CDemosaicParams", nullptr, false, &Make<CSimpleDemosaicColorized>},
    {"CSimpleHistogram", "SimpleHistogram", "SimpleHistogram", "histogram", kOT, true, nullptr,
     "CSimpleHistogramResults", false, &Make<CSimpleHistogram>},
    {"CImageFlipRotate", "ImageFlipRotate", "ImageFlipRotate", "imagefliprotate", kOT, true,
     "CImageFlipRotateParams", nullptr, false, &Make<CImageFlipRotate>},
    {"CSimpleDemosaicOpenCV", "SimpleDemosaicOpenCV", "SimpleDemosaicOpenCV", "demosaicopencv", kDM, false,
     "CDemosaicParams", nullptr, false, &Make<CSimpleDemosaicOpenCV>},
};

}  // namespace

// The span covers a constant array with static lifetime, so it stays valid for the whole run and
// may be kept. Its length comes from the array, so a new row needs no count updated.
std::span<const AlgorithmRow> AlgorithmRegistry() { return kRows; }

}  // namespace lmvx
