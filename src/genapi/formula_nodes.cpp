#include "genapi/formula_nodes.h"

#include <algorithm>
#include <cfloat>
#include <limits>

#include "genapi/builder.h"
#include "genapi/node_map.h"

namespace GenApi {

bool CFormulaCore::Property(detail::CBuilder& b, detail::EProp id, detail::CXmlElement e) {
  if (id == detail::EProp::pVariable) {
    std::string_view variable = detail::TrimSpace(e.Attribute("Name"));
    if (variable.empty()) b.Fail(this, e, "<pVariable> without a Name");
    variables_.push_back({variable, b.Read(this, e)}, map_.Arena());
  } else if (id == detail::EProp::Constant) {
    std::string_view constant = detail::TrimSpace(e.Attribute("Name"));
    if (constant.empty()) b.Fail(this, e, "<Constant> without a Name");
    constants_.push_back({constant, b.Float(this, e)}, map_.Arena());
  } else if (id == detail::EProp::Expression) {
    std::string_view expression = detail::TrimSpace(e.Attribute("Name"));
    if (expression.empty()) b.Fail(this, e, "<Expression> without a Name");
    expressions_.push_back({expression, detail::CBuilder::Text(e)}, map_.Arena());
  } else if (!converter_ && id == detail::EProp::Formula) {
    formulaElement_ = e;
  } else if (converter_ && id == detail::EProp::FormulaTo) {
    formulaToElement_ = e;
  } else if (converter_ && id == detail::EProp::FormulaFrom) {
    formulaFromElement_ = e;
  } else if (converter_ && id == detail::EProp::pValue) {
    value_ = b.Read(this, e);
    b.Writes(this, value_);
  } else {
    return CNodeImpl::Property(b, id, e);
  }
  return true;
}

void CFormulaCore::ParseInto(detail::CBuilder& b, detail::CXmlElement element, detail::CFormula& formula,
                             std::string_view input) {
  if (!element) b.Fail(this, element_, "needs a formula");
  std::string_view text = detail::CBuilder::Text(element);
  // Code depends on the text and on what each name stands for. Over variables alone (the
  // usual case) that is the input's name and the variables' names in order; formulas with
  // constants or expressions are parsed on their own.
  std::string key;
  if (constants_.empty() && expressions_.empty()) {
    key.reserve(text.size() + input.size() + 8 * variables_.size() + 2);
    key.append(text).push_back('\0');
    key.append(input);
    for (const Variable& variable : variables_) key.append(1, '\0').append(variable.name);
    auto known = b.formulas.find(key);
    if (known != b.formulas.end()) {
      formula.ShareCode(*known->second);
      return;
    }
  }
  auto resolve = [&](std::string_view name) {
    detail::FormulaSymbol symbol;
    if (!input.empty() && name == input) {
      symbol.kind = detail::FormulaSymbol::kVariable;
      symbol.variable = 0;
      return symbol;
    }
    for (size_t i = 0; i < variables_.size(); ++i)
      if (variables_[i].name == name) {
        symbol.kind = detail::FormulaSymbol::kVariable;
        symbol.variable = static_cast<int>(i + 1);
        return symbol;
      }
    for (const Constant& constant : constants_)
      if (constant.name == name) {
        symbol.kind = detail::FormulaSymbol::kConstant;
        symbol.constant = constant.value;
        return symbol;
      }
    for (const Expression& expression : expressions_)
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
  if (!key.empty()) b.formulas.emplace(std::move(key), &formula);
}

void CFormulaCore::Finish(detail::CBuilder& b) {
  if (converter_) {
    if (!value_) b.Fail(this, element_, "needs <pValue>");
    ParseInto(b, formulaToElement_, formulaTo_, "FROM");
    ParseInto(b, formulaFromElement_, formulaFrom_, "TO");
  } else {
    ParseInto(b, formulaElement_, formula_, {});
  }
  intValues_ = map_.NewArray<int64_t>(variables_.size() + 1);
  floatValues_ = map_.NewArray<double>(variables_.size() + 1);
}


int64_t CFormulaCore::EvaluateInt(const detail::CFormula& formula, int64_t input) {
  CRecursionGuard guard(*this);
  intValues_[0] = input;
  for (size_t i = 0; i < variables_.size(); ++i) intValues_[i + 1] = variables_[i].node->ReadInt(false, false);
  return formula.EvaluateInt({intValues_, variables_.size() + 1});
}

double CFormulaCore::EvaluateFloat(const detail::CFormula& formula, double input) {
  CRecursionGuard guard(*this);
  floatValues_[0] = input;
  for (size_t i = 0; i < variables_.size(); ++i) floatValues_[i + 1] = variables_[i].node->ReadFloat(false, false);
  return formula.EvaluateFloat({floatValues_, variables_.size() + 1});
}

// ---- SwissKnife / IntSwissKnife ----

double CSwissKnifeCore::ReadFloat(bool, bool ignoreCache) {
  return Cached<double>(ignoreCache, [&] { return EvaluateFloat(formula_, 0); });
}
void CSwissKnifeCore::WriteFloat(double, bool) {
  CheckWritable();
  Refuse("is computed and cannot be written");
}
double CSwissKnifeCore::FloatMin() { return -DBL_MAX; }
double CSwissKnifeCore::FloatMax() { return DBL_MAX; }

int64_t CIntSwissKnifeCore::ReadInt(bool, bool ignoreCache) {
  return Cached<int64_t>(ignoreCache, [&] { return EvaluateInt(formula_, 0); });
}

// ---- Converter / IntConverter ----

double CConverterCore::ReadFloat(bool, bool ignoreCache) {
  return Cached<double>(ignoreCache,
                        [&] { return EvaluateFloat(formulaFrom_, value_->ReadFloat(false, ignoreCache)); });
}

void CConverterCore::WriteFloat(double value, bool verify) {
  CheckWritable();
  CRecursionGuard guard(*this);
  value_->WriteFloat(EvaluateFloat(formulaTo_, value), verify);
  InvalidateAfterWrite(false);
}

namespace {
// The converted limits of the pValue node; a formula that cannot take a limit leaves the
// range open on that side.
template <typename T, typename Convert>
std::pair<T, T> ConvertedRange(T rawMin, T rawMax, Convert convert, T lowest, T highest) {
  T a = lowest, b = highest;
  bool haveA = false, haveB = false;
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
  if (!haveA || !haveB) return {lowest, highest};
  return {std::min(a, b), std::max(a, b)};
}
}  // namespace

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
  return Cached<int64_t>(ignoreCache,
                         [&] { return EvaluateInt(formulaFrom_, value_->ReadInt(false, ignoreCache)); });
}

void CIntConverterCore::WriteInt(int64_t value, bool verify) {
  CheckWritable();
  CRecursionGuard guard(*this);
  value_->WriteInt(EvaluateInt(formulaTo_, value), verify);
  InvalidateAfterWrite(false);
}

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
