// The GenICam formula language of SwissKnife, IntSwissKnife, Converter and IntConverter:
// parsed once when a description loads, evaluated on every uncached read.
//
// Operators, lowest precedence first: ?:  ||  &&  |  ^  &  = <>  < > <= >=  << >>  + -
// * / %  **  and the unary - + ~ !. Literals are decimal, hexadecimal (0x...) or floating
// point; names are variables, the constants PI and E, or the functions ABS SQRT TRUNC FLOOR
// CEIL ROUND SGN NEG SIN COS TAN ASIN ACOS ATAN EXP LN LG.
// A formula evaluates either in 64-bit integers (wrapping, integer division) or in doubles;
// division or remainder by zero raises a GenICam::RuntimeException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi::detail {

// What a name in a formula stands for.
struct FormulaSymbol {
  enum Kind { kUnknown, kVariable, kConstant, kExpression } kind = kUnknown;
  int variable = 0;           // kVariable: index into the values passed to Evaluate
  double constant = 0;        // kConstant
  std::string_view text;      // kExpression: the sub-formula, parsed in place of the name
};

class CFormula {
 public:
  using Resolver = std::function<FormulaSymbol(std::string_view name)>;

  // Raises GenICam::InvalidArgumentException with the position and reason when the text
  // does not parse or names an unknown symbol.
  void Parse(std::string_view text, const Resolver& resolve);

  int64_t EvaluateInt(std::span<const int64_t> variables) const;
  double EvaluateFloat(std::span<const double> variables) const;

  bool Empty() const { return !code_; }
  // Takes the parsed code of another formula: equal texts over equal names compile to the
  // same code, and the code never changes once parsed.
  void ShareCode(const CFormula& other) { code_ = other.code_; }

  enum class Op : uint8_t {
    kLiteral, kVariable, kNeg, kPlus, kBitNot, kNot,
    kAdd, kSub, kMul, kDiv, kMod, kPow, kShl, kShr, kBitAnd, kBitOr, kBitXor,
    kEq, kNe, kLt, kGt, kLe, kGe, kAnd, kOr,
    kAbs, kSqrt, kTrunc, kFloor, kCeil, kRound, kSgn, kNegFn, kSin, kCos, kTan, kAsin, kAcos,
    kAtan, kExp, kLn, kLg,
    kRound2, kJump, kJumpIfZero, kAndJump, kOrJump, kToBool,
  };

 private:
  // Post-order code, emitted while parsing (no tree is built): operands are pushed on a
  // value stack, operators replace them; ?:, && and || jump over the operand they skip.
  struct Instr {
    Op op;
    int64_t arg;   // kLiteral: the integer value; kVariable: index; jumps: target
    double value;  // kLiteral: the floating-point value
  };
  struct Code {
    std::vector<Instr> instrs;
    size_t maxStack = 0;  // the deepest the value stack gets
  };
  class Parser;
  template <typename T>
  T Run(std::span<const T> variables) const;

  std::shared_ptr<const Code> code_;
};

}  // namespace GenApi::detail
