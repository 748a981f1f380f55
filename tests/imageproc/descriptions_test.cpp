// The installed description files are exactly what the feature table generates, so the
// register maps of the classes and the files cannot drift apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "imageproc/algorithm_registry.h"
#include "imageproc/feature_table.h"
#include "support/imageproc_descriptions.h"

namespace lmvx {
namespace {

std::string PathOf(const NodeTreeClass& cls) {
  return std::string(LMVX_SOURCE_DIR) + "/xml/ImageProcApi/" + cls.name + ".xml";
}

TEST(DescriptionFilesTest, InstalledFilesAreWhatTheTableGenerates) {
  const bool regenerate = std::getenv("LMVX_REGENERATE_DESCRIPTIONS") != nullptr;
  for (const NodeTreeClass& cls : NodeTreeClasses()) {
    const std::string generated = test::GenerateDescriptionXml(cls);
    if (regenerate) {
      std::ofstream(PathOf(cls), std::ios::binary) << generated;
      continue;
    }
    std::ifstream file(PathOf(cls), std::ios::binary);
    ASSERT_TRUE(file) << PathOf(cls) << " is missing";
    std::ostringstream installed;
    installed << file.rdbuf();
    EXPECT_EQ(installed.str(), generated) << cls.name << ": regenerate the description files";
  }
}

// Every class the registry's algorithms create has a row (and so a file); every row is used.
TEST(DescriptionFilesTest, RegistryClassesAndTableRowsMatch) {
  std::set<std::string> used;
  for (const AlgorithmRow& row : AlgorithmRegistry()) {
    for (const char* cls : {row.paramsClass, row.resultsClass}) {
      if (cls == nullptr) continue;
      EXPECT_NE(FindNodeTreeClass(cls), nullptr) << cls;
      used.insert(cls);
    }
  }
  for (const NodeTreeClass& cls : NodeTreeClasses()) EXPECT_TRUE(used.count(cls.name)) << cls.name;
  EXPECT_EQ(NodeTreeClasses().size(), 20u);
}

TEST(DescriptionFilesTest, RegistersAndNamesAreUniquePerClass) {
  for (const NodeTreeClass& cls : NodeTreeClasses()) {
    std::set<uint32_t> regs;
    std::set<std::string> names;
    for (const FeatureRow& f : cls.features) {
      EXPECT_TRUE(regs.insert(f.reg).second) << cls.name << " register " << f.reg;
      EXPECT_TRUE(names.insert(f.name).second) << cls.name << " " << f.name;
      EXPECT_LE(f.min, f.max) << cls.name << " " << f.name;
      EXPECT_TRUE(f.kind == FeatureKind::kText || (f.defaultValue >= f.min && f.defaultValue <= f.max)) << f.name;
    }
  }
}

}  // namespace
}  // namespace lmvx
