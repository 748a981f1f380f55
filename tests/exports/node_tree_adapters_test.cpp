// Node-tree exports that pass their arguments straight to one operation, checked against a
// node tree that records which operation ran, with which name, and answers each operation
// with a value of its own: an export that calls a neighbouring operation, drops the name or
// returns the wrong result shows here. Also the algorithm's own SSE switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "node/node_interface.h"
#include "node/node_tree.h"
#include "lumivex/lmvx.h"
#include "out_parameter_call.h"

namespace lmvx::test {
namespace {

// Answers every operation; the ones under test record "<operation> <name>" and write the
// operation's own value. `result` is what they return.
class CRecordingTree : public INodeTree {
 public:
  bool result = true;
  std::vector<std::string> calls;

  INodeInterface GetNode(const std::string&) const override { return {}; }
  INodeInterface GetNode(const std::string&) override { return {}; }
  INodeInterface GetRootNode() override { return {}; }
  bool IsImplemented(const std::string& name) override { return Record("IsImplemented", name); }
  bool IsAvailable(const std::string& name) override { return Record("IsAvailable", name); }
  bool GetIntegerNodeValue(const std::string& name, int64_t& value) override {
    value = 11;
    return Record("GetIntegerNodeValue", name);
  }
  bool SetIntegerNodeValue(const std::string& name, int64_t) override { return Record("SetIntegerNodeValue", name); }
  bool GetIntegerNodeMin(const std::string& name, int64_t& value) override {
    value = -17;
    return Record("GetIntegerNodeMin", name);
  }
  bool GetIntegerNodeMax(const std::string& name, int64_t& value) override {
    value = 9001;
    return Record("GetIntegerNodeMax", name);
  }
  bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) override {
    value = 6;
    return Record("GetIntegerNodeIncrement", name);
  }
  bool GetIntegerNodeRepresentation(const std::string& name, uint32_t& representation) override {
    representation = 4;  // hexadecimal
    return Record("GetIntegerNodeRepresentation", name);
  }
  bool GetFloatNodeValue(const std::string& name, double& value) override {
    value = 1.5;
    return Record("GetFloatNodeValue", name);
  }
  bool SetFloatNodeValue(const std::string& name, double) override { return Record("SetFloatNodeValue", name); }
  bool GetFloatNodeMin(const std::string& name, double& value) override {
    value = -2.25;
    return Record("GetFloatNodeMin", name);
  }
  bool GetFloatNodeMax(const std::string& name, double& value) override {
    value = 96.5;
    return Record("GetFloatNodeMax", name);
  }
  bool GetFloatNodeIncrement(const std::string& name, double& value) override {
    value = 0.125;
    return Record("GetFloatNodeIncrement", name);
  }
  bool GetFloatNodeUnit(const std::string& name, std::string& unit) override {
    unit = "ms";
    return Record("GetFloatNodeUnit", name);
  }
  bool GetFloatNodeRepresentation(const std::string& name, uint32_t& representation) override {
    representation = 1;  // logarithmic
    return Record("GetFloatNodeRepresentation", name);
  }
  bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>&) override {
    return Record("GetEnumNodeValuesList", name);
  }
  bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>&) override {
    return Record("GetEnumNodeEntriesList", name);
  }
  bool GetStringNodeValue(const std::string& name, std::string& value) override {
    value = "text";
    return Record("GetStringNodeValue", name);
  }
  bool SetStringNodeValue(const std::string& name, const std::string&) override {
    return Record("SetStringNodeValue", name);
  }
  bool GetStringNodeMaxLength(const std::string& name, int64_t& length) override {
    length = 33;
    return Record("GetStringNodeMaxLength", name);
  }
  bool GetBooleanNodeValue(const std::string& name, bool& value) override {
    value = true;
    return Record("GetBooleanNodeValue", name);
  }
  bool SetBooleanNodeValue(const std::string& name, bool) override { return Record("SetBooleanNodeValue", name); }
  bool CommandNodeExecute(const std::string& name) override { return Record("CommandNodeExecute", name); }
  bool CommandNodeIsDone(const std::string& name, bool& done) override {
    done = true;
    return Record("CommandNodeIsDone", name);
  }

 private:
  bool Record(const char* operation, const std::string& name) {
    calls.push_back(std::string(operation) + " " + name);
    return result;
  }
};

// One export: called with the feature name, it returns the export's result and, in `out`, the
// value it wrote (as text; empty when it writes none).
struct TreeRow {
  const char* name;
  std::function<bool(LmvxNodeTree, const char* feature, std::string& out)> call;
  const char* operation;  // the one operation it must reach
  const char* out;        // what that operation wrote
};

void PrintTo(const TreeRow& row, std::ostream* out) { *out << row.name; }

const TreeRow kTreeRows[] = {
    {"IntegerMin", ReadsOut<int64_t>(lmvx_INodeTree_GetIntegerNodeMin, 0), "GetIntegerNodeMin", "-17"},
    {"IntegerIncrement", ReadsOut<int64_t>(lmvx_INodeTree_GetIntegerNodeIncrement, 0), "GetIntegerNodeIncrement", "6"},
    {"IntegerRepresentation", ReadsOut<uint32_t>(lmvx_INodeTree_GetIntegerNodeRepresentation, 99),
     "GetIntegerNodeRepresentation", "4"},
    {"FloatMin", ReadsOut<double>(lmvx_INodeTree_GetFloatNodeMin, 0), "GetFloatNodeMin", "-2.25"},
    {"FloatMax", ReadsOut<double>(lmvx_INodeTree_GetFloatNodeMax, 0), "GetFloatNodeMax", "96.5"},
    {"FloatRepresentation", ReadsOut<uint32_t>(lmvx_INodeTree_GetFloatNodeRepresentation, 99),
     "GetFloatNodeRepresentation", "1"},
    {"StringMaxLength", ReadsOut<int64_t>(lmvx_INodeTree_GetStringNodeMaxLength, 0), "GetStringNodeMaxLength", "33"},
    {"CommandExecute",
     [](LmvxNodeTree tree, const char* feature, std::string&) { return lmvx_INodeTree_CommandNodeExecute(tree, feature); },
     "CommandNodeExecute", ""},
    {"CommandIsDone", ReadsOut<bool>(lmvx_INodeTree_CommandNodeIsDone, false), "CommandNodeIsDone", "1"},
};

class NodeTreeAdapters : public ::testing::TestWithParam<TreeRow> {};

// Each export reaches its own operation once, with the name given, and returns the
// operation's result, true and false alike.
TEST_P(NodeTreeAdapters, ReachItsOperationWithTheNameAndReturnItsResult) {
  const TreeRow& row = GetParam();
  for (const bool result : {true, false}) {
    CRecordingTree tree;
    tree.result = result;
    std::string out;
    const std::string feature = std::string("Feature") + row.name;
    EXPECT_EQ(row.call(&tree, feature.c_str(), out), result);
    EXPECT_EQ(tree.calls, std::vector<std::string>{std::string(row.operation) + " " + feature});
    EXPECT_EQ(out, row.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, NodeTreeAdapters, ::testing::ValuesIn(kTreeRows),
                         [](const ::testing::TestParamInfo<TreeRow>& info) { return std::string(info.param.name); });

// The algorithm's switch turns that algorithm's SSE paths off and on, and no other's.
TEST(AlgorithmAdapters, SetUsingSSESwitchesOnlyThatAlgorithm) {
  lmvx_InitImageProcAPI();
  LmvxImageProcAPI api = lmvx_GetImageProcAPI();
  ASSERT_NE(api, nullptr);
  LmvxAlgorithm gamma = lmvx_IImageProcAPI_GetAlgorithmByName(api, "gamma");
  LmvxAlgorithm other = lmvx_IImageProcAPI_GetAlgorithmByIndex(api, 0);
  ASSERT_NE(gamma, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, gamma);
  ASSERT_TRUE(lmvx_IAlgorithm_IsUsingSSE(gamma));
  ASSERT_TRUE(lmvx_IAlgorithm_IsUsingSSE(other));

  lmvx_IAlgorithm_SetUsingSSE(gamma, false);
  EXPECT_FALSE(lmvx_IAlgorithm_IsUsingSSE(gamma));
  EXPECT_TRUE(lmvx_IAlgorithm_IsUsingSSE(other));
  lmvx_IAlgorithm_SetUsingSSE(gamma, true);
  EXPECT_TRUE(lmvx_IAlgorithm_IsUsingSSE(gamma));
  EXPECT_TRUE(lmvx_IAlgorithm_IsUsingSSE(other));
  lmvx_ExitImageProcAPI();
}

}  // namespace
}  // namespace lmvx::test
