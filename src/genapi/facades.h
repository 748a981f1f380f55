// Engine internals: the typed interfaces (IInteger, IFloat) laid over a node's numeric view,
// so that every integer-like and float-like node kind shares one implementation of them.
#pragma once

#include <cmath>

#include "genapi/node_base.h"
#include "genapi/number_text.h"

namespace GenApi {

// Base must supply the numeric view: ReadInt, WriteInt, IntMin, IntMax and IntInc, plus Describe,
// UnitText and Representation. Calls go through this-> because Base is a template parameter, so
// its members are looked up only on instantiation.
template <class Base>
class TIntegerFacade : public Base, public virtual IInteger {
 public:
  using Base::Base;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void SetValue(int64_t Value, bool Verify = true) override { this->WriteInt(Value, Verify); }
  int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override { return this->ReadInt(Verify, IgnoreCache); }
  int64_t GetMin() override { return this->IntMin(); }
  int64_t GetMax() override { return this->IntMax(); }
  // Holds for every integer node, so callers can go straight to GetInc for the step.
  EIncMode GetIncMode() override { return fixedIncrement; }
  int64_t GetInc() override { return this->IntInc(); }
  ERepresentation GetRepresentation() override { return this->Representation(); }
  gcstring GetUnit() const override { return this->UnitText(); }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override {
    return detail::FormatInt(this->ReadInt(Verify, IgnoreCache));
  }
  void FromString(const gcstring& ValueStr, bool Verify = true) override {
    int64_t value = 0;
    // Parsing finishes before WriteInt is called, so text that is not an integer throws without
    // starting a write.
    if (!detail::ParseInt64(ValueStr, value))
      GENICAM_THROW(GenICam::InvalidArgumentException, this->Describe() + ": '" + ValueStr + "' is not an integer");
    this->WriteInt(value, Verify);
  }
};

// Float counterpart that also overrides the integer view on top of the float one. Base must
// therefore not implement ReadFloat, WriteFloat, FloatMin or FloatMax through ReadInt, WriteInt,
// IntMin or IntMax, or the virtual calls would recurse without end.
template <class Base>
class TFloatFacade : public Base, public virtual IFloat {
 public:
  using Base::Base;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
  void* GetInterface(EInterfaceType type) override { return InterfaceOf(this, type); }
  void SetValue(double Value, bool Verify = true) override { this->WriteFloat(Value, Verify); }
  double GetValue(bool Verify = false, bool IgnoreCache = false) override { return this->ReadFloat(Verify, IgnoreCache); }
  double GetMin() override { return this->FloatMin(); }
  double GetMax() override { return this->FloatMax(); }
  bool HasInc() override { return false; }
  // Asks the virtual HasInc, so a subclass that overrides it to return true reports fixedIncrement
  // here. It must then override GetInc too, which otherwise throws.
  EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
  double GetInc() override {
    GENICAM_THROW(GenICam::LogicalErrorException, this->Describe() + " has no increment");
  }
  ERepresentation GetRepresentation() override { return this->Representation(); }
  gcstring GetUnit() const override { return this->UnitText(); }
  EDisplayNotation GetDisplayNotation() const override { return fnAutomatic; }
  // The numeric view of a float for integer users (formulas, pIsAvailable): truncated.
  int64_t ReadInt(bool verify, bool ignoreCache) override {
    return detail::SaturatingToInt64(this->ReadFloat(verify, ignoreCache));
  }
  // Doubles hold integers exactly only up to 2^53 in magnitude; 9007199254740993 is written as
  // 9007199254740992.
  void WriteInt(int64_t value, bool verify) override { this->WriteFloat(static_cast<double>(value), verify); }
  // Limits are converted the same way as the value in ReadInt: a float range of 0.5 to 9.9 shows
  // as 0 to 9.
  int64_t IntMin() override { return detail::SaturatingToInt64(this->FloatMin()); }
  int64_t IntMax() override { return detail::SaturatingToInt64(this->FloatMax()); }
  // ToString does not consult this; its digits come from FormatShortest.
  int64_t GetDisplayPrecision() const override { return 6; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override {
    return detail::FormatShortest(this->ReadFloat(Verify, IgnoreCache));
  }
  void FromString(const gcstring& ValueStr, bool Verify = true) override {
    double value = 0;
    if (!detail::ParseDouble(ValueStr, value))
      GENICAM_THROW(GenICam::InvalidArgumentException, this->Describe() + ": '" + ValueStr + "' is not a number");
    this->WriteFloat(value, Verify);
  }
};

}  // namespace GenApi
