/*
 * Turns a class name into a newly built parameter or result object. Both public functions pass the
 * name and a compile-time list of classes to one shared template, which compares the name with the
 * kClassName of the listed classes and default-constructs the match. A name is looked up only in
 * the list of the requested kind, so a class must stand in the right tuple to be creatable here.
 */
#include "imageproc/params_factory.h"

#include <tuple>

#include "imageproc/param_classes.h"

namespace lmvx {

namespace {

using AllParams = std::tuple<CChangeBitDepthParams, CColorPipelineParams, CCopyImageBitmapParams, CDemosaicParams,
                             CQRTColorGimpParams, CFileSaveParams, CImageFlipRotateParams, CSimpleAdjustRGBGainParams,
                             CSimpleAutoExposureParams, CSimpleAverageParams, CSimpleGammaParams,
                             CSimpleLUTTableParams, CSimpleMatrixMultRGBParams, CSimpleSharpenParams,
                             CSimpleWhiteBalanceParams>;
using AllResults = std::tuple<CColorPipelineResults, CSimpleAutoExposureResults, CSimpleAverageResults,
                              CSimpleHistogramResults, CSimpleWhiteBalanceResults>;

// Builds the object of the named class among Classes. A missing or invalid description file
// raises out of the constructor; that becomes a null object, never an exception.
template <typename Interface, typename Tuple, size_t... I>
std::unique_ptr<Interface> Create(std::string_view name, std::index_sequence<I...>) {
  std::unique_ptr<Interface> made;
  // The fold over || stops at the first match: the comma expression yields true after the
  // assignment, so no later class is compared or constructed. Without a match the pointer stays
  // null.
  try {
    (void)((name == std::tuple_element_t<I, Tuple>::kClassName
                ? (made = std::make_unique<std::tuple_element_t<I, Tuple>>(), true)
                : false) ||
           ...);
  } catch (...) {
    made.reset();
  }
  return made;
}

}  // namespace

std::unique_ptr<IParams> CreateParamsOfClass(std::string_view className) {
  return Create<IParams, AllParams>(className, std::make_index_sequence<std::tuple_size_v<AllParams>>());
}

std::unique_ptr<IResults> CreateResultsOfClass(std::string_view className) {
  return Create<IResults, AllResults>(className, std::make_index_sequence<std::tuple_size_v<AllResults>>());
}

}  // namespace lmvx
