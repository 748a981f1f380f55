// The description file of a parameter or result class, generated from its row of the
// feature table (src/imageproc/feature_table.cpp). The files in xml/ImageProcApi/ are this
// output; regenerate them with
//   LMVX_REGENERATE_DESCRIPTIONS=1 build/release/tests/imageproc/imageproc_descriptions_test
#pragma once

#include <string>

#include "imageproc/feature_table.h"

namespace lmvx::test {

std::string GenerateDescriptionXml(const NodeTreeClass& cls);

}  // namespace lmvx::test
