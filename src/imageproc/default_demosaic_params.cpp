#include "imageproc/default_demosaic_params.h"

#include <memory>
#include <mutex>

#include "imageproc/param_classes.h"

namespace lmvx {

const CDemosaicParams* DefaultDemosaicParams() noexcept {
  static std::mutex mutex;
  static std::unique_ptr<CDemosaicParams> instance;
  try {
    std::lock_guard lock(mutex);
    // A failed build is retried on the next call (the root may have been set since).
    if (!instance) instance = std::make_unique<CDemosaicParams>();
    return instance.get();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace lmvx
