// Every registered algorithm over random inputs: pixel types (named and not), sizes 0 to 40,
// paddings, sources that are their destination, destinations of every shape, and random
// register values (NaN, infinities, extremes) in its parameter and result objects. Nothing
// may read or write outside a buffer (the sanitizer builds run this) or throw; results are
// not judged here, the algorithms' own tests do that.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "acquisition/pixel_type.h"
#include "imageproc/algorithm_registry.h"
#include "imageproc/feature_table.h"
#include "imageproc/node_tree_base.h"
#include "support/pixel_type_mix.h"
#include "support/scratch_dir.h"
#include "test_images.h"

namespace lmvx {
namespace {

// The listed types, then the unlisted ones.
const auto kTypes = [] {
  // The length comes from both lists, so a type added to either joins the sweep without a change
  // here.
  std::array<uint32_t, std::size(test::kListedPixelTypes) + std::size(test::kUnlistedPixelTypes)> all{};
  auto next = std::copy(std::begin(test::kListedPixelTypes), std::end(test::kListedPixelTypes), all.begin());
  std::copy(std::begin(test::kUnlistedPixelTypes), std::end(test::kUnlistedPixelTypes), next);
  return all;
}();

// Holds what the trials share: one generator with a fixed seed, so that a failing trial comes back
// on the next run, and a map from each live parameter or result object to its class name, through
// which its registers are found.
class AlgorithmSweepTest : public test::ScratchDirTest {
 protected:
  // A random value for a register of the feature's kind, as the bytes the port takes.
  std::vector<uint8_t> RandomRegister(const FeatureRow& feature) {
    // The zero fill matters for text, which is copied without a terminator.
    std::vector<uint8_t> bytes(RegisterWidth(feature), 0);
    switch (feature.kind) {
      case FeatureKind::kFloat: {
        static const float kValues[] = {0.0f, 1.0f, -1.0f, 0.45f, 2.5f, 255.0f, 65535.0f, 1e9f, -1e9f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::max(), 1e-30f};
        // One draw in three is a multiple of 1/7 from -100 to about 185.6; the others come from
        // the table of special values.
        const float v = random_() % 3 == 0 ? static_cast<float>(random_() % 2000) / 7.0f - 100.0f
                                           : kValues[random_() % std::size(kValues)];
        std::memcpy(bytes.data(), &v, sizeof v);
        break;
      }
      case FeatureKind::kInteger:
      case FeatureKind::kIndexed: {
        static const uint32_t kValues[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 14, 16, 90, 180, 258, 270, 65535, 65536,
                                           0x7FFFFFFF, 0xFFFFFFFF};
        // One draw in three covers the full 32 bits. The table makes small and boundary values
        // frequent, which uniform draws would almost never hit.
        const uint32_t v = random_() % 3 == 0 ? static_cast<uint32_t>(random_()) : kValues[random_() % std::size(kValues)];
        std::memcpy(bytes.data(), &v, sizeof v);
        break;
      }
      case FeatureKind::kFlag:
        // The value 2 checks a flag byte that is neither 0 nor 1.
        bytes[0] = static_cast<uint8_t>(random_() % 3);
        break;
      case FeatureKind::kText: {
        static const char* kTexts[] = {"", "Horizontal", "Vertical", "NoFlip", "Bilinear", "HQLinear", "PixelGroup",
                                       "Colorized", "OpenCV", "Matrix3x3RGB", "x"};
        // A file name is built with Path and a random extension, including an upper-case one and
        // none at all; other text features get a word from the list, whether or not it suits them.
        std::string text = std::string(feature.name) == "FileName"
                               ? Path(("out" + std::string(kExtensions[random_() % std::size(kExtensions)])).c_str())
                               : kTexts[random_() % std::size(kTexts)];
        // Leaves at least one zero byte at the end: in a register of 8 bytes, "Horizontal" would
        // become "Horizon" and its terminator.
        text.resize(std::min<size_t>(text.size(), bytes.size() - 1));
        std::memcpy(bytes.data(), text.data(), text.size());
        break;
      }
      default:  // file paths and the load outcome: not touched
        // An empty result tells Randomise to leave this register alone.
        bytes.clear();
    }
    return bytes;
  }

  // Each register is rewritten with a chance of one half and otherwise keeps its value, so states
  // build up over the trials. A null tree, or one that is not in classes_, is left untouched.
  void Randomise(INodeTree* tree) {
    auto* port = dynamic_cast<CNodeTree*>(tree);
    const NodeTreeClass* cls = ClassOf(tree);
    if (port == nullptr || cls == nullptr) return;
    for (const FeatureRow& feature : cls->features) {
      if (random_() % 2 == 0) continue;
      const std::vector<uint8_t> bytes = RandomRegister(feature);
      // The outcome of the write is ignored, since a refused value is as acceptable here as a
      // stored one.
      if (!bytes.empty()) port->Write(bytes.data(), feature.reg, static_cast<int64_t>(bytes.size()));
    }
  }

  // Reads every register of the tree into a buffer of its width.
  void ReadAll(INodeTree* tree) {
    auto* port = dynamic_cast<CNodeTree*>(tree);
    const NodeTreeClass* cls = ClassOf(tree);
    if (port == nullptr || cls == nullptr) return;
    for (const FeatureRow& feature : cls->features) {
      // The buffer has exactly the register's width, so a read that writes more runs past the heap
      // block, where a sanitizer sees it. Registers that Randomise skips are read too.
      std::vector<uint8_t> buffer(RegisterWidth(feature));
      port->Read(buffer.data(), feature.reg, static_cast<int64_t>(buffer.size()));
    }
  }

  // Uses find because operator[] would add an entry for an unknown object. Null is never a key, so
  // a null tree has no class.
  const NodeTreeClass* ClassOf(INodeTree* tree) const {
    const auto it = classes_.find(tree);
    return it == classes_.end() ? nullptr : FindNodeTreeClass(it->second);
  }

  std::map<INodeTree*, std::string> classes_;
  static constexpr const char* kExtensions[] = {".png", ".tif", ".bmp", ".jpg", ".PNG", ""};
  std::mt19937 random_{20261216};
};

TEST_F(AlgorithmSweepTest, EveryAlgorithmSurvivesRandomInputs) {
  CImageProcAPI api;
  for (uint32_t index = 0; index < api.GetAlgorithmCount(); ++index) {
    IAlgorithm* algorithm = api.GetAlgorithmByIndex(index);
    ASSERT_NE(algorithm, nullptr);
    // Takes the registry row by the same index as the algorithm, so both lists must have the same
    // order; otherwise registers would be looked up in the wrong class.
    const AlgorithmRow& row = AlgorithmRegistry()[index];
    SCOPED_TRACE(row.key);
    IParams* params = nullptr;
    IResults* results = nullptr;
    ASSERT_TRUE(algorithm->CreateParams(&params));
    ASSERT_TRUE(algorithm->CreateResults(&results));
    // Creation can succeed and still leave a null object, which then gets no entry in the map.
    if (params != nullptr) classes_[params] = row.paramsClass;
    if (results != nullptr) classes_[results] = row.resultsClass;
    // All trials of an algorithm share its parameter and result objects, so a trial also meets
    // whatever earlier ones left in them.
    for (int trial = 0; trial < 150; ++trial) {
      const uint32_t type = kTypes[random_() % std::size(kTypes)];
      // The remainder of 41 gives 0 to 40, so images without columns or rows occur too.
      const uint32_t width = random_() % 41, height = random_() % 41;
      const uint32_t paddingX = random_() % 4;  // odd paddings put 16-bit rows at odd addresses
      const uint32_t paddingY = random_() % 4;
      SCOPED_TRACE(std::to_string(type) + " " + std::to_string(width) + "x" + std::to_string(height) + " padding " +
                   std::to_string(paddingX) + "/" + std::to_string(paddingY) + " trial " + std::to_string(trial));
      CImageBitmap source = test::RandomBitmap(random_, type, width, height, paddingX, paddingY);
      // The destination has its own type and at most 8 x 8 pixels, so it seldom fits the source
      // and the algorithm has to cope with the mismatch.
      CImageBitmap destination = test::RandomBitmap(random_, kTypes[random_() % std::size(kTypes)], random_() % 9,
                                                    random_() % 9, random_() % 3, random_() % 3);
      Randomise(params);
      Randomise(results);
      // SSE is switched off in about one trial of four, so both settings meet the same kinds of
      // input.
      algorithm->SetUsingSSE(random_() % 4 != 0);
      // In place, no destination and no objects each get one draw in eight, and the ordinary call
      // gets the other five. Return values are ignored because refusing an input is allowed.
      switch (random_() % 8) {
        case 0: api.ExecuteAlgorithm(algorithm, &source, &source, params, results); break;  // in place
        case 1: api.ExecuteAlgorithm(algorithm, &source, nullptr, params, results); break;
        case 2: api.ExecuteAlgorithm(algorithm, &source, &destination, nullptr, nullptr); break;
        default: api.ExecuteAlgorithm(algorithm, &source, &destination, params, results); break;
      }
      // Runs after refused calls as well, when the registers may still hold the values Randomise
      // wrote.
      ReadAll(results);
      ReadAll(params);
    }
    algorithm->DestroyParams(params);
    algorithm->DestroyResults(results);
    // The keys are addresses. A later object could be allocated at a freed one and must not
    // inherit its class.
    classes_.clear();
  }
}

}  // namespace
}  // namespace lmvx
