// Parameter and result objects through their node trees: every feature of every description
// file exists with its type and round-trips by name; results are never cached; parameter
// files are triggered by writing a path; a missing description gives no object.
#include <gtest/gtest.h>

#include <string_view>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/image_proc_api.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "support/param_name.h"
#include "support/temp_folder.h"

namespace lmvx {
namespace {

namespace fs = std::filesystem;

// Moves ownership from the params or results pointer to one of the common base type, so one test
// can handle both kinds. If creation failed, release() hands on null and the caller sees an empty
// pointer.
std::unique_ptr<INodeTree> Create(const NodeTreeClass& cls) {
  if (cls.results) return std::unique_ptr<INodeTree>(CreateResultsOfClass(cls.name).release());
  return std::unique_ptr<INodeTree>(CreateParamsOfClass(cls.name).release());
}

// Indexed values are plain integers to the tree and loaded flags plain booleans. Kinds without a
// case of their own, text among them, are expected to be string nodes.
uint32_t ExpectedNodeType(const FeatureRow& f) {
  switch (f.kind) {
    case FeatureKind::kFloat: return kNodeTypeFloat;
    case FeatureKind::kInteger:
    case FeatureKind::kIndexed: return kNodeTypeInteger;
    case FeatureKind::kFlag:
    case FeatureKind::kLoaded: return kNodeTypeBoolean;
    default: return kNodeTypeString;
  }
}

class NodeTreeFeatureTest : public ::testing::TestWithParam<NodeTreeClass> {};

// Goes through the class's own feature table with one object for the whole loop. Values written
// for one feature are still set when the next is checked, so a default found changed can also mean
// that two features share storage.
TEST_P(NodeTreeFeatureTest, EveryFeatureExistsWithItsTypeAndRoundTrips) {
  const NodeTreeClass& cls = GetParam();
  std::unique_ptr<INodeTree> tree = Create(cls);
  ASSERT_NE(tree, nullptr) << cls.name;
  EXPECT_EQ(tree->GetRootNode().GetNodeType(), kNodeTypeCategory);
  for (const FeatureRow& f : cls.features) {
    // Hidden features are skipped altogether; the test says nothing about whether the tree has
    // them.
    if (f.access == FeatureAccess::kHidden) continue;
    SCOPED_TRACE(std::string(cls.name) + "." + f.name);
    EXPECT_TRUE(tree->IsImplemented(f.name));
    EXPECT_TRUE(tree->IsAvailable(f.name));
    EXPECT_EQ(tree->GetNode(std::string(f.name)).GetNodeType(), ExpectedNodeType(f));
    const bool writable = f.access != FeatureAccess::kRO;
    const bool readable = f.access != FeatureAccess::kWO;
    switch (f.kind) {
      case FeatureKind::kFloat: {
        double value = 0;
        ASSERT_EQ(tree->GetFloatNodeValue(f.name, value), readable);
        // The colour pipeline's float registers read its stage objects, which take the
        // written values at the next execution (its own test covers them).
        if (std::string_view(cls.name) == "CColorPipelineParams") break;
        if (f.group[0] == 0) {
          // The register holds a single, so the default is narrowed before comparing; a default of
          // 0.1 could not match exactly as a double.
          EXPECT_EQ(value, static_cast<double>(static_cast<float>(f.defaultValue)));
        }
        double min = 0, max = 0;
        EXPECT_TRUE(tree->GetFloatNodeMin(f.name, min));
        EXPECT_TRUE(tree->GetFloatNodeMax(f.name, max));
        EXPECT_EQ(min, f.min);
        EXPECT_EQ(max, f.max);
        // Three quarters of the way up the range, 3 for a range of 0 to 4. Rounding it to a single
        // first means the value read back can be compared exactly.
        const double wanted = static_cast<float>(f.min + (f.max - f.min) * 0.75);
        EXPECT_EQ(tree->SetFloatNodeValue(f.name, wanted), writable);
        // From here on a float has to be readable, whereas the integer case below also allows
        // features that can be written but not read.
        ASSERT_TRUE(tree->GetFloatNodeValue(f.name, value));
        EXPECT_EQ(value, writable ? wanted : static_cast<double>(static_cast<float>(f.defaultValue)));
        // Set values are clamped to the feature's range.
        if (writable) {
          // Lies above the maximum for any maximum greater than -1: with 4 it writes 9. The call
          // must succeed and store 4, so clamping does not count as an error.
          EXPECT_TRUE(tree->SetFloatNodeValue(f.name, f.max * 2 + 1));
          ASSERT_TRUE(tree->GetFloatNodeValue(f.name, value));
          EXPECT_EQ(value, static_cast<double>(static_cast<float>(f.max)));
        }
        break;
      }
      case FeatureKind::kInteger: {
        int64_t value = -1;
        EXPECT_EQ(tree->GetIntegerNodeValue(f.name, value), readable);
        if (readable) {
          EXPECT_EQ(value, static_cast<int64_t>(f.defaultValue));
        }
        // One below the maximum stays inside a range of at least two integers, for example 254 for
        // 0 to 255. A range of a single value leaves nothing but that value to write.
        const auto wanted = static_cast<int64_t>(f.max == f.min ? f.min : f.max - 1);
        EXPECT_EQ(tree->SetIntegerNodeValue(f.name, wanted), writable);
        // For a feature that can't be read, the result of the write is the only thing checked.
        if (readable) {
          ASSERT_TRUE(tree->GetIntegerNodeValue(f.name, value));
          EXPECT_EQ(value, writable ? wanted : static_cast<int64_t>(f.defaultValue));
        }
        break;
      }
      case FeatureKind::kFlag:
      case FeatureKind::kLoaded: {
        bool value = true;
        ASSERT_TRUE(tree->GetBooleanNodeValue(f.name, value));
        EXPECT_EQ(value, f.defaultValue != 0.0);
        // Writes the opposite of the current value, so an ignored write can't be mistaken for a
        // successful one; a read-only flag must refuse and stay as it was.
        EXPECT_EQ(tree->SetBooleanNodeValue(f.name, !value), writable);
        bool after = value;
        ASSERT_TRUE(tree->GetBooleanNodeValue(f.name, after));
        EXPECT_EQ(after, writable ? !value : value);
        break;
      }
      case FeatureKind::kText: {
        // Starts with text so that an empty default has to come from the read.
        std::string value = "x";
        ASSERT_TRUE(tree->GetStringNodeValue(f.name, value));
        EXPECT_EQ(value, f.defaultText);
        // The longest text the register holds, exactly.
        const std::string longest(f.textLength - 1, 'q');
        ASSERT_TRUE(tree->SetStringNodeValue(f.name, longest));
        ASSERT_TRUE(tree->GetStringNodeValue(f.name, value));
        EXPECT_EQ(value, longest);
        // Writing a short text over the longest one shows that no q is left behind it.
        ASSERT_TRUE(tree->SetStringNodeValue(f.name, "ab"));
        ASSERT_TRUE(tree->GetStringNodeValue(f.name, value));
        EXPECT_EQ(value, "ab");
        break;
      }
      // Other kinds are checked for presence, availability and type above; writing to them could
      // start an action, such as saving a file.
      default:
        break;
    }
  }
  // An unknown name makes the calls return false or an invalid node, without an exception, and the
  // caller's variable keeps its value.
  int64_t untouched = 77;
  EXPECT_FALSE(tree->GetIntegerNodeValue("NoSuchFeature", untouched));
  EXPECT_EQ(untouched, 77);
  EXPECT_FALSE(tree->SetIntegerNodeValue("NoSuchFeature", 1));
  EXPECT_FALSE(tree->IsImplemented("NoSuchFeature"));
  EXPECT_FALSE(tree->IsAvailable("NoSuchFeature"));
  EXPECT_FALSE(tree->GetNode(std::string("NoSuchFeature")).IsValid());
}

INSTANTIATE_TEST_SUITE_P(EveryClass, NodeTreeFeatureTest, ::testing::ValuesIn(NodeTreeClasses()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NodeTreeTest, FloatRegistersCarrySingles) {
  auto params = CreateParamsOfClass("CSimpleSharpenParams");
  ASSERT_NE(params, nullptr);
  ASSERT_TRUE(params->SetFloatNodeValue("SharpenFactor", 0.1));
  double value = 0;
  ASSERT_TRUE(params->GetFloatNodeValue("SharpenFactor", value));
  // The single nearest to 0.1 is about 1.5e-9 above it. The tolerance of 1e-15 is far smaller, so
  // a value carried as a double would fail here.
  EXPECT_NEAR(value, 0.100000001490116, 1e-15);
}

// Results are read from the object every time: nothing is cached between Executes.
TEST(NodeTreeTest, ResultsAreReadFreshAndCannotBeSet) {
  auto results = CreateResultsOfClass("CSimpleAverageResults");
  ASSERT_NE(results, nullptr);
  // Gives access to the numbers behind the nodes, so the test can change them without the tree
  // being told. A cast to the wrong class would throw, as this is a reference cast.
  auto& store = dynamic_cast<CSimpleAverageResults&>(*results).Store();
  double value = -1;
  ASSERT_TRUE(results->GetFloatNodeValue("RedAverage", value));
  EXPECT_EQ(value, 0.0);
  // Number 1 feeds both RedAverage and GrayAverage, which is why the two nodes read 42 below.
  store.SetNumber(1, 42.0);
  ASSERT_TRUE(results->GetFloatNodeValue("RedAverage", value));
  EXPECT_EQ(value, 42.0);
  ASSERT_TRUE(results->GetFloatNodeValue("GrayAverage", value));
  EXPECT_EQ(value, 42.0);
  // RedAverage has been read already, so a cached value would still give 42 here.
  store.SetNumber(1, 43.0);
  ASSERT_TRUE(results->GetFloatNodeValue("RedAverage", value));
  EXPECT_EQ(value, 43.0);
  EXPECT_FALSE(results->SetFloatNodeValue("RedAverage", 1.0));
  ASSERT_TRUE(results->GetFloatNodeValue("RedAverage", value));
  EXPECT_EQ(value, 43.0);
}

class ParameterFileNodeTest : public ::testing::Test {
 protected:
  // Has to be declared before dir_, which is bound to this object's path when the members are
  // initialised in order. Each test gets a new fixture and with it a new folder object.
  const test::CTempFolder folder_{"node-files"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(ParameterFileNodeTest, WritingAPathSavesAndLoadsAndFailuresAreReported) {
  auto saved = CreateParamsOfClass("CSimpleAutoExposureParams");
  ASSERT_NE(saved, nullptr);
  // 99.25 is exact in binary, even as a single, so it can be compared with EXPECT_EQ after the
  // trip through the file.
  ASSERT_TRUE(saved->SetFloatNodeValue("TargetPixelAverage", 99.25));
  const std::string path = (dir_ / "ae.xml").string();
  ASSERT_TRUE(saved->SetStringNodeValue("SaveParameterFile", path));
  // The folder "missing" is not created, so the file can't be written, and the failure has to come
  // back as the result of setting the node.
  EXPECT_FALSE(saved->SetStringNodeValue("SaveParameterFile", (dir_ / "missing" / "ae.xml").string()));

  auto loaded = CreateParamsOfClass("CSimpleAutoExposureParams");
  ASSERT_NE(loaded, nullptr);
  bool flag = true;
  ASSERT_TRUE(loaded->GetBooleanNodeValue("ParameterFileLoaded", flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(loaded->SetStringNodeValue("LoadParameterFile", path));
  double value = 0;
  ASSERT_TRUE(loaded->GetFloatNodeValue("TargetPixelAverage", value));
  EXPECT_EQ(value, 99.25);
  ASSERT_TRUE(loaded->GetBooleanNodeValue("ParameterFileLoaded", flag));
  EXPECT_TRUE(flag);

  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // it is loaded.
  std::ofstream(dir_ / "wrong.xml") << "<settings><Target value=\"5\"/></settings>";
  EXPECT_FALSE(loaded->SetStringNodeValue("LoadParameterFile", (dir_ / "wrong.xml").string()));
  ASSERT_TRUE(loaded->GetBooleanNodeValue("ParameterFileLoaded", flag));
  EXPECT_TRUE(flag);  // set by the earlier load
  // The failed load must not change parameters either: the value from the first file is still
  // there.
  ASSERT_TRUE(loaded->GetFloatNodeValue("TargetPixelAverage", value));
  EXPECT_EQ(value, 99.25);
  std::string nothing;
  // The path can be written but not read back.
  EXPECT_FALSE(loaded->GetStringNodeValue("LoadParameterFile", nothing));
}

// A description file that cannot be found gives no object (and no exception).
TEST(NodeTreeTest, MissingDescriptionGivesNull) {
  const char* old = std::getenv("LUMIVEX_GENICAM_ROOT_V3_0");
  // Copied now because the setenv and unsetenv calls below may invalidate the text that getenv
  // points to.
  const std::string saved = old ? old : "";
  setenv("LUMIVEX_GENICAM_ROOT_V3_0", "/nonexistent-root", 1);
  EXPECT_EQ(CreateParamsOfClass("CDemosaicParams"), nullptr);
  EXPECT_EQ(CreateResultsOfClass("CSimpleAverageResults"), nullptr);
  CImageProcAPI api;
  // A made-up non-null value, not dereferenced, shows that a failing CreateParams itself sets the
  // pointer to null.
  IParams* params = reinterpret_cast<IParams*>(0x1);
  EXPECT_FALSE(api.GetAlgorithmByName("gamma")->CreateParams(&params));
  EXPECT_EQ(params, nullptr);
  unsetenv("LUMIVEX_GENICAM_ROOT_V3_0");
  // An unset variable has to give null just as a wrong folder does.
  EXPECT_EQ(CreateParamsOfClass("CDemosaicParams"), nullptr);
  // old serves as a flag here; the text comes from the copy.
  if (old) setenv("LUMIVEX_GENICAM_ROOT_V3_0", saved.c_str(), 1);
  EXPECT_NE(CreateParamsOfClass("CDemosaicParams"), nullptr);
  // With the descriptions back in place, an unknown class name gives null too.
  EXPECT_EQ(CreateParamsOfClass("CNoSuchParams"), nullptr);
}

// Objects go back to the algorithm that made them. EXPECT is used so that one failing algorithm
// does not hide the ones after it.
TEST(NodeTreeTest, EveryAlgorithmCreatesAndDestroysItsObjects) {
  CImageProcAPI api;
  for (IAlgorithm* algorithm : api.GetAllAlgorithms()) {
    IParams* params = nullptr;
    IResults* results = nullptr;
    EXPECT_TRUE(algorithm->CreateParams(&params)) << algorithm->GetName();
    EXPECT_TRUE(algorithm->CreateResults(&results)) << algorithm->GetName();
    EXPECT_TRUE(algorithm->DestroyParams(params));
    EXPECT_TRUE(algorithm->DestroyResults(results));
  }
}

// The copy algorithm driven by its parameters set by name.
struct CopyByNameRow {
  const char* what;
  int64_t offsetX, offsetY, width, height, mode;
  bool result;
  // Expected size of the destination; the names without the underscore are the size requested
  // through the parameters.
  uint32_t width_, height_;
};

class CopyAlgorithmTest : public ::testing::TestWithParam<CopyByNameRow> {};

TEST_P(CopyAlgorithmTest, ParametersByName) {
  const CopyByNameRow& row = GetParam();
  CImageProcAPI api;
  IAlgorithm* copy = api.GetAlgorithmByName("copyimagebitmap");
  IParams* params = nullptr;
  ASSERT_TRUE(copy->CreateParams(&params));
  for (auto [name, value] : {std::pair{"OffsetX", row.offsetX}, std::pair{"OffsetY", row.offsetY},
                             std::pair{"Width", row.width}, std::pair{"Height", row.height},
                             std::pair{"Mode", row.mode}})
    ASSERT_TRUE(params->SetIntegerNodeValue(name, value)) << name;
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 10, 10, 0, 0));
  // Pixel (x, y) holds y * 10 + x, so a value tells which position it was copied from; the
  // largest, 99, fits a byte.
  for (uint32_t i = 0; i < 100; ++i) source.GetRawData(0)[i] = static_cast<uint8_t>(i);
  CImageBitmap destination;
  EXPECT_EQ(api.ExecuteAlgorithm(copy, &source, &destination, params, nullptr), row.result);
  // Also checked when the copy fails: a region that clips to nothing must leave a 0x0 destination.
  EXPECT_EQ(destination.GetWidth(), row.width_);
  EXPECT_EQ(destination.GetHeight(), row.height_);
  // With both sizes zero the whole image is copied and the offsets are ignored.
  const bool whole = row.width == 0 && row.height == 0;
  if (row.result) {
    // The clip row at (8, 8) starts with 8 * 10 + 8 = 88. The whole copy has offsets of 3 but
    // starts with 0, where a region copy would start with 33.
    EXPECT_EQ(destination.GetRawData(0)[0], whole ? 0 : row.offsetY * 10 + row.offsetX);
  }
  EXPECT_TRUE(copy->DestroyParams(params));
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyAlgorithmTest,
                         ::testing::Values(CopyByNameRow{"zero size copies whole", 3, 3, 0, 0, 0, true, 10, 10},
                                           CopyByNameRow{"clip", 8, 8, 4, 4, 2, true, 2, 2},
                                           CopyByNameRow{"keep", 8, 8, 4, 4, 0, true, 4, 4},
                                           CopyByNameRow{"clips to nothing", 10, 0, 4, 4, 2, false, 0, 0}),
                         test::NameFromWhat());

TEST(CopyAlgorithmTest, ForeignParametersAreRefused) {
  CImageProcAPI api;
  auto foreign = CreateParamsOfClass("CDemosaicParams");
  ASSERT_NE(foreign, nullptr);
  CImageBitmap source;
  ASSERT_TRUE(source.Resize(pfnc::Mono8, 2, 2, 0, 0));
  CImageBitmap destination;
  // The algorithm is picked by its place in the list, so this test depends on that order.
  // Parameters of another class make the call fail instead of being ignored.
  EXPECT_FALSE(api.ExecuteAlgorithm(api.GetAlgorithmByIndex(8), &source, &destination, foreign.get(), nullptr));
  // Null parameters are accepted, so the refusal before was due to the foreign object and not to
  // the images.
  EXPECT_TRUE(api.ExecuteAlgorithm(api.GetAlgorithmByIndex(8), &source, &destination, nullptr, nullptr));
}

}  // namespace
}  // namespace lmvx
