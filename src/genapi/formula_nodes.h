// Engine internals: SwissKnife and IntSwissKnife (read-only values computed by a formula
// over pVariable nodes) and Converter and IntConverter (a value shown through FormulaFrom
// and written back through FormulaTo to their pValue node).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "genapi/facades.h"
#include "genapi/formula.h"
#include "genapi/node_base.h"

namespace GenApi {

// SwissKnife and IntSwissKnife: a Formula over the named inputs; the base of the converters.
class CFormulaCore : public CNodeImpl {
 public:
  using CNodeImpl::CNodeImpl;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  // Evaluates a formula; `input` is FROM (FormulaTo) or TO (FormulaFrom).
  int64_t EvaluateInt(const detail::CFormula& formula, int64_t input);
  double EvaluateFloat(const detail::CFormula& formula, double input);
  // Parses the last element `id` of the node (its text) into `formula`, over the named inputs
  // and `input` (a name of the converter's value, or none).
  void ParseInto(detail::CBuilder& b, detail::EProp id, detail::CFormula& formula, std::string_view input);

  // The cached value: the float kinds cache doubles, the integer kinds integers.
  union {
    int64_t cachedInt_ = 0;
    double cachedFloat_;
  };
  detail::CFormula formula_;  // SwissKnife: Formula; Converter: FormulaTo (value -> pValue)

 private:
  template <typename T>
  T Evaluate(const detail::CFormula& formula, T input);
  // Named inputs of the formulas; the lists live in the node map's arena.
  struct Variable {
    std::string_view name;
    CNodeImpl* node;
  };
  struct Constant {
    std::string_view name;
    double value;
  };
  struct Expression {
    std::string_view name;
    std::string_view text;
  };
  // Constants and expressions, which few formulas have (null when none).
  struct CNamedTexts {
    CArenaList<Constant> constants;
    CArenaList<Expression> expressions;
  };
  CNamedTexts& NamedForLoad();
  CArenaList<Variable> variables_;
  CNamedTexts* named_ = nullptr;
};

// Converter and IntConverter: FormulaFrom shows the pValue node's value, FormulaTo writes a
// value back to it.
class CConverterBase : public CFormulaCore {
 public:
  using CFormulaCore::CFormulaCore;
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return value_->GetAccessMode(); }
  void WrittenNodes(node_vector& nodes) const override { WrittenByElements(nodes, detail::EProp::pValue); }

  detail::CFormula formulaFrom_;  // pValue -> value
  CNodeImpl* value_ = nullptr;    // pValue
};

class CSwissKnifeCore : public CFormulaCore {
 public:
  using CFormulaCore::CFormulaCore;
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;  // refused: read-only
  double FloatMin() override;
  double FloatMax() override;
};
using CSwissKnifeNode = TFloatFacade<CSwissKnifeCore>;

class CIntSwissKnifeCore : public CFormulaCore {
 public:
  using CFormulaCore::CFormulaCore;
  int64_t ReadInt(bool verify, bool ignoreCache) override;
};
using CIntSwissKnifeNode = TIntegerFacade<CIntSwissKnifeCore>;

class CConverterCore : public CConverterBase {
 public:
  using CConverterBase::CConverterBase;
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;
  double FloatMin() override;
  double FloatMax() override;
};
using CConverterNode = TFloatFacade<CConverterCore>;

class CIntConverterCore : public CConverterBase {
 public:
  using CConverterBase::CConverterBase;
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  int64_t IntMin() override;
  int64_t IntMax() override;
};
using CIntConverterNode = TIntegerFacade<CIntConverterCore>;

// Sizes kept in check: descriptions hold thousands of formulas, and every byte of a node is
// written at load and read again by the link pass.
static_assert(sizeof(CSwissKnifeNode) <= 160 && sizeof(CIntSwissKnifeNode) <= 160);
static_assert(sizeof(CConverterNode) <= 184 && sizeof(CIntConverterNode) <= 184);

}  // namespace GenApi
