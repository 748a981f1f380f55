// The node and node-tree exports on the nodes of a parameter object: texts and lists in the
// thread's places, their renewal and their state after failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imageproc/image_proc_api.h"
#include "lumivex/lmvx.h"

namespace {

class NodeExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmvx_InitImageProcAPI();
    api_ = lmvx_GetImageProcAPI();
    gamma_ = lmvx_IImageProcAPI_GetAlgorithmByName(api_, "gamma");
    ASSERT_TRUE(lmvx_IAlgorithm_CreateParams(gamma_, &params_));
    lmvx_IParams_GetINodeTreeHandle(params_, &tree_);
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    lmvx_IAlgorithm_DestroyParams(gamma_, params_);
    lmvx_ExitImageProcAPI();
  }
  LmvxImageProcAPI api_ = nullptr;
  LmvxAlgorithm gamma_ = nullptr;
  LmvxParams params_ = nullptr;
  LmvxNodeTree tree_ = nullptr;
};

TEST_F(NodeExportsTest, NameTextIsRenewedByTheNextCall) {
  LmvxNode red = lmvx_INodeTree_GetNode(tree_, "RedGamma");
  LmvxNode blue = lmvx_INodeTree_GetNode(tree_, "BlueGamma");
  ASSERT_NE(red, nullptr);
  const char* first = lmvx_INode_GetName(red, false);
  EXPECT_STREQ(first, "RedGamma");
  const char* second = lmvx_INode_GetName(blue, false);
  EXPECT_STREQ(second, "BlueGamma");
  EXPECT_EQ(lmvx_INode_GetNodeType(red), 9u);
  double value = 0;
  EXPECT_TRUE(lmvx_INode_SetFloatNodeValue(red, 2.5));
  EXPECT_TRUE(lmvx_INodeTree_GetFloatNodeValue(tree_, "RedGamma", &value));
  EXPECT_EQ(value, 2.5);
}

TEST_F(NodeExportsTest, PropertiesOfARealNode) {
  LmvxNode red = lmvx_INodeTree_GetNode(tree_, "RedGamma");
  const char* value = nullptr;
  const char* attribute = nullptr;
  ASSERT_TRUE(lmvx_INode_GetProperty(red, "pValue", &value, &attribute));
  EXPECT_STREQ(value, "RedGammaReg");
  ASSERT_NE(attribute, nullptr);
  const char** names = nullptr;
  uint32_t count = 0;
  lmvx_INode_GetPropertyNames(red, &names, &count);
  ASSERT_GT(count, 0u);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) found = found || std::strcmp(names[i], "pValue") == 0;
  EXPECT_TRUE(found);
}

TEST_F(NodeExportsTest, RootListsTheFeaturesAndFailuresLeaveTheRules) {
  LmvxNode root = lmvx_INodeTree_GetRootNode(tree_);
  LmvxNode* features = nullptr;
  uint32_t count = 0;
  lmvx_INode_GetSubFeatures(root, &features, &count);
  ASSERT_EQ(count, 16u);  // the gamma class shows 16 features
  LmvxNode* again = nullptr;
  lmvx_INode_GetSubFeatures(root, &again, &count);
  EXPECT_EQ(again, features);  // same count: same block
  const char** values = nullptr;
  EXPECT_FALSE(lmvx_INodeTree_GetEnumNodeValuesList(tree_, "RedGamma", &values, &count));
  EXPECT_EQ(count, 0u);
  const char* unit = "x";
  EXPECT_FALSE(lmvx_INodeTree_GetFloatNodeUnit(tree_, "NoSuchFeature", &unit));
  EXPECT_NE(unit, nullptr);
  lmvx_bool flag = true;
  EXPECT_TRUE(lmvx_INodeTree_GetBooleanNodeValue(tree_, "ParameterFileLoaded", &flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(lmvx_INodeTree_SetStringNodeValue(tree_, "LoadParameterFile", "/nonexistent/gamma.xml"));
}

}  // namespace
