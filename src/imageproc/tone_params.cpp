// Registers the lookup-table and gamma parameters serve themselves.
#include <cstring>

#include "genapi/gcbase.h"
#include "imageproc/param_classes.h"
#include "imageproc/parameter_files.h"

namespace lmvx {

namespace {
constexpr uint32_t kLutChannel = 1;
constexpr uint32_t kLutIndex = 2;
constexpr uint32_t kLutEntry = 3;
constexpr uint32_t kLutLoad = 4;
constexpr uint32_t kLutSave = 5;
constexpr uint32_t kLutLoaded = 6;
constexpr uint32_t kPathLength = 1024;

constexpr uint32_t kGammaRegisters[3] = {1, 5, 9};  // red gamma, gain, offset; green and blue follow
constexpr uint32_t kGammaInverse = 13;
constexpr uint32_t kGammaLoad = 177;

// The path ends at the first zero byte or, without one, after length bytes, at most 1024. The
// search is bounded the same way, so an unterminated buffer is not read past its length.
std::string PathOf(const uint8_t* buffer, uint64_t length) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(length, kPathLength));
  const void* zero = std::memchr(buffer, 0, n);
  return std::string(reinterpret_cast<const char*>(buffer), zero ? static_cast<const uint8_t*>(zero) - buffer : n);
}

// The range is tested before the cast, because converting a double that uint32_t cannot hold is
// undefined. A NaN fails both comparisons and ends as UINT32_MAX like a negative number; a
// fraction is cut off, so 2.7 selects 2.
uint32_t Selected(const CRegisterStore& store, uint32_t reg) {
  const double v = store.Number(reg);
  return v >= 0 && v <= 4294967295.0 ? static_cast<uint32_t>(v) : UINT32_MAX;
}
}  // namespace

void CSimpleLUTTableParams::ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) {
  if (reg == kLutEntry) {
    const auto entry = tables_.Entry(Selected(Store(), kLutChannel), Selected(Store(), kLutIndex));
    // Without an entry for the selected channel and index the buffer stays as the caller passed
    // it.
    if (!entry) return;
    const uint32_t value = *entry;
    std::memcpy(buffer, &value, std::min<uint64_t>(length, sizeof value));
    return;
  }
  if (reg == kLutLoaded) {
    if (length >= 1) buffer[0] = tables_.Loaded() ? 1 : 0;
    return;
  }
  // Loading and saving happen on a write; a read leaves the buffer untouched.
  if (reg == kLutLoad || reg == kLutSave) return;
  TNamedNodeTree::ReadRegister(buffer, reg, length);
}

void CSimpleLUTTableParams::WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) {
  switch (reg) {
    case kLutEntry: {
      uint16_t value = 0;
      // A write of fewer than two bytes is ignored. A longer one keeps its low half: 0x12345
      // stores 0x2345.
      if (length < sizeof value) return;
      std::memcpy(&value, buffer, sizeof value);  // the low 16 bits of the written number
      tables_.SetEntry(Selected(Store(), kLutChannel), Selected(Store(), kLutIndex), value);
      return;
    }
    case kLutLoad:
      if (!LoadLookupTableFile(tables_, PathOf(buffer, length)))
        GENICAM_THROW(GenICam::RuntimeException, "Loading the parameter file failed");
      return;
    case kLutSave:
      if (!SaveLookupTableFile(tables_, PathOf(buffer, length)))
        GENICAM_THROW(GenICam::RuntimeException, "Saving the parameter file failed");
      return;
    case kLutLoaded:
      return;
    default:
      TNamedNodeTree::WriteRegister(buffer, reg, length);
  }
}

GammaCurve CSimpleGammaParams::Curve() const {
  GammaCurve curve;
  // Each quantity takes three consecutive registers, one per channel: c = 2 reads 3, 7 and 11.
  for (uint32_t c = 0; c < 3; ++c) {
    curve.gamma[c] = Store().Number(kGammaRegisters[0] + c);
    curve.gain[c] = Store().Number(kGammaRegisters[1] + c);
    curve.offset[c] = Store().Number(kGammaRegisters[2] + c);
  }
  curve.inverse = Store().Number(kGammaInverse) != 0.0;
  return curve;
}

void CSimpleGammaParams::SetGray(bool gray) { Store().SetNumber(kGammaGrayRegister, gray ? 1.0 : 0.0); }

void CSimpleGammaParams::WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) {
  const GammaCurve before = Curve();
  TNamedNodeTree::WriteRegister(buffer, reg, length);  // a failed load raises: nothing changed
  // A write to the load register drops the tables even when the curve compares equal. Other writes
  // drop them only if the curve read before and after differs, so rewriting the same value leaves
  // them in place.
  if (reg == kGammaLoad || !(Curve() == before)) tables_.Free();
}

}  // namespace lmvx
