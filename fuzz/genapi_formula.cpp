// Arbitrary text as a GenICam formula: it parses or raises, and a parsed formula evaluates
// in integers and in doubles or raises; never a crash or a hang.
#include <cstdint>
#include <string>
#include <string_view>

#include "genapi/formula.h"
#include "genapi/gcbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using GenApi::detail::FormulaSymbol;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto resolve = [](std::string_view name) {
    FormulaSymbol s;
    if (name == "A" || name == "B" || name == "FROM" || name == "TO") {
      s.kind = FormulaSymbol::kVariable;
      s.variable = name == "A" ? 0 : 1;
    } else if (name == "K") {
      s.kind = FormulaSymbol::kConstant;
      s.constant = 0.5;
    } else if (name == "X") {
      s.kind = FormulaSymbol::kExpression;
      s.text = "A * X2 + 1";
    } else if (name == "X2") {
      s.kind = FormulaSymbol::kExpression;
      s.text = "(B - A) ? X : 3";  // mutually recursive: must stop at the nesting bound
    }
    return s;
  };
  GenApi::detail::CFormula formula;
  try {
    formula.Parse(text, resolve);
  } catch (const GenICam::GenericException&) {
    return 0;
  }
  const int64_t ints[] = {7, -3};
  const double doubles[] = {7.5, -3.25};
  try {
    formula.EvaluateInt(ints);
  } catch (const GenICam::GenericException&) {
  }
  try {
    formula.EvaluateFloat(doubles);
  } catch (const GenICam::GenericException&) {
  }
  return 0;
}
