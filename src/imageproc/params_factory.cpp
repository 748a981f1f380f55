#include "imageproc/params_factory.h"

namespace lmvx {

std::unique_ptr<IParams> CreateParamsOfClass(std::string_view) { return nullptr; }
std::unique_ptr<IResults> CreateResultsOfClass(std::string_view) { return nullptr; }

}  // namespace lmvx
