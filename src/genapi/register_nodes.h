// Engine internals: the register node kinds. Each reads and writes exactly its own address
// and length on its port (never split, never merged) and caches the raw bytes it saw.
// IntReg, MaskedIntReg and StructEntry share one integer decoder; FloatReg and StringReg
// decode the same bytes as a float or a text; Register exposes them raw.
#pragma once

#include <vector>

#include "genapi/facades.h"
#include "genapi/node_base.h"

namespace GenApi {

class CPortNode;

class CRegisterCore : public CNodeImpl, public virtual IRegister {
 public:
  using CNodeImpl::CNodeImpl;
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
  // The register's current bytes (from the cache when valid and allowed).
  const uint8_t* Bytes(bool ignoreCache);
  // Writes the bytes (exactly the register's length) and settles the cache.
  void Store(const uint8_t* bytes, int64_t length);
  int64_t CurrentLength();

  struct Index {
    CNodeImpl* node;
    int64_t offset;
    CNodeImpl* offsetNode;
  };
  int64_t address_ = 0;
  NodeList addressNodes_;  // in the map's arena, like links
  CArenaList<Index> indexes_;
  detail::CIntSource length_;
  CPortNode* port_ = nullptr;
  EAccessMode accessMode_ = RO;
  ESign sign_ = Unsigned;
  EEndianess endianess_ = LittleEndian;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> scratch_;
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
  CIntRegCore(CNodeMap& map, detail::CXmlElement element, detail::CXmlElement inherited, bool masked)
      : CRegisterCore(map, element, inherited), masked_(masked) {}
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
  bool masked_;
  int64_t lsb_ = -1;
  int64_t msb_ = -1;
};
using CIntRegNode = TIntegerFacade<CIntRegCore>;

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

}  // namespace GenApi
