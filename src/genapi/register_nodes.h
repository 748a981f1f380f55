// Engine internals: the register node kinds. Each reads and writes exactly its own address
// and length on its port (never split, never merged) and caches the raw bytes it saw.
// IntReg, MaskedIntReg and StructEntry share one integer decoder; FloatReg and StringReg
// decode the same bytes as a float or a text; Register exposes them raw.
#pragma once

#include <cstdint>

#include "genapi/facades.h"
#include "genapi/node_base.h"

namespace GenApi {

class CPortNode;

class CRegisterCore : public CNodeImpl, public virtual IRegister {
 public:
  using CNodeImpl::CNodeImpl;
  // Nothing of a register's is released one by one: its bytes and address parts live in
  // the map's arena. The same holds for every register kind below.
  static constexpr bool kNothingToRelease = true;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
  void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetAddress() override;
  int64_t GetLength() override;
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;  // hexadecimal bytes
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

  // Identity of a register at a fixed place (no pAddress/pIndex/pLength), for tying
  // together registers that share it.
  bool FixedPlace(const CPortNode*& port, int64_t& address) const;
  CRegisterCore* AsRegister() override { return this; }

 protected:
  EAccessMode OwnAccessMode() const override;
  // The register's current bytes (from the cache when valid and allowed); their number is
  // bytes_.Size().
  const uint8_t* Bytes(bool ignoreCache);
  // Writes the bytes (exactly the register's length) and settles the cache.
  void Store(const uint8_t* bytes, int64_t length);
  int64_t CurrentLength();

  // The cached bytes: up to 8 in place (integer and float registers), longer ones in the
  // map's arena, taken on the first read. A register whose length follows a node gets a
  // larger block when it grows; blocks are returned with the map.
  class CBytes {
   public:
    const uint8_t* Data() const { return capacity_ ? external_ : inline_; }
    size_t Size() const { return size_; }
    // Room for `size` bytes (contents undefined), which become the register's bytes.
    uint8_t* Resize(size_t size, detail::CArena* arena);

   private:
    union {
      uint8_t inline_[8] = {};
      uint8_t* external_;
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // of external_; 0 while the bytes are in place
  };

  // pAddress, pIndex and address formulas (in the map's arena; null for a register at a
  // fixed address, as most are).
  struct Index {
    CNodeImpl* node;
    int64_t offset;
    CNodeImpl* offsetNode;
  };
  struct CAddressParts {
    NodeList nodes;
    CArenaList<Index> indexes;
  };
  CAddressParts& AddressPartsForLoad();

  int64_t address_ = 0;
  CAddressParts* addressParts_ = nullptr;
  detail::CIntSource length_;
  CPortNode* port_ = nullptr;
  CBytes bytes_;
  CByteEnum<EAccessMode> accessMode_ = RO;
  CByteEnum<ESign> sign_ = Unsigned;
  CByteEnum<EEndianess> endianess_ = LittleEndian;
};

class CRegisterNode final : public CRegisterCore {
 public:
  using CRegisterCore::CRegisterCore;
};

// IntReg, MaskedIntReg and StructEntry: an integer in all bits of the register or in the
// bit field LSB..MSB (bit numbers count from the least significant bit for little-endian
// registers and from the most significant bit for big-endian ones).
class CIntRegCore : public CRegisterCore {
 public:
  CIntRegCore(CNodeMap& map, detail::CXmlElement element, bool masked) : CRegisterCore(map, element), masked_(masked) {}
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  int64_t IntMin() override;
  int64_t IntMax() override;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 private:
  struct Field {
    unsigned shift;
    unsigned width;
  };
  Field FieldOf(int64_t length) const;  // raises when the bits do not fit
  unsigned Width();
  // Bit numbers as written, kept in 16 bits: one past the range stands for any larger
  // number (no register has that many bits, so it never fits either).
  static int16_t BitNumber(int64_t written);
  bool masked_;
  int16_t lsb_ = -1;
  int16_t msb_ = -1;
};
using CIntRegNode = TIntegerFacade<CIntRegCore>;

// A StructEntry: a bit field of its StructReg's register, sharing the StructReg's properties.
class CStructEntryNode final : public TIntegerFacade<CIntRegCore> {
 public:
  CStructEntryNode(CNodeMap& map, detail::CXmlElement element, detail::CXmlElement structReg)
      : TIntegerFacade<CIntRegCore>(map, element, true), structReg_(structReg) {
    hasInherited_ = true;
  }

 protected:
  detail::CXmlElement SharedElement() const override { return structReg_; }

 private:
  detail::CXmlElement structReg_;
};

class CFloatRegCore : public CRegisterCore {
 public:
  using CRegisterCore::CRegisterCore;
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;
  double FloatMin() override;
  double FloatMax() override;
  void Finish(detail::CBuilder& b) override;
};
using CFloatRegNode = TFloatFacade<CFloatRegCore>;

// A text of at most Length bytes, ended by a zero byte when shorter.
class CStringRegNode final : public CRegisterCore, public virtual IString {
 public:
  using CRegisterCore::CRegisterCore;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void SetValue(const gcstring& Value, bool Verify = true) override;
  gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetMaxLength() override { return GetLength(); }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override { return GetValue(Verify, IgnoreCache); }
  void FromString(const gcstring& ValueStr, bool Verify = true) override { SetValue(ValueStr, Verify); }
};

// Sizes kept in check: a large description holds thousands of registers, and every byte of a
// node is written at load and read again by the link pass.
static_assert(sizeof(CRegisterNode) <= 176 && sizeof(CIntRegNode) <= 184 && sizeof(CStructEntryNode) <= 192);
static_assert(sizeof(CFloatRegNode) <= 184 && sizeof(CStringRegNode) <= 184);

}  // namespace GenApi
