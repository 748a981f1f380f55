// The fields of a parameter or result object, laid out by its row of the feature table,
// and the port's register map over them (the register number is the port address).
//  - Numbers: a double travels as a 4-byte IEEE single, an integer as 4 bytes, a flag as 1.
//  - Texts: a write takes the text up to its zero byte but never beyond the given length; a
//    read returns at most textLength - 1 characters and a zero, never more than the given
//    length, and leaves the stored text whole.
//  - Load and save registers run the class's parameter-file function; its failure raises a
//    GenICam runtime exception so that the node operation that wrote the path fails.
//  - Reads of unknown or write-only registers leave the buffer untouched; writes of unknown
//    or read-only registers are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageproc/feature_table.h"

namespace lmvx {

class CRegisterStore {
 public:
  explicit CRegisterStore(const NodeTreeClass& cls);

  const NodeTreeClass& Class() const { return *class_; }

  // Port access. Return false when the register is not one of the class's (or is served by
  // the class itself), so that a class can add registers of its own.
  bool Read(uint8_t* buffer, uint32_t reg, uint64_t length) const;
  bool Write(const uint8_t* buffer, uint32_t reg, uint64_t length);

  // Typed access to the fields by register number (0 / empty for an unknown register).
  double Number(uint32_t reg) const;
  void SetNumber(uint32_t reg, double value);
  const std::string& Text(uint32_t reg) const;
  void SetText(uint32_t reg, std::string text);
  bool Loaded() const { return loaded_; }
  void ClearLoaded() { loaded_ = false; }

  // Runs the class's parameter-file function; false when it has none or the file failed.
  // A successful load sets the loaded flag; a failed one leaves it as it was.
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);

 private:
  const FeatureRow* Find(uint32_t reg) const;
  struct Slot {
    double number = 0.0;
    std::string text;
  };
  Slot* SlotOf(uint32_t reg);
  const Slot* SlotOf(uint32_t reg) const;

  const NodeTreeClass* class_;
  std::vector<Slot> slots_;  // parallel to the class's features
  bool loaded_ = false;
};

}  // namespace lmvx
