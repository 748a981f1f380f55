#include "genapi/formula.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <limits>
#include <numbers>

#include <pthread.h>

#include "genapi/gcbase.h"
#include "genapi/number_text.h"

namespace GenApi::detail {

namespace {

// The parser recurses once per nesting level (parentheses, ?:, unary operators, named
// expressions); evaluation does not recurse. Nesting is bounded by the machine stack the
// parse may take, not by a count: at most this much, and at most half of what the calling
// thread has left, so any text (an expression that names itself included) fails cleanly.
constexpr size_t kMaxParseStack = size_t{2} << 20;
// When the thread's stack cannot be asked for.
constexpr size_t kFallbackParseStack = size_t{256} << 10;
// Bound on the emitted code: expressions that use other expressions twice could otherwise
// grow exponentially.
constexpr size_t kMaxCode = 100000;

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBinaryOp(CFormula::Op op) {
  using Op = CFormula::Op;
  switch (op) {
    case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kMod: case Op::kPow:
    case Op::kShl: case Op::kShr: case Op::kBitAnd: case Op::kBitOr: case Op::kBitXor:
    case Op::kEq: case Op::kNe: case Op::kLt: case Op::kGt: case Op::kLe: case Op::kGe: case Op::kRound2:
      return true;
    default:
      return false;
  }
}

// The lowest address of the calling thread's stack (0 when unknown), asked once per thread.
uintptr_t StackLowEnd() {
  thread_local uintptr_t low = [] {
    uintptr_t result = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* address = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &address, &size) == 0) result = reinterpret_cast<uintptr_t>(address);
      pthread_attr_destroy(&attr);
    }
    return result;
  }();
  return low;
}

uintptr_t StackHere() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// How far below `top` (the stack grows down) the parse may go.
size_t StackBudget(uintptr_t top) {
  uintptr_t low = StackLowEnd();
  if (low == 0 || low >= top) return kFallbackParseStack;
  return std::min(kMaxParseStack, (top - low) / 2);
}

}  // namespace

class CFormula::Parser {
 public:
  Parser(Code& code, const Resolver& resolve)
      : code_(code), resolve_(resolve), top_(StackHere()), budget_(StackBudget(top_)) {}

  void ParseText(std::string_view text) {
    std::string_view savedText = text_;
    size_t savedPos = pos_;
    text_ = text;
    pos_ = 0;
    Conditional();
    SkipSpace();
    if (pos_ != text_.size()) Fail("unexpected", text_.substr(pos_, 1));
    text_ = savedText;
    pos_ = savedPos;
  }

 private:
  // Out of line and cold, so that no message text takes room in the frames of the
  // recursion: the stack each nesting level costs is what bounds the nesting.
  [[noreturn, gnu::noinline, gnu::cold]] void Fail(const char* why, std::string_view token = {}) {
    std::string message = "formula '" + std::string(text_) + "': " + why;
    if (!token.empty()) message += " '" + std::string(token) + "'";
    GENICAM_THROW(GenICam::InvalidArgumentException, message + " at position " + std::to_string(pos_));
  }

  // Taken at each level of recursion.
  [[gnu::noinline]] void CheckDepth() {
    uintptr_t here = StackHere();
    if (here < top_ && top_ - here > budget_) Fail("nesting too deep");
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\f' || text_[pos_] == '\v'))
      ++pos_;
  }
  // The helpers below stay out of line: inlined into the recursive functions, their locals
  // would take room in every nesting level's frames.
  [[gnu::noinline]] bool Accept(std::string_view token) {
    SkipSpace();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  [[gnu::noinline]] size_t Emit(Op op, int64_t arg = 0, double value = 0) {
    if (code_.instrs.size() >= kMaxCode) Fail("formula too large");
    code_.instrs.push_back({op, arg, value});
    Track(op);
    return code_.instrs.size() - 1;
  }
  // Follows the depth of the value stack along the emitted code, for the evaluator's stack.
  // Both arms of ?: leave one value: the false arm starts as deep as the true arm did.
  void Track(Op op) {
    switch (op) {
      case Op::kLiteral:
      case Op::kVariable: ++stack_; break;
      case Op::kJumpIfZero:  // pops the condition
      case Op::kJump:        // the true arm's value is not there when the false arm starts
      case Op::kAndJump:     // past it, the left value is dropped before the right one comes
      case Op::kOrJump: --stack_; break;
      default:
        if (IsBinaryOp(op)) --stack_;
        break;
    }
    code_.maxStack = std::max(code_.maxStack, stack_);
  }
  // Points the jump at `at` to the code emitted next.
  void Land(size_t at) { code_.instrs[at].arg = static_cast<int64_t>(code_.instrs.size()); }

  // cond, JumpIfZero else, whenTrue, Jump end, else: whenFalse, end:
  void Conditional() {
    CheckDepth();
    Binary(1);
    if (!Accept("?")) return;
    size_t toElse = Emit(Op::kJumpIfZero);
    Conditional();
    if (!Accept(":")) Fail("':' expected");
    size_t toEnd = Emit(Op::kJump);
    Land(toElse);
    Conditional();
    Land(toEnd);
  }

  // The binary operator at the current position (two-character tokens first) and its
  // precedence level: 1 binds loosest, 0 when there is none. Returned by value: no local
  // of the recursion has its address taken.
  struct Binop {
    Op op;
    uint8_t length;
    uint8_t level;
  };
  [[gnu::noinline]] Binop PeekBinary() {
    SkipSpace();
    if (pos_ >= text_.size()) return {Op::kLiteral, 0, 0};
    char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    constexpr Binop kNone{Op::kLiteral, 0, 0};
    switch (text_[pos_]) {
      case '|': return next == '|' ? Binop{Op::kOr, 2, 1} : Binop{Op::kBitOr, 1, 3};
      case '&': return next == '&' ? Binop{Op::kAnd, 2, 2} : Binop{Op::kBitAnd, 1, 5};
      case '^': return {Op::kBitXor, 1, 4};
      case '=': return next == '=' ? Binop{Op::kEq, 2, 6} : Binop{Op::kEq, 1, 6};
      case '!': return next == '=' ? Binop{Op::kNe, 2, 6} : kNone;
      case '<':
        if (next == '>') return {Op::kNe, 2, 6};
        if (next == '=') return {Op::kLe, 2, 7};
        if (next == '<') return {Op::kShl, 2, 8};
        return {Op::kLt, 1, 7};
      case '>':
        if (next == '=') return {Op::kGe, 2, 7};
        if (next == '>') return {Op::kShr, 2, 8};
        return {Op::kGt, 1, 7};
      case '+': return {Op::kAdd, 1, 9};
      case '-': return {Op::kSub, 1, 9};
      case '*': return next != '*' ? Binop{Op::kMul, 1, 10} : kNone;  // power is taken right after its base
      case '/': return {Op::kDiv, 1, 10};
      case '%': return {Op::kMod, 1, 10};
      default: return kNone;
    }
  }

  // Precedence climbing: left-associative binary operators of level `minLevel` and above.
  // A chain of them loops here instead of recursing. && and || are left, AndJump/OrJump end,
  // right, ToBool, end:
  void Binary(int minLevel) {
    Unary();
    for (Binop b = PeekBinary(); b.level != 0 && b.level >= minLevel; b = PeekBinary()) {
      pos_ += b.length;
      if (b.op == Op::kAnd || b.op == Op::kOr) {
        size_t toEnd = Emit(b.op == Op::kAnd ? Op::kAndJump : Op::kOrJump);
        Binary(b.level + 1);
        Emit(Op::kToBool);
        Land(toEnd);
      } else {
        Binary(b.level + 1);
        Emit(b.op);
      }
    }
  }
  void Unary() {
    CheckDepth();
    SkipSpace();
    char c = pos_ < text_.size() ? text_[pos_] : '\0';
    char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    Op op;
    if (c == '-') {
      op = Op::kNeg;
    } else if (c == '+') {
      op = Op::kPlus;
    } else if (c == '~') {
      op = Op::kBitNot;
    } else if (c == '!' && next != '=') {
      op = Op::kNot;
    } else {
      Power();
      return;
    }
    ++pos_;
    Unary();
    Emit(op);
  }
  // Binds tighter than unary minus on its left (-2**2 is -4) and is right-associative.
  void Power() {
    Primary();
    if (!Accept("**")) return;
    Unary();
    Emit(Op::kPow);
  }

  void Primary() {
    CheckDepth();
    SkipSpace();
    if (pos_ >= text_.size()) Fail("operand expected");
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      Conditional();
      if (!Accept(")")) Fail("')' expected");
      return;
    }
    if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) return Number();
    if (IsNameStart(c)) return Name();
    Fail("operand expected");
  }

  [[gnu::noinline]] void Number() {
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
      Fail("bad number", token);
    }
    Emit(Op::kLiteral, i, d);
  }

  void Literal(double value) { Emit(Op::kLiteral, SaturatingToInt64(value), value); }

  void Name() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '(') return Function(name, start);
    FormulaSymbol symbol = resolve_ ? resolve_(name) : FormulaSymbol{};
    switch (symbol.kind) {
      case FormulaSymbol::kVariable:
        Emit(Op::kVariable, symbol.variable);
        return;
      case FormulaSymbol::kConstant:
        return Literal(symbol.constant);
      case FormulaSymbol::kExpression: {
        CheckDepth();
        return ParseText(symbol.text);
      }
      case FormulaSymbol::kUnknown:
        break;
    }
    if (name == "PI") return Literal(std::numbers::pi);
    if (name == "E") return Literal(std::numbers::e);
    pos_ = start;
    Fail("unknown name", name);
  }

  void Function(std::string_view name, size_t start) {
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
      Fail("unknown function", name);
    }
    ++pos_;  // '('
    Conditional();
    Op op = found->op;
    if (op == Op::kRound && Accept(",")) {  // ROUND(x, decimals)
      Conditional();
      op = Op::kRound2;
    }
    if (!Accept(")")) Fail("')' expected");
    Emit(op);
  }

  Code& code_;
  const Resolver& resolve_;
  size_t stack_ = 0;
  std::string_view text_;
  size_t pos_ = 0;
  uintptr_t top_;
  size_t budget_;
};

void CFormula::Parse(std::string_view text, const Resolver& resolve) {
  code_.reset();  // a formula that fails to parse stays empty
  auto code = std::make_shared<Code>();
  code->instrs.reserve(text.size() / 2 + 1);  // about one instruction per two characters
  Parser parser(*code, resolve);
  parser.ParseText(text);
  code_ = std::move(code);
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

// One operator on values in T (int64_t or double); bitwise operators always work on 64-bit
// integers. `b` is unused by unary operators and functions of one argument.
template <typename T>
T Apply(CFormula::Op op, T a, T b) {
  using Op = CFormula::Op;
  constexpr bool kInt = std::is_same_v<T, int64_t>;
  auto I = [](T v) -> int64_t {
    if constexpr (kInt) return v; else return SaturatingToInt64(v);
  };
  auto FromInt = [](int64_t v) -> T { return static_cast<T>(v); };
  auto Real = [&](double (*fn)(double)) -> T {
    double r = fn(static_cast<double>(a));
    if constexpr (kInt) return SaturatingToInt64(r); else return r;
  };
  switch (op) {
    case Op::kNeg:
    case Op::kNegFn:
      if constexpr (kInt) return Wrap(0 - static_cast<uint64_t>(a)); else return -a;
    case Op::kPlus: return a;
    case Op::kBitNot: return FromInt(~I(a));
    case Op::kNot: return a == T(0) ? T(1) : T(0);
    case Op::kToBool: return a != T(0) ? T(1) : T(0);
    case Op::kAdd:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); else return a + b;
    case Op::kSub:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); else return a - b;
    case Op::kMul:
      if constexpr (kInt) return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); else return a * b;
    case Op::kDiv:
      if (b == T(0)) GENICAM_THROW(GenICam::RuntimeException, "formula: division by zero");
      if constexpr (kInt) {
        if (b == -1) return Wrap(0 - static_cast<uint64_t>(a));
      }
      return a / b;
    case Op::kMod:
      if (b == T(0)) GENICAM_THROW(GenICam::RuntimeException, "formula: remainder by zero");
      if constexpr (kInt) {
        return b == -1 ? 0 : a % b;
      } else {
        return std::fmod(a, b);
      }
    case Op::kPow:
      if constexpr (kInt) return IntPow(a, b); else return std::pow(a, b);
    case Op::kShl: {
      int64_t s = I(b);
      return FromInt(s < 0 || s > 63 ? 0 : Wrap(static_cast<uint64_t>(I(a)) << s));
    }
    case Op::kShr: {
      int64_t v = I(a), s = I(b);
      return FromInt(s < 0 ? 0 : (s > 63 ? (v < 0 ? -1 : 0) : v >> s));
    }
    case Op::kBitAnd: return FromInt(I(a) & I(b));
    case Op::kBitOr: return FromInt(I(a) | I(b));
    case Op::kBitXor: return FromInt(I(a) ^ I(b));
    case Op::kEq: return a == b ? T(1) : T(0);
    case Op::kNe: return a != b ? T(1) : T(0);
    case Op::kLt: return a < b ? T(1) : T(0);
    case Op::kGt: return a > b ? T(1) : T(0);
    case Op::kLe: return a <= b ? T(1) : T(0);
    case Op::kGe: return a >= b ? T(1) : T(0);
    case Op::kAbs:
      if constexpr (kInt) {
        return a < 0 ? Wrap(0 - static_cast<uint64_t>(a)) : a;
      } else {
        return std::fabs(a);
      }
    case Op::kSgn: return a > T(0) ? T(1) : (a < T(0) ? T(-1) : T(0));
    case Op::kSqrt: return Real(static_cast<double (*)(double)>(std::sqrt));
    case Op::kTrunc: return Real(static_cast<double (*)(double)>(std::trunc));
    case Op::kFloor: return Real(static_cast<double (*)(double)>(std::floor));
    case Op::kCeil: return Real(static_cast<double (*)(double)>(std::ceil));
    case Op::kRound: return Real(static_cast<double (*)(double)>(std::round));
    case Op::kRound2: {
      double r = Round(static_cast<double>(a), static_cast<double>(b));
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
    default: break;
  }
  return T(0);
}


}  // namespace

// The value stack of one evaluation: on the machine stack for the usual small formulas.
template <typename T>
class CValueStack {
 public:
  explicit CValueStack(size_t capacity) : data_(small_), capacity_(std::size(small_)) {
    if (capacity > capacity_) {
      large_.resize(capacity);
      data_ = large_.data();
      capacity_ = capacity;
    }
  }
  void push_back(T v) {
    // The parser sized the stack; this guards the bound, it never fires.
    if (size_ == capacity_) GENICAM_THROW(GenICam::LogicalErrorException, "formula: value stack exceeded");
    data_[size_++] = v;
  }
  void pop_back() { --size_; }
  T& back() { return data_[size_ - 1]; }

 private:
  T small_[32];
  std::vector<T> large_;
  T* data_;
  size_t capacity_;
  size_t size_ = 0;
};

template <typename T>
T CFormula::Run(std::span<const T> variables) const {
  constexpr bool kInt = std::is_same_v<T, int64_t>;
  if (!code_) GENICAM_THROW(GenICam::LogicalErrorException, "formula: empty");
  const std::vector<Instr>& code = code_->instrs;
  CValueStack<T> stack(code_->maxStack);
  for (size_t pc = 0; pc < code.size();) {
    const Instr& in = code[pc++];
    switch (in.op) {
      case Op::kLiteral:
        if constexpr (kInt) stack.push_back(in.arg); else stack.push_back(in.value);
        break;
      case Op::kVariable:
        if (static_cast<uint64_t>(in.arg) >= variables.size())
          GENICAM_THROW(GenICam::LogicalErrorException, "formula: variable without value");
        stack.push_back(variables[static_cast<size_t>(in.arg)]);
        break;
      case Op::kJump:
        pc = static_cast<size_t>(in.arg);
        break;
      case Op::kJumpIfZero: {
        T v = stack.back();
        stack.pop_back();
        if (v == T(0)) pc = static_cast<size_t>(in.arg);
        break;
      }
      case Op::kAndJump:  // a false left side decides (leaving 0); otherwise the right one does
      case Op::kOrJump: {
        bool decided = in.op == Op::kAndJump ? stack.back() == T(0) : stack.back() != T(0);
        if (decided) {
          stack.back() = in.op == Op::kAndJump ? T(0) : T(1);
          pc = static_cast<size_t>(in.arg);
        } else {
          stack.pop_back();
        }
        break;
      }
      default:
        if (IsBinaryOp(in.op)) {
          T b = stack.back();
          stack.pop_back();
          stack.back() = Apply<T>(in.op, stack.back(), b);
        } else {
          stack.back() = Apply<T>(in.op, stack.back(), T(0));
        }
        break;
    }
  }
  return stack.back();
}

int64_t CFormula::EvaluateInt(std::span<const int64_t> variables) const { return Run(variables); }

double CFormula::EvaluateFloat(std::span<const double> variables) const { return Run(variables); }

}  // namespace GenApi::detail
