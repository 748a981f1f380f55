/*
 * Keeps a number and a text for the features of one class and serves them both by typed access and
 * as bytes at port registers. A register number leads to a feature row, and the row's index to the
 * slot, so the feature list must keep its order and size while a store uses it. Read and Write
 * check access and kind first, then convert between the buffer and the fields. Writing a load or
 * save register runs the class's file function, which receives this same store.
 */
#include "imageproc/register_store.h"

#include <algorithm>
#include <cstring>

#include "genapi/gcbase.h"

namespace lmvx {

// Only the address of cls is kept, so it must outlive the store.
CRegisterStore::CRegisterStore(const NodeTreeClass& cls) : class_(&cls), slots_(cls.features.size()) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].number = cls.features[i].defaultValue;
    slots_[i].text = cls.features[i].defaultText;
  }
}

const FeatureRow* CRegisterStore::Find(uint32_t reg) const {
  for (const FeatureRow& feature : class_->features)
    if (feature.reg == reg) return &feature;
  return nullptr;
}

CRegisterStore::Slot* CRegisterStore::SlotOf(uint32_t reg) {
  // Casting const away is allowed because this overload runs on a non-const store.
  return const_cast<Slot*>(static_cast<const CRegisterStore*>(this)->SlotOf(reg));
}

const CRegisterStore::Slot* CRegisterStore::SlotOf(uint32_t reg) const {
  const FeatureRow* feature = Find(reg);
  // Find returns a pointer into the feature list, so its distance from the start is the slot
  // index.
  return feature ? &slots_[static_cast<size_t>(feature - class_->features.data())] : nullptr;
}

double CRegisterStore::Number(uint32_t reg) const {
  const FeatureRow* feature = Find(reg);
  // A group reports its first member: for members 1, 2 and 3 it gives the number of register 1,
  // even if the others differ.
  if (feature && feature->group[0] != 0) return Number(feature->group[0]);
  // The answer comes from loaded_, not from the slot, so SetNumber on this register does not
  // change what is read.
  if (feature && feature->kind == FeatureKind::kLoaded) return loaded_ ? 1.0 : 0.0;
  const Slot* slot = SlotOf(reg);
  return slot ? slot->number : 0.0;
}

void CRegisterStore::SetNumber(uint32_t reg, double value) {
  const FeatureRow* feature = Find(reg);
  if (feature == nullptr) return;
  // A group passes the value to its nonzero members; zeros are empty places. Because this
  // recurses, a group must not contain itself, directly or through another group.
  if (feature->group[0] != 0) {
    for (uint32_t member : feature->group)
      if (member != 0) SetNumber(member, value);
    return;
  }
  SlotOf(reg)->number = value;
}

const std::string& CRegisterStore::Text(uint32_t reg) const {
  // Static, so the returned reference stays valid after the call for an unknown register.
  static const std::string kEmpty;
  const Slot* slot = SlotOf(reg);
  return slot ? slot->text : kEmpty;
}

void CRegisterStore::SetText(uint32_t reg, std::string text) {
  if (Slot* slot = SlotOf(reg)) slot->text = std::move(text);
}

bool CRegisterStore::LoadFile(const std::string& path) {
  // The flag records that some load succeeded: a later failed one leaves it set (the
  // colour matrix clears it itself for a file with an invalid entry).
  const bool loaded = class_->load != nullptr && class_->load(*this, path);
  if (loaded) loaded_ = true;
  return loaded;
}

bool CRegisterStore::SaveFile(const std::string& path) { return class_->save != nullptr && class_->save(*this, path); }

bool CRegisterStore::Read(uint8_t* buffer, uint32_t reg, uint64_t length) const {
  const FeatureRow* feature = Find(reg);
  if (feature == nullptr || feature->kind == FeatureKind::kIndexed || feature->access == FeatureAccess::kHidden)
    return false;
  if (feature->access == FeatureAccess::kWO) return true;
  switch (feature->kind) {
    case FeatureKind::kFloat: {
      const auto value = static_cast<float>(Number(reg));
      std::memcpy(buffer, &value, std::min<uint64_t>(length, sizeof value));
      break;
    }
    case FeatureKind::kInteger: {
      const auto value = static_cast<uint32_t>(Number(reg));
      std::memcpy(buffer, &value, std::min<uint64_t>(length, sizeof value));
      break;
    }
    case FeatureKind::kFlag:
    case FeatureKind::kLoaded:
      if (length >= 1) buffer[0] = Number(reg) != 0.0 ? 1 : 0;
      break;
    case FeatureKind::kText: {
      // No room even for the closing zero, and the subtraction below would wrap round for a length
      // of 0.
      if (length == 0) break;
      const std::string& text = Text(reg);
      // Only the copy is cut: to the register's width and to the caller's length.
      const uint64_t room = std::min<uint64_t>(length, feature->textLength) - 1;
      // With a textLength of 64 and a length of 10, room is 9: a text of 20 characters gives 9
      // characters and a zero at index 9.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(text.size(), room));
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      break;
    }
    default:
      break;
  }
  return true;
}

bool CRegisterStore::Write(const uint8_t* buffer, uint32_t reg, uint64_t length) {
  const FeatureRow* feature = Find(reg);
  if (feature == nullptr || feature->kind == FeatureKind::kIndexed || feature->access == FeatureAccess::kHidden)
    return false;
  if (feature->access == FeatureAccess::kRO) return true;
  // The zero byte is optional: without one among the first n bytes, all n form the text. A lambda,
  // so the buffer is scanned only for the kinds that take text.
  auto text = [&] {
    const auto n = static_cast<size_t>(std::min<uint64_t>(length, feature->textLength));
    const void* zero = std::memchr(buffer, 0, n);
    return std::string(reinterpret_cast<const char*>(buffer),
                       zero ? static_cast<const uint8_t*>(zero) - buffer : n);
  };
  switch (feature->kind) {
    case FeatureKind::kFloat: {
      float value = 0;
      // A write shorter than the value changes nothing yet counts as handled, whereas a read
      // copies as many bytes as fit.
      if (length < sizeof value) return true;
      std::memcpy(&value, buffer, sizeof value);
      SetNumber(reg, value);
      break;
    }
    case FeatureKind::kInteger: {
      uint32_t value = 0;
      if (length < sizeof value) return true;
      std::memcpy(&value, buffer, sizeof value);
      SetNumber(reg, value);
      break;
    }
    case FeatureKind::kFlag:
      if (length >= 1) SetNumber(reg, buffer[0] != 0 ? 1.0 : 0.0);
      break;
    case FeatureKind::kText:
      SetText(reg, text());
      break;
    case FeatureKind::kLoad:
      if (!LoadFile(text())) GENICAM_THROW(GenICam::RuntimeException, "Loading the parameter file failed");
      break;
    case FeatureKind::kSave:
      if (!SaveFile(text())) GENICAM_THROW(GenICam::RuntimeException, "Saving the parameter file failed");
      break;
    // The loaded flag's register ends here too, so a port write cannot change it.
    default:
      break;
  }
  return true;
}

}  // namespace lmvx
