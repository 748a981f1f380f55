/*
 * Turns the raw bytes of device registers into integers, floats, texts or hexadecimal, and back.
 * The loader hands each element to Property and then calls Finish to check the result; after that,
 * reads go through Bytes and writes through Store, the two places that talk to the port. Both work
 * out address and length anew when they access it, since either may follow other nodes, and both
 * settle the shared cache, bytes_ with valueValid_. The typed classes add only decoding, encoding
 * and their own checks, under the map lock.
 */
#include "genapi/register_nodes.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

#include "genapi/builder.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"
#include "genapi/port_node.h"

namespace GenApi {

namespace {

// Registers longer than this are refused: no description needs more, and a hostile one
// must not make us allocate gigabytes.
constexpr int64_t kMaxRegisterLength = int64_t{1} << 24;
// Marks a pIndex with neither Offset nor pOffset, whose step is the register's own length.
// Property refuses this number as a written Offset, so the two cannot be confused.
constexpr int64_t kOffsetIsLength = std::numeric_limits<int64_t>::min();

// Folds the bytes in from the most significant one down: 12 34 (hex) gives 0x1234 big-endian and
// 0x3412 little-endian. Beyond 8 bytes the first ones folded in would be shifted out, so callers
// must bound the length or discard the result.
uint64_t Decode(const uint8_t* bytes, size_t length, EEndianess endianess) {
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    size_t at = endianess == BigEndian ? i : length - 1 - i;
    v = (v << 8) | bytes[at];
  }
  return v;
}

// The inverse of Decode: peels off the lowest byte first and puts it last for big-endian, first
// for little-endian. Bits of v above length bytes are dropped.
void Encode(uint64_t v, uint8_t* bytes, size_t length, EEndianess endianess) {
  for (size_t i = 0; i < length; ++i) {
    size_t at = endianess == BigEndian ? length - 1 - i : i;
    bytes[at] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// Width 64 is a case of its own because shifting a 64-bit value by 64 is undefined.
uint64_t LowMask(unsigned width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

}  // namespace

// ---- Register ----

uint8_t* CRegisterCore::CBytes::Resize(size_t size, detail::CArena* arena) {
  // inline_ and external_ share storage, and capacity_ tells which is live. Once a block has been
  // taken the register stays with it, even for sizes that would fit in place.
  if (capacity_ == 0 && size <= sizeof inline_) {
    size_ = static_cast<uint32_t>(size);
    return inline_;
  }
  if (size > capacity_) {
    // Doubling bounds what a register whose length keeps growing leaves behind in the arena.
    size_t capacity = std::max<size_t>(size, size_t{2} * capacity_);
    // For example, a 100-byte block asked for 120 bytes becomes 200. The cap cannot fall below
    // size as long as size comes from CurrentLength, which enforces the same limit.
    capacity = std::min<size_t>(std::max(capacity, size), kMaxRegisterLength);
    external_ = static_cast<uint8_t*>(arena->Allocate(capacity, alignof(uint64_t)));
    capacity_ = static_cast<uint32_t>(capacity);
  }
  size_ = static_cast<uint32_t>(size);
  return external_;
}

// Created on first need, so a register with nothing but constant addresses keeps the null pointer
// by which GetAddress and FixedPlace recognise a fixed place.
CRegisterCore::CAddressParts& CRegisterCore::AddressPartsForLoad() {
  if (!addressParts_)
    addressParts_ = new (map_.Arena()->Allocate(sizeof(CAddressParts), alignof(CAddressParts))) CAddressParts();
  return *addressParts_;
}

EAccessMode CRegisterCore::OwnAccessMode() const { return CombineAccess(accessMode_, port_->GetAccessMode()); }

// Checked on every call because a pLength node can change its value at run time. The bound also
// keeps the later casts to size_t and uint32_t lossless.
int64_t CRegisterCore::CurrentLength() {
  int64_t length = length_.Get();
  if (length <= 0 || length > kMaxRegisterLength)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": length " + std::to_string(length) + " is not usable");
  return length;
}

// Sums the constant, the address nodes and each index times its step. With Address 0x1000 and an
// index of 3, Offset 4 gives 0x100C; with no offset and a length of 8 it gives 0x1018. The sum is
// unsigned so that overflow wraps instead of being undefined. The guard is there because the nodes
// read here may lead back to this register.
int64_t CRegisterCore::GetAddress() {
  if (!addressParts_) return address_;
  CRecursionGuard guard(*this);
  uint64_t address = static_cast<uint64_t>(address_);
  for (CNodeImpl* n : addressParts_->nodes) address += static_cast<uint64_t>(n->ReadInt(false, false));
  for (const Index& i : addressParts_->indexes) {
    int64_t offset = i.offsetNode ? i.offsetNode->ReadInt(false, false)
                                  : (i.offset == kOffsetIsLength ? CurrentLength() : i.offset);
    address += static_cast<uint64_t>(i.node->ReadInt(false, false)) * static_cast<uint64_t>(offset);
  }
  return static_cast<int64_t>(address);
}

int64_t CRegisterCore::GetLength() { return CurrentLength(); }

// Access is checked before the cache, so a valid cached value is still refused while the register
// is unreadable. The pointer returned leads into bytes_ and holds only until the next read or
// write of this register refills it.
const uint8_t* CRegisterCore::Bytes(bool ignoreCache) {
  CMapLock lock(*this);
  EAccessMode mode = AccessHeld();
  if (!IsReadable(mode)) RefuseRead(mode);
  if (!ignoreCache && valueValid_) return bytes_.Data();
  CRecursionGuard guard(*this);
  int64_t address = GetAddress();
  int64_t length = CurrentLength();
  // Cleared before the old bytes are overwritten: if the port raises, the flag stays false and the
  // half-filled buffer is never taken for a cached value.
  valueValid_ = false;
  uint8_t* room = bytes_.Resize(static_cast<size_t>(length), map_.Arena());
  // Any bytes the port leaves unfilled then read as zero, not as leftovers of an earlier value.
  std::memset(room, 0, static_cast<size_t>(length));
  port_->Read(room, address, length);
  valueValid_ = cachable_;
  return bytes_.Data();
}

// Callers check writability and pass exactly CurrentLength bytes. The address is worked out before
// the try block, because a failure there has sent nothing to the port and the cache can stand.
void CRegisterCore::Store(const uint8_t* bytes, int64_t length) {
  CRecursionGuard guard(*this);
  int64_t address = GetAddress();
  try {
    port_->Write(bytes, address, length);
  } catch (...) {
    Invalidate();  // the device may or may not hold the new value
    throw;
  }
  // Only WriteThrough takes the written bytes as the new cached value; otherwise the next read
  // goes to the port.
  bool keep = cachable_ && caching_ == WriteThrough;
  if (keep) std::memmove(bytes_.Resize(static_cast<size_t>(length), map_.Arena()), bytes, static_cast<size_t>(length));
  valueValid_ = keep;
  InvalidateAfterWrite(keep);
}

// The length is compared after the read, since bytes_.Size() is only then current. Partial reads
// are refused, and pBuffer is untouched on failure.
void CRegisterCore::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) {
  CMapLock lock(*this);
  const uint8_t* bytes = Bytes(IgnoreCache);
  if (Length != static_cast<int64_t>(bytes_.Size()))
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": " + std::to_string(Length) +
                                                    " bytes asked of a register of " + std::to_string(bytes_.Size()));
  std::memcpy(pBuffer, bytes, bytes_.Size());
}

void CRegisterCore::Set(const uint8_t* pBuffer, int64_t Length, bool) {
  CMapLock lock(*this);
  CheckWritable();
  int64_t length = CurrentLength();
  if (Length != length)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": " + std::to_string(Length) +
                                                    " bytes given for a register of " + std::to_string(length));
  Store(pBuffer, length);
}

// Bytes appear in register order whatever the endianess: 01 AB (hex) gives "0x01ab".
gcstring CRegisterCore::ToString(bool, bool IgnoreCache) {
  CMapLock lock(*this);
  const uint8_t* bytes = Bytes(IgnoreCache);
  static constexpr char kDigits[] = "0123456789abcdef";
  gcstring text = "0x";
  for (size_t i = 0; i < bytes_.Size(); ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// When the result is false, port and address are left as they were.
bool CRegisterCore::FixedPlace(const CPortNode*& port, int64_t& address) const {
  if (addressParts_) return false;
  port = port_;
  address = address_;
  return true;
}

bool CRegisterCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::Address) {
    // Several Address elements add up: 0x1000 and 0x20 give 0x1020.
    address_ = static_cast<int64_t>(static_cast<uint64_t>(address_) + static_cast<uint64_t>(b.Int(this, e)));
  } else if (id == detail::EProp::pAddress) {
    CNodeImpl* node = b.Read(this, e);
    AddressPartsForLoad().nodes.push_back(node, map_.Arena());
  } else if (id == detail::EProp::pIndex) {
    Index index{b.Read(this, e), kOffsetIsLength, nullptr};
    if (const detail::CXmlAttribute* offset = e.FindAttribute("Offset")) {
      if (!detail::ParseInt64(offset->Value(), index.offset) || index.offset == kOffsetIsLength)
        b.Fail(this, e, "pIndex Offset is not an integer");
    } else if (const detail::CXmlAttribute* pOffset = e.FindAttribute("pOffset")) {
      index.offsetNode = b.TargetByName(this, e, detail::TrimSpace(pOffset->Value()));
      b.Link(this, index.offsetNode);
    }
    AddressPartsForLoad().indexes.push_back(index, map_.Arena());
  } else if (b.IntSource(this, id, e, detail::EProp::Length, detail::EProp::pLength, length_)) {
  } else if (id == detail::EProp::pPort) {
    CNodeImpl* target = b.Read(this, e);
    port_ = target->AsPortNode();
    if (!port_) b.Fail(this, e, "<pPort> must name a Port node");
  } else if (id == detail::EProp::AccessMode) {
    accessMode_ = b.AccessMode(this, e);
  } else if (id == detail::EProp::Sign) {
    sign_ = b.Sign(this, e);
  } else if (id == detail::EProp::Endianess) {
    endianess_ = b.Endianess(this, e);
  } else if (id == detail::EProp::IntSwissKnife) {
    CNodeImpl* node = b.Embedded(this, e);
    AddressPartsForLoad().nodes.push_back(node, map_.Arena());
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

void CRegisterCore::Finish(detail::CBuilder& b) {
  if (!port_) b.Fail(this, element_, "needs <pPort>");
  if (!length_.Present()) b.Fail(this, element_, "needs <Length> or <pLength>");
  // Only a constant length can be judged at load; one from a node is left to CurrentLength at each
  // access.
  if (!length_.Node() && (length_.Constant() <= 0 || length_.Constant() > kMaxRegisterLength))
    b.Fail(this, element_, "<Length> " + std::to_string(length_.Constant()) + " is out of range");
}

// ---- IntReg, MaskedIntReg, StructEntry ----

CIntRegCore::Field CIntRegCore::FieldOf(int64_t length) const {
  if (length > 8)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": an integer register holds at most 8 bytes");
  unsigned bits = static_cast<unsigned>(length) * 8;
  if (!masked_) return {0, bits};
  // Big-endian bit numbers count from the top, so they are mirrored into a shift. In 2 bytes,
  // big-endian LSB 11 and MSB 4 give shift 15 - 11 = 4 and width 8, the same field as
  // little-endian LSB 4 and MSB 11.
  int64_t low = endianess_ == BigEndian ? static_cast<int64_t>(bits) - 1 - lsb_ : lsb_;
  int64_t width = endianess_ == BigEndian ? lsb_ - msb_ + 1 : msb_ - lsb_ + 1;
  // A width below 1 means LSB and MSB are in the wrong order for this endianess; a negative low is
  // a big-endian LSB past the register's end.
  if (low < 0 || width < 1 || low + width > bits)
    GENICAM_THROW(GenICam::OutOfRangeException,
                  Describe() + ": bits " + std::to_string(lsb_) + ".." + std::to_string(msb_) + " do not fit");
  return {static_cast<unsigned>(low), static_cast<unsigned>(width)};
}

unsigned CIntRegCore::Width() { return FieldOf(CurrentLength()).width; }

// Clamping rather than casting matters: 65536 cast to 16 bits would become 0, a valid bit, while
// 32767 is refused by FieldOf.
int16_t CIntRegCore::BitNumber(int64_t written) {
  constexpr int64_t kLowest = std::numeric_limits<int16_t>::min(), kHighest = std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(std::clamp(written, kLowest, kHighest));
}

int64_t CIntRegCore::ReadInt(bool, bool ignoreCache) {
  CMapLock lock(*this);
  const uint8_t* bytes = Bytes(ignoreCache);
  Field f = FieldOf(static_cast<int64_t>(bytes_.Size()));
  uint64_t v = (Decode(bytes, bytes_.Size(), endianess_) >> f.shift) & LowMask(f.width);
  // Sign extension: a 12-bit 0xFFF has bit 11 set, so all higher bits are filled and the result is
  // -1. At width 64 there is nothing to fill.
  if (sign_ == Signed && f.width < 64 && (v >> (f.width - 1)) & 1) v |= ~LowMask(f.width);
  return static_cast<int64_t>(v);
}

int64_t CIntRegCore::IntMin() {
  // Taken before the sign test, so a field that does not fit raises for unsigned registers too.
  unsigned w = Width();
  if (sign_ != Signed) return 0;
  return w >= 64 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(uint64_t{1} << (w - 1));
}

int64_t CIntRegCore::IntMax() {
  unsigned w = Width();
  if (sign_ == Signed) return w >= 64 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(LowMask(w - 1));
  // From 63 bits up the int64_t maximum is the ceiling, as the interface can carry no more.
  return w >= 63 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(LowMask(w));
}

void CIntRegCore::WriteInt(int64_t value, bool) {
  CMapLock lock(*this);
  CheckWritable();
  int64_t length = CurrentLength();
  Field f = FieldOf(length);
  int64_t min = IntMin(), max = IntMax();
  if (value < min || value > max)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": " + std::to_string(value) + " outside [" +
                                                    std::to_string(min) + ", " + std::to_string(max) + "]");
  size_t n = static_cast<size_t>(length);
  uint64_t raw = 0;
  // A bit field keeps the other bits of its register: start from the current bytes when
  // they can be read.
  if (f.width < n * 8 && IsReadable(GetAccessMode())) {
    const uint8_t* current = Bytes(false);
    raw = Decode(current, bytes_.Size(), endianess_);
  }
  // With shift 4, width 4, current byte 0xAB and value 5, the mask is 0xF0 and the result 0x5B.
  // The mask also cuts off the sign bits of a negative value. If the register cannot be read, raw
  // starts at 0 and the other bits are written as zero.
  uint64_t mask = LowMask(f.width) << f.shift;
  raw = (raw & ~mask) | ((static_cast<uint64_t>(value) << f.shift) & mask);
  uint8_t encoded[8];  // FieldOf took at most 8 bytes
  Encode(raw, encoded, n, endianess_);
  Store(encoded, length);
}


bool CIntRegCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (masked_ && id == detail::EProp::LSB) {
    lsb_ = BitNumber(b.Int(this, e));
  } else if (masked_ && id == detail::EProp::MSB) {
    msb_ = BitNumber(b.Int(this, e));
  } else if (masked_ && id == detail::EProp::Bit) {
    lsb_ = msb_ = BitNumber(b.Int(this, e));
  } else {
    return CRegisterCore::Property(b, id, e);
  }
  return true;
}

void CIntRegCore::Finish(detail::CBuilder& b) {
  CRegisterCore::Finish(b);
  // -1 is the initial value, so a negative number means the element was not given, or was itself
  // negative.
  if (masked_ && (lsb_ < 0 || msb_ < 0)) b.Fail(this, element_, "needs <LSB> and <MSB>, or <Bit>");
  if (!length_.Node()) {
    // Tries the field once at load, turning the exception into a load failure that names this
    // element.
    try {
      FieldOf(length_.Constant());
    } catch (const GenICam::GenericException& e) {
      b.Fail(this, element_, e.GetDescription());
    }
  }
}

// ---- FloatReg ----

double CFloatRegCore::ReadFloat(bool, bool ignoreCache) {
  CMapLock lock(*this);
  const uint8_t* bytes = Bytes(ignoreCache);
  uint64_t bits = Decode(bytes, bytes_.Size(), endianess_);
  if (bytes_.Size() == 4) {
    float f;
    // Narrowed to 32 bits first, so that memcpy takes the right four bytes whatever the host's
    // byte order.
    uint32_t b32 = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b32, 4);
    return f;
  }
  if (bytes_.Size() == 8) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": a float register is 4 or 8 bytes long");
}

void CFloatRegCore::WriteFloat(double value, bool) {
  CMapLock lock(*this);
  CheckWritable();
  int64_t length = CurrentLength();
  uint64_t bits = 0;
  if (length == 4) {
    // Narrowing rounds: 0.1 written to a 4-byte register reads back as the nearest float, not as
    // the same double.
    float f = static_cast<float>(value);
    uint32_t b32;
    std::memcpy(&b32, &f, 4);
    bits = b32;
  } else if (length == 8) {
    std::memcpy(&bits, &value, 8);
  } else {
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": a float register is 4 or 8 bytes long");
  }
  uint8_t encoded[8];
  Encode(bits, encoded, static_cast<size_t>(length), endianess_);
  Store(encoded, length);
}

// With pLength the size is not known here without reading a node, so the wider double bounds are
// given.
double CFloatRegCore::FloatMin() { return length_.Node() || length_.Constant() == 8 ? -DBL_MAX : -FLT_MAX; }
double CFloatRegCore::FloatMax() { return length_.Node() || length_.Constant() == 8 ? DBL_MAX : FLT_MAX; }

void CFloatRegCore::Finish(detail::CBuilder& b) {
  CRegisterCore::Finish(b);
  if (!length_.Node() && length_.Constant() != 4 && length_.Constant() != 8)
    b.Fail(this, element_, "a float register is 4 or 8 bytes long");
}

// ---- StringReg ----

gcstring CStringRegNode::GetValue(bool, bool IgnoreCache) {
  CMapLock lock(*this);
  const uint8_t* bytes = Bytes(IgnoreCache);
  const void* end = std::memchr(bytes, 0, bytes_.Size());
  // Without a zero byte the text fills the whole register, so n is its full size.
  size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : bytes_.Size();
  return gcstring(reinterpret_cast<const char*>(bytes), n);
}

void CStringRegNode::SetValue(const gcstring& Value, bool) {
  CMapLock lock(*this);
  CheckWritable();
  int64_t length = CurrentLength();
  if (static_cast<int64_t>(Value.size()) > length)
    GENICAM_THROW(GenICam::OutOfRangeException, Describe() + ": a text of " + std::to_string(Value.size()) +
                                                    " bytes does not fit in " + std::to_string(length));
  // Zero padding overwrites the tail of a longer earlier text. A text of exactly the register's
  // length gets no terminator, which GetValue allows for.
  std::vector<uint8_t> text(static_cast<size_t>(length), 0);  // a write goes to the device: rare
  std::memcpy(text.data(), Value.data(), Value.size());
  Store(text.data(), length);
}

}  // namespace GenApi
