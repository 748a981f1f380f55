#include "genapi/formula.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <limits>
#include <numbers>

#include "genapi/gcbase.h"
#include "genapi/number_text.h"

namespace GenApi::detail {

namespace {

// Nesting bound: keeps parsing and evaluation recursion far from the stack's end whatever
// the text, and stops expressions that refer to themselves.
constexpr int kMaxDepth = 200;
// Bounds on the built tree: evaluation recurses once per level, and expressions that use
// other expressions twice could otherwise grow exponentially.
constexpr int32_t kMaxTreeDepth = 1000;
constexpr size_t kMaxNodes = 100000;

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

class CFormula::Parser {
 public:
  Parser(CFormula& formula, const Resolver& resolve) : f_(formula), resolve_(resolve) {}

  int32_t ParseText(std::string_view text) {
    std::string_view savedText = text_;
    size_t savedPos = pos_;
    text_ = text;
    pos_ = 0;
    int32_t root = Conditional();
    SkipSpace();
    if (pos_ != text_.size()) Fail("unexpected '" + std::string(1, text_[pos_]) + "'");
    text_ = savedText;
    pos_ = savedPos;
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) {
    GENICAM_THROW(GenICam::InvalidArgumentException,
                  "formula '" + std::string(text_) + "': " + why + " at position " + std::to_string(pos_));
  }

  struct DepthGuard {
    explicit DepthGuard(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) p_.Fail("nesting too deep");
    }
    ~DepthGuard() { --p_.depth_; }
    Parser& p_;
  };

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\f' || text_[pos_] == '\v'))
      ++pos_;
  }
  bool Accept(std::string_view token) {
    SkipSpace();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  // Accepts `token` unless it is the start of a longer operator (e.g. "<" of "<=").
  bool AcceptOnly(std::string_view token, std::string_view notFollowedBy) {
    SkipSpace();
    if (text_.substr(pos_, token.size()) != token) return false;
    size_t next = pos_ + token.size();
    if (next < text_.size() && notFollowedBy.find(text_[next]) != std::string_view::npos) return false;
    pos_ = next;
    return true;
  }

  int32_t Add(Op op, int32_t a = -1, int32_t b = -1, int32_t c = -1) {
    if (f_.nodes_.size() >= kMaxNodes) Fail("formula too large");
    Node n{op, a, b, c};
    for (int32_t child : {a, b, c})
      if (child >= 0) n.depth = std::max(n.depth, f_.nodes_[static_cast<size_t>(child)].depth + 1);
    if (n.depth > kMaxTreeDepth) Fail("formula too deeply nested");
    f_.nodes_.push_back(n);
    return static_cast<int32_t>(f_.nodes_.size() - 1);
  }

  int32_t Conditional() {
    DepthGuard guard(*this);
    int32_t cond = Binary(1);
    if (!Accept("?")) return cond;
    int32_t whenTrue = Conditional();
    if (!Accept(":")) Fail("':' expected");
    int32_t whenFalse = Conditional();
    return Add(Op::kCond, cond, whenTrue, whenFalse);
  }

  // The binary operator at the current position (two-character tokens first) and its
  // precedence level: 1 binds loosest.
  bool PeekBinary(Op& op, size_t& length, int& level) {
    struct Entry {
      std::string_view token;
      Op op;
      int level;
    };
    static constexpr Entry kBinary[] = {
        {"||", Op::kOr, 1},   {"&&", Op::kAnd, 2},  {"<>", Op::kNe, 6},     {"!=", Op::kNe, 6},
        {"==", Op::kEq, 6},   {"<=", Op::kLe, 7},   {">=", Op::kGe, 7},     {"<<", Op::kShl, 8},
        {">>", Op::kShr, 8},  {"|", Op::kBitOr, 3}, {"^", Op::kBitXor, 4},  {"&", Op::kBitAnd, 5},
        {"=", Op::kEq, 6},    {"<", Op::kLt, 7},    {">", Op::kGt, 7},      {"+", Op::kAdd, 9},
        {"-", Op::kSub, 9},   {"*", Op::kMul, 10},  {"/", Op::kDiv, 10},    {"%", Op::kMod, 10},
    };
    SkipSpace();
    std::string_view rest = text_.substr(pos_);
    if (rest.empty() || rest.starts_with("**")) return false;  // power is taken right after its base
    for (const Entry& e : kBinary) {
      if (e.token[0] != rest[0] || !rest.starts_with(e.token)) continue;
      op = e.op;
      length = e.token.size();
      level = e.level;
      return true;
    }
    return false;
  }

  // Precedence climbing: left-associative binary operators of level `minLevel` and above.
  int32_t Binary(int minLevel) {
    int32_t left = Unary();
    Op op;
    size_t length;
    int level;
    while (PeekBinary(op, length, level) && level >= minLevel) {
      pos_ += length;
      int32_t right = Binary(level + 1);
      left = Add(op, left, right);
    }
    return left;
  }
  int32_t Unary() {
    DepthGuard guard(*this);
    if (Accept("-")) return Add(Op::kNeg, Unary());
    if (Accept("+")) return Add(Op::kPlus, Unary());
    if (Accept("~")) return Add(Op::kBitNot, Unary());
    if (AcceptOnly("!", "=")) return Add(Op::kNot, Unary());
    return Power();
  }
  // Binds tighter than unary minus on its left (-2**2 is -4) and is right-associative.
  int32_t Power() {
    int32_t base = Primary();
    if (Accept("**")) return Add(Op::kPow, base, Unary());
    return base;
  }

  int32_t Primary() {
    DepthGuard guard(*this);
    SkipSpace();
    if (pos_ >= text_.size()) Fail("operand expected");
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      int32_t inner = Conditional();
      if (!Accept(")")) Fail("')' expected");
      return inner;
    }
    if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) return Number();
    if (IsNameStart(c)) return Name();
    Fail("operand expected");
  }

  int32_t Number() {
    size_t start = pos_;
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    } else {
      while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        size_t mark = pos_++;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ < text_.size() && IsDigit(text_[pos_])) {
          while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        } else {
          pos_ = mark;  // not an exponent: leave the 'e' to the name that follows (an error)
        }
      }
    }
    std::string_view token = text_.substr(start, pos_ - start);
    int64_t i = 0;
    double d = 0;
    if (ParseInt64(token, i)) {
      d = token.size() > 2 && (token[1] == 'x' || token[1] == 'X') ? static_cast<double>(static_cast<uint64_t>(i))
                                                                    : static_cast<double>(i);
    } else if (ParseDouble(token, d)) {
      i = SaturatingToInt64(d);
    } else {
      pos_ = start;
      Fail("bad number '" + std::string(token) + "'");
    }
    int32_t n = Add(Op::kLiteral);
    f_.nodes_[n].intValue = i;
    f_.nodes_[n].floatValue = d;
    return n;
  }

  int32_t Literal(double value) {
    int32_t n = Add(Op::kLiteral);
    f_.nodes_[n].intValue = SaturatingToInt64(value);
    f_.nodes_[n].floatValue = value;
    return n;
  }

  int32_t Name() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '(') return Function(name, start);
    FormulaSymbol symbol = resolve_ ? resolve_(name) : FormulaSymbol{};
    switch (symbol.kind) {
      case FormulaSymbol::kVariable: {
        int32_t n = Add(Op::kVariable);
        f_.nodes_[n].intValue = symbol.variable;
        return n;
      }
      case FormulaSymbol::kConstant:
        return Literal(symbol.constant);
      case FormulaSymbol::kExpression: {
        DepthGuard guard(*this);
        return ParseText(symbol.text);
      }
      case FormulaSymbol::kUnknown:
        break;
    }
    if (name == "PI") return Literal(std::numbers::pi);
    if (name == "E") return Literal(std::numbers::e);
    pos_ = start;
    Fail("unknown name '" + std::string(name) + "'");
  }

  int32_t Function(std::string_view name, size_t start) {
    struct Entry {
      std::string_view name;
      Op op;
    };
    static constexpr Entry kFunctions[] = {
        {"ABS", Op::kAbs},   {"SQRT", Op::kSqrt}, {"TRUNC", Op::kTrunc}, {"FLOOR", Op::kFloor},
        {"CEIL", Op::kCeil}, {"ROUND", Op::kRound}, {"SGN", Op::kSgn},   {"NEG", Op::kNegFn},
        {"SIN", Op::kSin},   {"COS", Op::kCos},   {"TAN", Op::kTan},     {"ASIN", Op::kAsin},
        {"ACOS", Op::kAcos}, {"ATAN", Op::kAtan}, {"EXP", Op::kExp},     {"LN", Op::kLn},
        {"LG", Op::kLg},
    };
    const Entry* found = nullptr;
    for (const Entry& e : kFunctions)
      if (e.name == name) found = &e;
    if (!found) {
      pos_ = start;
      Fail("unknown function '" + std::string(name) + "'");
    }
    ++pos_;  // '('
    int32_t argument = Conditional();
    int32_t second = -1;
    if (found->op == Op::kRound && Accept(",")) second = Conditional();  // ROUND(x, decimals)
    if (!Accept(")")) Fail("')' expected");
    return Add(found->op, argument, second);
  }

  CFormula& f_;
  const Resolver& resolve_;
  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

void CFormula::Parse(std::string_view text, const Resolver& resolve) {
  nodes_.clear();
  root_ = -1;
  Parser parser(*this, resolve);
  try {
    root_ = parser.ParseText(text);
  } catch (...) {
    nodes_.clear();
    throw;
  }
}

namespace {

int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

int64_t IntPow(int64_t base, int64_t exponent) {
  if (exponent < 0) {
    if (base == 1) return 1;
    if (base == -1) return (exponent & 1) ? -1 : 1;
    if (base == 0) GENICAM_THROW(GenICam::RuntimeException, "formula: zero to a negative power");
    return 0;
  }
  uint64_t result = 1, b = static_cast<uint64_t>(base);
  for (uint64_t e = static_cast<uint64_t>(exponent); e; e >>= 1) {
    if (e & 1) result *= b;
    b *= b;
  }
  return Wrap(result);
}

double Round(double v, double decimals) {
  double scale = std::pow(10.0, std::trunc(decimals));
  return std::round(v * scale) / scale;
}

}  // namespace

// Arithmetic in T (int64_t or double); bitwise operators always work on 64-bit integers.
template <typename T>
T CFormula::Eval(int32_t index, std::span<const T> variables) const {
  constexpr bool kInt = std::is_same_v<T, int64_t>;
  const Node& n = nodes_[static_cast<size_t>(index)];
  auto A = [&] { return Eval<T>(n.a, variables); };
  auto B = [&] { return Eval<T>(n.b, variables); };
  auto I = [](T v) -> int64_t {
    if constexpr (kInt) return v; else return SaturatingToInt64(v);
  };
  auto FromInt = [](int64_t v) -> T { return static_cast<T>(v); };
  auto Real = [&](double (*fn)(double)) -> T {
    double r = fn(static_cast<double>(A()));
    if constexpr (kInt) return SaturatingToInt64(r); else return r;
  };
  switch (n.op) {
    case Op::kLiteral:
      if constexpr (kInt) return n.intValue; else return n.floatValue;
    case Op::kVariable: {
      size_t v = static_cast<size_t>(n.intValue);
      if (v >= variables.size()) GENICAM_THROW(GenICam::LogicalErrorException, "formula: variable without value");
      return variables[v];
    }
    case Op::kNeg:
    case Op::kNegFn:
      if constexpr (kInt) return Wrap(0 - static_cast<uint64_t>(A())); else return -A();
    case Op::kPlus: return A();
    case Op::kBitNot: return FromInt(~I(A()));
    case Op::kNot: return A() == T(0) ? T(1) : T(0);
    case Op::kAdd:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(A()) + static_cast<uint64_t>(B())); else return A() + B();
    case Op::kSub:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(A()) - static_cast<uint64_t>(B())); else return A() - B();
    case Op::kMul:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(A()) * static_cast<uint64_t>(B())); else return A() * B();
    case Op::kDiv: {
      T a = A(), b = B();
      if (b == T(0)) GENICAM_THROW(GenICam::RuntimeException, "formula: division by zero");
      if constexpr (kInt) {
        if (b == -1) return Wrap(0 - static_cast<uint64_t>(a));
      }
      return a / b;
    }
    case Op::kMod: {
      T a = A(), b = B();
      if (b == T(0)) GENICAM_THROW(GenICam::RuntimeException, "formula: remainder by zero");
      if constexpr (kInt) {
        if (b == -1) return 0;
        return a % b;
      } else {
        return std::fmod(a, b);
      }
    }
    case Op::kPow:
      if constexpr (kInt) return IntPow(A(), B()); else return std::pow(A(), B());
    case Op::kShl: {
      int64_t a = I(A()), s = I(B());
      return FromInt(s < 0 || s > 63 ? 0 : Wrap(static_cast<uint64_t>(a) << s));
    }
    case Op::kShr: {
      int64_t a = I(A()), s = I(B());
      return FromInt(s < 0 ? 0 : (s > 63 ? (a < 0 ? -1 : 0) : a >> s));
    }
    case Op::kBitAnd: return FromInt(I(A()) & I(B()));
    case Op::kBitOr: return FromInt(I(A()) | I(B()));
    case Op::kBitXor: return FromInt(I(A()) ^ I(B()));
    case Op::kEq: return A() == B() ? T(1) : T(0);
    case Op::kNe: return A() != B() ? T(1) : T(0);
    case Op::kLt: return A() < B() ? T(1) : T(0);
    case Op::kGt: return A() > B() ? T(1) : T(0);
    case Op::kLe: return A() <= B() ? T(1) : T(0);
    case Op::kGe: return A() >= B() ? T(1) : T(0);
    case Op::kAnd: return (A() != T(0) && B() != T(0)) ? T(1) : T(0);
    case Op::kOr: return (A() != T(0) || B() != T(0)) ? T(1) : T(0);
    case Op::kCond: return A() != T(0) ? B() : Eval<T>(n.c, variables);
    case Op::kAbs:
      if constexpr (kInt) {
        int64_t a = A();
        return a < 0 ? Wrap(0 - static_cast<uint64_t>(a)) : a;
      } else {
        return std::fabs(A());
      }
    case Op::kSgn: {
      T a = A();
      return a > T(0) ? T(1) : (a < T(0) ? T(-1) : T(0));
    }
    case Op::kSqrt: return Real(static_cast<double (*)(double)>(std::sqrt));
    case Op::kTrunc: return Real(static_cast<double (*)(double)>(std::trunc));
    case Op::kFloor: return Real(static_cast<double (*)(double)>(std::floor));
    case Op::kCeil: return Real(static_cast<double (*)(double)>(std::ceil));
    case Op::kRound: {
      if (n.b < 0) return Real(static_cast<double (*)(double)>(std::round));
      double r = Round(static_cast<double>(A()), static_cast<double>(B()));
      if constexpr (kInt) return SaturatingToInt64(r); else return r;
    }
    case Op::kSin: return Real(static_cast<double (*)(double)>(std::sin));
    case Op::kCos: return Real(static_cast<double (*)(double)>(std::cos));
    case Op::kTan: return Real(static_cast<double (*)(double)>(std::tan));
    case Op::kAsin: return Real(static_cast<double (*)(double)>(std::asin));
    case Op::kAcos: return Real(static_cast<double (*)(double)>(std::acos));
    case Op::kAtan: return Real(static_cast<double (*)(double)>(std::atan));
    case Op::kExp: return Real(static_cast<double (*)(double)>(std::exp));
    case Op::kLn: return Real(static_cast<double (*)(double)>(std::log));
    case Op::kLg: return Real(static_cast<double (*)(double)>(std::log10));
  }
  return T(0);
}

int64_t CFormula::EvaluateInt(std::span<const int64_t> variables) const {
  if (root_ < 0) GENICAM_THROW(GenICam::LogicalErrorException, "formula: empty");
  return Eval<int64_t>(root_, variables);
}

double CFormula::EvaluateFloat(std::span<const double> variables) const {
  if (root_ < 0) GENICAM_THROW(GenICam::LogicalErrorException, "formula: empty");
  return Eval<double>(root_, variables);
}

}  // namespace GenApi::detail
