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

class CFormulaCore : public CNodeImpl {
 public:
  CFormulaCore(CNodeMap& map, detail::CXmlElement element, bool converter)
      : CNodeImpl(map, element), converter_(converter) {}
  bool Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) override;
  void Finish(detail::CBuilder& b) override;

 protected:
  EAccessMode OwnAccessMode() const override { return converter_ ? value_->GetAccessMode() : RO; }
  void WrittenNodes(node_vector& nodes) const override {
    WrittenByElements(nodes, converter_ ? detail::EProp::pValue : detail::EProp::Other);
  }
  // Evaluates a formula; `input` is FROM (FormulaTo) or TO (FormulaFrom).
  int64_t EvaluateInt(const detail::CFormula& formula, int64_t input);
  double EvaluateFloat(const detail::CFormula& formula, double input);

  // The cached value: the float kinds cache doubles, the integer kinds integers.
  union {
    int64_t cachedInt_ = 0;
    double cachedFloat_;
  };
  bool converter_;
  detail::CFormula formula_;      // SwissKnife: Formula; Converter: FormulaTo (value -> pValue)
  detail::CFormula formulaFrom_;  // Converter: pValue -> value
  CNodeImpl* value_ = nullptr;    // Converter's pValue

 private:
  void ParseInto(detail::CBuilder& b, detail::EProp element, detail::CFormula& formula, std::string_view input);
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

class CSwissKnifeCore : public CFormulaCore {
 public:
  CSwissKnifeCore(CNodeMap& map, detail::CXmlElement element) : CFormulaCore(map, element, false) {}
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;  // refused: read-only
  double FloatMin() override;
  double FloatMax() override;
};
using CSwissKnifeNode = TFloatFacade<CSwissKnifeCore>;

class CIntSwissKnifeCore : public CFormulaCore {
 public:
  CIntSwissKnifeCore(CNodeMap& map, detail::CXmlElement element) : CFormulaCore(map, element, false) {}
  int64_t ReadInt(bool verify, bool ignoreCache) override;
};
using CIntSwissKnifeNode = TIntegerFacade<CIntSwissKnifeCore>;

class CConverterCore : public CFormulaCore {
 public:
  CConverterCore(CNodeMap& map, detail::CXmlElement element) : CFormulaCore(map, element, true) {}
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteFloat(double value, bool verify) override;
  double FloatMin() override;
  double FloatMax() override;
};
using CConverterNode = TFloatFacade<CConverterCore>;

class CIntConverterCore : public CFormulaCore {
 public:
  CIntConverterCore(CNodeMap& map, detail::CXmlElement element) : CFormulaCore(map, element, true) {}
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  int64_t IntMin() override;
  int64_t IntMax() override;
};
using CIntConverterNode = TIntegerFacade<CIntConverterCore>;

// Sizes kept in check: descriptions hold thousands of formulas, and every byte of a node is
// written at load and read again by the link pass.
static_assert(sizeof(CSwissKnifeNode) <= 192 && sizeof(CIntSwissKnifeNode) <= 192);
static_assert(sizeof(CConverterNode) <= 192 && sizeof(CIntConverterNode) <= 192);

}  // namespace GenApi
