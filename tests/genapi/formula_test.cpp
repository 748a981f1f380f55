// The formula language: a table of expressions evaluated in integer and in floating-point
// mode (precedence, associativity, literals, functions, variables), then the failures.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "genapi/formula.h"
#include "genapi/gcbase.h"
#include "support/param_name.h"

namespace {

using GenApi::detail::CFormula;
using GenApi::detail::FormulaSymbol;

// Variables A=6, B=-3, C=0; constant K=2.5; expression TWICE = A*2.
FormulaSymbol Resolve(std::string_view name) {
  // A name that no branch knows comes back as the default-constructed symbol, which the parser
  // must take as unknown: the rejected text FOO depends on it.
  FormulaSymbol s;
  if (name == "A" || name == "B" || name == "C") {
    s.kind = FormulaSymbol::kVariable;
    // The number is the variable's place in kIntVars and kFloatVars, so the order here and in both
    // arrays must agree.
    s.variable = name == "A" ? 0 : (name == "B" ? 1 : 2);
  } else if (name == "K") {
    s.kind = FormulaSymbol::kConstant;
    // The fraction makes the two modes differ: A + K is 6 + 2 = 8 in integer mode and 8.5 in
    // floating point.
    s.constant = 2.5;
  } else if (name == "TWICE") {
    s.kind = FormulaSymbol::kExpression;
    s.text = "A*2";
  } else if (name == "SELF") {
    // The text names its own symbol, so expanding it would go on without end; the parse has to
    // refuse it.
    s.kind = FormulaSymbol::kExpression;
    s.text = "SELF+1";
  }
  return s;
}

const int64_t kIntVars[] = {6, -3, 0};
const double kFloatVars[] = {6.0, -3.0, 0.0};

struct Row {
  const char* text;
  int64_t asInt;
  double asFloat;
};

// Rows that mix operators tell one precedence from another. In 1 | 2 ^ 3 & 1, 3 & 1 gives 1, 2 ^ 1
// gives 3 and 1 | 3 gives 3, while plain left-to-right evaluation would give 0. The two result
// columns differ where integer mode truncates an operand or a result.
const Row kRows[] = {
    {"1+2*3", 7, 7},
    {"(1+2)*3", 9, 9},
    {"10-4-3", 3, 3},  // left-associative
    {"7/2", 3, 3.5},
    {"-7/2", -3, -3.5},  // integer division truncates toward zero
    {"7%3", 1, 1},
    {"2**10", 1024, 1024},
    {"2**3**2", 512, 512},  // right-associative
    {"-2**2", -4, -4},      // power binds tighter than unary minus
    {"2**-1", 0, 0.5},
    {"0x1F", 31, 31},
    {"0XfF", 255, 255},
    {"1.5*2", 2, 3},  // the literal truncates in integer mode
    {"1 << 4", 16, 16},
    {"256 >> 4", 16, 16},
    {"1 << 2 + 1", 8, 8},  // + before <<
    {"6 & 3", 2, 2},
    {"6 | 3", 7, 7},
    {"6 ^ 3", 5, 5},
    {"~0", -1, -1},
    {"1 | 2 ^ 3 & 1", 3, 3},  // & before ^ before |
    {"3 = 3", 1, 1},
    {"3 <> 3", 0, 0},
    {"2 < 3", 1, 1},
    {"3 > 2", 1, 1},
    {"3 <= 3", 1, 1},
    {"2 >= 3", 0, 0},
    {"1 < 2 = 1", 1, 1},  // comparison before equality
    {"1 && 0", 0, 0},
    {"1 || 0", 1, 1},
    {"!0", 1, 1},
    {"!5", 0, 0},
    {"0 || 1 && 0", 0, 0},  // && before ||
    {"1 ? 10 : 20", 10, 10},
    {"0 ? 10 : 0 ? 20 : 30", 30, 30},  // right-associative
    {"C = 0 ? 1 : A / C", 1, 1},       // the untaken branch does not divide by zero
    {"A * B + TWICE", -6, -6},
    {"A + K", 8, 8.5},
    {"ABS(B)", 3, 3},
    {"SGN(B)", -1, -1},
    {"NEG(A)", -6, -6},
    {"SQRT(16)", 4, 4},
    {"TRUNC(2.7)", 2, 2},
    {"FLOOR(-2.5)", -2, -3},  // the literal truncates to -2 in integer mode
    {"CEIL(2.1)", 2, 3},
    {"ROUND(2.5)", 2, 3},
    {"ROUND(1.2345, 2)", 1, 1.23},
    {"EXP(0)", 1, 1},
    {"LN(1)", 0, 0},
    {"LG(1000)", 3, 3},
    {"SIN(0) + COS(0)", 1, 1},
    {"TAN(0) + ASIN(0) + ACOS(1) + ATAN(0)", 0, 0},
    {"ROUND(PI * 100) + ROUND(E * 100)", 500, 586},  // PI and E truncate in integer mode
    {"  ( A )  ", 6, 6},
};

class FormulaTable : public ::testing::TestWithParam<Row> {};

TEST_P(FormulaTable, EvaluatesInBothModes) {
  const Row& row = GetParam();
  CFormula f;
  f.Parse(row.text, Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), row.asInt) << row.text;
  EXPECT_NEAR(f.EvaluateFloat(kFloatVars), row.asFloat, 1e-9) << row.text;
}

// GoogleTest accepts only unique names of letters, digits and underscores, so a raw formula cannot
// serve as one; the name is built from the row's index and text.
INSTANTIATE_TEST_SUITE_P(Expressions, FormulaTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return lmvx::test::JoinedName(info.index, info.param.text); });

TEST(Formula, IntegerArithmeticWrapsInsteadOfOverflowing) {
  CFormula f;
  f.Parse("0x7FFFFFFFFFFFFFFF + 1", Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), std::numeric_limits<int64_t>::min());
  // The dividend is the smallest int64_t. Its quotient by -1 would be 2^63, one more than the type
  // holds, and a plain C++ division would be undefined there.
  f.Parse("(0 - 0x7FFFFFFFFFFFFFFF - 1) / -1", Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), std::numeric_limits<int64_t>::min());
  // Shifting by 64 or more is undefined in C++, so the evaluator must handle it itself: a left
  // shift leaves 0, a right shift leaves copies of the sign, hence -1 for -8.
  f.Parse("1 << 64", Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), 0);
  f.Parse("-8 >> 70", Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), -1);
}

TEST(Formula, LongChainsEvaluateWithoutRecursion) {
  std::string text = "A";
  // Being left-associative, the chain nests 20000 additions deep on its left side, which a
  // recursive evaluation would have to descend.
  for (int i = 0; i < 20000; ++i) text += " + 1";
  CFormula f;
  f.Parse(text, Resolve);
  EXPECT_EQ(f.EvaluateInt(kIntVars), 20006);
  EXPECT_EQ(f.EvaluateFloat(kFloatVars), 20006.0);
}

// Nesting as large selector tables write it, far deeper than real descriptions go, parses
// and evaluates; nesting without end fails cleanly instead of exhausting the stack.
TEST(Formula, DeepNestingParsesAndBoundlessNestingFails) {
  auto nest = [](int levels, const std::string& open, const std::string& core, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += core;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  // With A = 6 and C = 0, each level passes the core through: C = 1 fails, so the chain falls
  // through to A, and A is nonzero, so the true arms lead to C + 3 = 3. The 1001 minus signs are
  // an odd number and leave -6; an even number would hide a lost sign.
  struct Case {
    const char* name;
    std::string text;
    int64_t value;
  } cases[] = {
      {"Parentheses", nest(1000, "(", "A + 1", ")"), 7},
      {"ConditionalChain", nest(1000, "C = 1 ? 5 : ", "A", ""), 6},
      {"ParenthesisedConditionals", nest(1000, "(C ? 5 : ", "A", ")"), 6},
      {"ConditionalsInTrueArms", nest(1000, "A ? ", "C + 3", " : 9"), 3},
      {"UnaryMinus", nest(1001, "-", "A", ""), -6},
      {"Functions", nest(1000, "ABS(", "0 - A", ")"), 6},
  };
  for (const Case& c : cases) {
    CFormula f;
    ASSERT_NO_THROW(f.Parse(c.text, Resolve)) << c.name;
    EXPECT_EQ(f.EvaluateInt(kIntVars), c.value) << c.name;
    EXPECT_EQ(f.EvaluateFloat(kFloatVars), static_cast<double>(c.value)) << c.name;
  }
  CFormula f;
  for (const std::string& text : {nest(2000000, "(", "1", ")"), nest(2000000, "-", "1", "")})
    EXPECT_THROW(f.Parse(text, Resolve), GenICam::InvalidArgumentException);
  // A refused parse must leave no half-built formula behind.
  EXPECT_TRUE(f.Empty());
}

// The stack bound follows the thread the parse runs on: a thread with a small stack still
// takes the nesting real descriptions use and refuses more than it can hold, without
// crashing.
TEST(Formula, NestingBoundFollowsTheThreadStack) {
  std::string deep(100, '(');
  deep += "A";
  deep += std::string(100, ')');
  std::string endless(1000000, '(');
  bool deepParsed = false, endlessRefused = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack is 512 KiB. The thread is made with pthreads because std::thread offers no way to
  // set a stack size.
  pthread_attr_setstacksize(&attr, size_t{512} << 10);
  // A pthread start routine takes a single pointer, so the job bundles the inputs and result
  // flags. They are locals of the test and stay alive until the join.
  struct Job {
    const std::string* deep;
    const std::string* endless;
    bool* deepParsed;
    bool* endlessRefused;
  } job{&deep, &endless, &deepParsed, &endlessRefused};
  pthread_t thread;
  // The lambda captures nothing, as it must to convert to the plain function pointer expected
  // here. An exception leaving it would end the process, so the expected ones are caught inside.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  CFormula f;
                  try {
                    f.Parse(*j->deep, Resolve);
                    *j->deepParsed = f.EvaluateInt(kIntVars) == 6;
                  } catch (const GenICam::GenericException&) {
                  }
                  try {
                    f.Parse(*j->endless, Resolve);
                  } catch (const GenICam::InvalidArgumentException&) {
                    *j->endlessRefused = true;
                  }
                  return nullptr;
                },
                &job),
            0);
  // The flags are plain bools; the join is what makes the thread's writes visible to the checks
  // below.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(deepParsed);
  EXPECT_TRUE(endlessRefused);
}

TEST(Formula, DivisionByZeroRaisesInBothModes) {
  // The divisors depend on variables, so parsing succeeds and the fault shows at evaluation.
  // Floating-point mode raises too, instead of giving the infinity or NaN of IEEE division.
  for (const char* text : {"A / C", "A % C", "1 / (A - 6)"}) {
    CFormula f;
    f.Parse(text, Resolve);
    EXPECT_THROW(f.EvaluateInt(kIntVars), GenICam::RuntimeException) << text;
    EXPECT_THROW(f.EvaluateFloat(kFloatVars), GenICam::RuntimeException) << text;
  }
}

TEST(Formula, RejectsTextsThatDoNotParse) {
  for (const char* text : {"", "1 +", "(1", "1)", "1 ? 2", "FOO", "UNKNOWN(1)", "12abc", "1..2", "0x", "A B",
                           "SELF", "#", "2 *** 3", "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1"}) {
    CFormula f;
    EXPECT_THROW(f.Parse(text, Resolve), GenICam::InvalidArgumentException) << text;
  }
}

TEST(Formula, ErrorTextNamesTheFormulaAndPosition) {
  CFormula f;
  try {
    f.Parse("A + FOO", Resolve);
    FAIL() << "no exception";
  } catch (const GenICam::GenericException& e) {
    std::string what = e.GetDescription();
    EXPECT_NE(what.find("FOO"), std::string::npos) << what;
    // Positions count from zero: in A + FOO the unknown name starts at index 4.
    EXPECT_NE(what.find("position 4"), std::string::npos) << what;
  }
}

}  // namespace
