// The demosaic parameters used when a caller passes none. Built on first use rather than when
// the library loads: loading a description file at load time would end every application
// whose GenICam root is unset or incomplete.
#pragma once

namespace lmvx {

class CDemosaicParams;

// The shared default object (border mode 0), or null when its description cannot be loaded.
// Never throws. Callers only read it.
const CDemosaicParams* DefaultDemosaicParams() noexcept;

}  // namespace lmvx
