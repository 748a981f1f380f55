/*
 * Builds formula nodes from their XML elements and computes their values on reads, writes and
 * limit queries. While a description loads, Property collects the named inputs and Finish then
 * compiles the formula texts, because a name can only be resolved once the inputs are known. At
 * run time Evaluate lays the input values out in the order the compiled code expects and runs it
 * in integers or doubles. Converters add a second formula: reads take the pValue node's value
 * through formulaFrom_, and writes take the new value through formula_ before passing it on.
 */
#include "genapi/formula_nodes.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <type_traits>
#include <vector>

#include "genapi/builder.h"
#include "genapi/node_map.h"

namespace GenApi {

namespace {
// Formulas with at most this many variables pass their values on the machine stack.
constexpr size_t kValuesOnStack = 16;
}  // namespace

// Created on first use, so named_ stays null for a node with variables alone. ParseInto takes that
// null as leave to share compiled code, so call this only when about to add an entry.
CFormulaCore::CNamedTexts& CFormulaCore::NamedForLoad() {
  if (!named_) named_ = new (map_.Arena()->Allocate(sizeof(CNamedTexts), alignof(CNamedTexts))) CNamedTexts();
  return *named_;
}

bool CFormulaCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pVariable) {
    std::string_view variable = detail::TrimSpace(e.Attribute("Name"));
    if (variable.empty()) b.Fail(this, e, "<pVariable> without a Name");
    // The position in this list becomes the variable's index in the compiled code, so entries must
    // not be reordered after parsing.
    variables_.push_back({variable, b.Read(this, e)}, map_.Arena());
  } else if (id == detail::EProp::Constant) {
    std::string_view constant = detail::TrimSpace(e.Attribute("Name"));
    if (constant.empty()) b.Fail(this, e, "<Constant> without a Name");
    double value = b.Float(this, e);
    NamedForLoad().constants.push_back({constant, value}, map_.Arena());
  } else if (id == detail::EProp::Expression) {
    std::string_view expression = detail::TrimSpace(e.Attribute("Name"));
    if (expression.empty()) b.Fail(this, e, "<Expression> without a Name");
    NamedForLoad().expressions.push_back({expression, detail::CBuilder::Text(e)}, map_.Arena());
  } else if (id == detail::EProp::Formula) {
    // Parsed in Finish (found again there), once every variable is known.
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

// Compiles one formula, or reuses the code of an equal one already parsed in this load. A parse
// failure is recorded as the node's fault and does not reach the caller.
void CFormulaCore::ParseInto(detail::CBuilder& b, detail::EProp id, detail::CFormula& formula,
                             std::string_view input) {
  detail::CXmlElement element = LastProperty(id);
  if (!element) b.Fail(this, element_, "needs a formula");
  std::string_view text = detail::CBuilder::Text(element);
  // Code depends on the text and on what each name stands for. Over variables alone (the
  // usual case) that is the input's name and the variables' names in order; formulas with
  // constants or expressions are parsed on their own.
  const bool shared = !named_;
  // The key for text "A+B", no input and variables A and B is "A+B", NUL, NUL, "A", NUL, "B". XML
  // text cannot contain NUL, so different name lists cannot run together into one key. The order
  // of the names counts because the code refers to variables by index.
  if (shared) {
    std::string& key = b.formulaKey;
    key.clear();
    key.append(text).push_back('\0');
    key.append(input);
    for (const Variable& variable : variables_) key.append(1, '\0').append(variable.name);
    auto known = b.formulas.find(std::string_view(key));
    if (known != b.formulas.end()) {
      formula.ShareCode(*known->second);
      return;
    }
  }
  auto resolve = [&](std::string_view name) {
    detail::FormulaSymbol symbol;
    // The first match wins: input, variables, constants, then expressions. A variable named like
    // the input is therefore hidden by it.
    if (!input.empty() && name == input) {
      symbol.kind = detail::FormulaSymbol::kVariable;
      symbol.variable = 0;
      return symbol;
    }
    for (size_t i = 0; i < variables_.size(); ++i)
      if (variables_[i].name == name) {
        symbol.kind = detail::FormulaSymbol::kVariable;
        // Index 0 belongs to the input even when the formula has none, so the first variable is 1,
        // matching the layout Evaluate fills.
        symbol.variable = static_cast<int>(i + 1);
        return symbol;
      }
    if (!named_) return symbol;
    for (const Constant& constant : named_->constants)
      if (constant.name == name) {
        symbol.kind = detail::FormulaSymbol::kConstant;
        symbol.constant = constant.value;
        return symbol;
      }
    for (const Expression& expression : named_->expressions)
      if (expression.name == name) {
        symbol.kind = detail::FormulaSymbol::kExpression;
        symbol.text = expression.text;
        return symbol;
      }
    return symbol;
  };
  try {
    formula.Parse(text, resolve);
  } catch (const GenICam::GenericException& e) {
    // One bad formula must not keep the camera from connecting: the node is not available
    // and names the formula when used.
    SetFault(e.GetDescription());
    return;
  }
  // Filed only after a successful parse, so a bad text is parsed again for each node and every
  // such node gets its own fault. The table keeps the formula's address, so the node must not move
  // while the table is in use.
  if (shared) b.formulas.emplace(b.formulaKey, &formula);
}

void CFormulaCore::Finish(detail::CBuilder& b) { ParseInto(b, detail::EProp::Formula, formula_, {}); }

bool CConverterBase::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::FormulaTo || id == detail::EProp::FormulaFrom) return true;  // parsed in Finish
  if (id == detail::EProp::pValue) {
    value_ = b.Read(this, e);
    return true;
  }
  // Passed to CNodeImpl directly, because CFormulaCore would accept the element without a word.
  if (id == detail::EProp::Formula) return CNodeImpl::Property(b, id, e);  // not a converter's
  return CFormulaCore::Property(b, id, e);
}

void CConverterBase::Finish(detail::CBuilder& b) {
  // Reads, writes, limits and the access mode use value_ without a null test, so its absence has
  // to be caught here.
  if (!value_) b.Fail(this, element_, "needs <pValue>");
  ParseInto(b, detail::EProp::FormulaTo, formula_, "FROM");
  ParseInto(b, detail::EProp::FormulaFrom, formulaFrom_, "TO");
}

// The values handed to a formula: the converter's input, then one per variable.
template <typename T>
T CFormulaCore::Evaluate(const detail::CFormula& formula, T input) {
  // Reading a variable may lead back to this node. Guards on one node nest: WriteFloat already
  // holds one when it gets here.
  CRecursionGuard guard(*this);
  T small[kValuesOnStack + 1];
  std::vector<T> large;
  T* values = small;
  size_t count = variables_.size() + 1;
  // Sixteen variables and the input fill the 17 places of the local array; a seventeenth variable
  // moves the values to the heap.
  if (count > std::size(small)) {
    large.resize(count);
    values = large.data();
  }
  values[0] = input;
  // Inputs are read with ignoreCache false, whatever the outer read asked for; only a converter's
  // pValue read receives that flag.
  for (size_t i = 0; i < variables_.size(); ++i) {
    if constexpr (std::is_same_v<T, double>) {
      values[i + 1] = variables_[i].node->ReadFloat(false, false);
    } else {
      values[i + 1] = variables_[i].node->ReadInt(false, false);
    }
  }
  // T selects the arithmetic: A/B with 7 and 2 gives 3 in integers and 3.5 in doubles.
  if constexpr (std::is_same_v<T, double>) {
    return formula.EvaluateFloat({values, count});
  } else {
    return formula.EvaluateInt({values, count});
  }
}

int64_t CFormulaCore::EvaluateInt(const detail::CFormula& formula, int64_t input) { return Evaluate(formula, input); }
double CFormulaCore::EvaluateFloat(const detail::CFormula& formula, double input) { return Evaluate(formula, input); }

// ---- SwissKnife / IntSwissKnife ----

double CSwissKnifeCore::ReadFloat(bool, bool ignoreCache) {
  // The 0 only fills the input slot, which no name in this formula resolves to.
  return Cached(cachedFloat_, ignoreCache, [&] { return EvaluateFloat(formula_, 0); });
}
void CSwissKnifeCore::WriteFloat(double, bool) {
  CheckWritable();
  Refuse("is computed and cannot be written");
}
// DBL_MIN would be wrong here: it is the smallest positive normal double, not the lowest value.
double CSwissKnifeCore::FloatMin() { return -DBL_MAX; }
double CSwissKnifeCore::FloatMax() { return DBL_MAX; }

int64_t CIntSwissKnifeCore::ReadInt(bool, bool ignoreCache) {
  return Cached(cachedInt_, ignoreCache, [&] { return EvaluateInt(formula_, 0); });
}

// ---- Converter / IntConverter ----

double CConverterCore::ReadFloat(bool, bool ignoreCache) {
  // ignoreCache is handed on, so a forced read also asks the pValue node for a fresh value.
  return Cached(cachedFloat_, ignoreCache,
                        [&] { return EvaluateFloat(formulaFrom_, value_->ReadFloat(false, ignoreCache)); });
}

void CConverterCore::WriteFloat(double value, bool verify) {
  CheckWritable();
  CRecursionGuard guard(*this);
  // With FormulaTo "FROM*10", writing 2.5 sends 25 to the pValue node. The verify flag goes along,
  // so that node checks the converted value.
  value_->WriteFloat(EvaluateFloat(formula_, value), verify);
  // Reached only when both the conversion and the write succeeded, as either may throw.
  InvalidateAfterWrite(false);
}

namespace {
// The converted limits of the pValue node; a formula that cannot take a limit leaves the
// range open on that side.
template <typename T, typename Convert>
std::pair<T, T> ConvertedRange(T rawMin, T rawMax, Convert convert, T lowest, T highest) {
  T a = lowest, b = highest;
  bool haveA = false, haveB = false;
  // Only the conversions are guarded. The raw limits are read by the caller beforehand, so a
  // failure there still propagates.
  try {
    a = convert(rawMin);
    haveA = true;
  } catch (const GenICam::GenericException&) {
  }
  try {
    b = convert(rawMax);
    haveB = true;
  } catch (const GenICam::GenericException&) {
  }
  // A falling formula swaps the ends, so one converted limit does not tell which side it bounds; a
  // single failure therefore opens both.
  if (!haveA || !haveB) return {lowest, highest};
  // Raw limits 1 and 10 through "100/TO" give 100 and 10, returned as 10 to 100. Only the end
  // points are converted, which presumes a formula that rises or falls throughout.
  return {std::min(a, b), std::max(a, b)};
}
}  // namespace

// Both raw limits are needed even for one end, since the minimum may come from the raw maximum.
double CConverterCore::FloatMin() {
  CRecursionGuard guard(*this);
  return ConvertedRange<double>(
             value_->FloatMin(), value_->FloatMax(), [&](double raw) { return EvaluateFloat(formulaFrom_, raw); },
             -DBL_MAX, DBL_MAX)
      .first;
}
double CConverterCore::FloatMax() {
  CRecursionGuard guard(*this);
  return ConvertedRange<double>(
             value_->FloatMin(), value_->FloatMax(), [&](double raw) { return EvaluateFloat(formulaFrom_, raw); },
             -DBL_MAX, DBL_MAX)
      .second;
}

int64_t CIntConverterCore::ReadInt(bool, bool ignoreCache) {
  return Cached(cachedInt_, ignoreCache,
                         [&] { return EvaluateInt(formulaFrom_, value_->ReadInt(false, ignoreCache)); });
}

// Stays in integers throughout: with FormulaTo "FROM/4", writing 10 sends 2.
void CIntConverterCore::WriteInt(int64_t value, bool verify) {
  CheckWritable();
  CRecursionGuard guard(*this);
  value_->WriteInt(EvaluateInt(formula_, value), verify);
  InvalidateAfterWrite(false);
}

// Falls back to the lowest 64-bit integer when either raw limit cannot be converted.
int64_t CIntConverterCore::IntMin() {
  CRecursionGuard guard(*this);
  return ConvertedRange<int64_t>(
             value_->IntMin(), value_->IntMax(), [&](int64_t raw) { return EvaluateInt(formulaFrom_, raw); },
             std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())
      .first;
}
int64_t CIntConverterCore::IntMax() {
  CRecursionGuard guard(*this);
  return ConvertedRange<int64_t>(
             value_->IntMin(), value_->IntMax(), [&](int64_t raw) { return EvaluateInt(formulaFrom_, raw); },
             std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())
      .second;
}

}  // namespace GenApi
