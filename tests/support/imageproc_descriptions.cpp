#include "imageproc_descriptions.h"

#include <sstream>

#include "imageproc/parameter_files.h"

namespace lmvx::test {

namespace {

const char* AccessText(FeatureAccess access) {
  switch (access) {
    case FeatureAccess::kRO: return "RO";
    case FeatureAccess::kWO: return "WO";
    default: return "RW";
  }
}

std::string IntegerText(double value) { return std::to_string(static_cast<long long>(value)); }

// The register node that carries a feature on the class's port. Register nodes are never
// cached: a result read after Execute must reach the object.
void AppendRegister(std::ostringstream& out, const char* element, const std::string& name, const FeatureRow& f,
                    bool integer) {
  out << "  <" << element << " Name=\"" << name << "\">\n";
  if (name != f.name) out << "    <Visibility>Invisible</Visibility>\n";
  out << "    <Address>" << f.reg << "</Address>\n"
      << "    <Length>" << RegisterWidth(f) << "</Length>\n"
      << "    <AccessMode>" << AccessText(f.access) << "</AccessMode>\n"
      << "    <pPort>Device</pPort>\n"
      << "    <Cachable>NoCache</Cachable>\n";
  if (integer) out << "    <Sign>Unsigned</Sign>\n";
  if (std::string(element) != "StringReg") out << "    <Endianess>LittleEndian</Endianess>\n";
  out << "  </" << element << ">\n";
}

}  // namespace

std::string GenerateDescriptionXml(const NodeTreeClass& cls) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<!-- Generated from the feature table (src/imageproc/feature_table.cpp); do not edit. -->\n"
      << "<RegisterDescription ModelName=\"" << cls.name << "\" VendorName=\"Lumivex\""
      << " StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
      << " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
      << " ProductGuid=\"6c2f9a1e-5b3d-4e7a-9c0f-1a2b3c4d5e6f\" VersionGuid=\"0d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6\""
      << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
  out << "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
  for (const FeatureRow& f : cls.features)
    if (f.access != FeatureAccess::kHidden) out << "    <pFeature>" << f.name << "</pFeature>\n";
  out << "  </Category>\n";
  for (const FeatureRow& f : cls.features) {
    const std::string reg = std::string(f.name) + "Reg";
    switch (f.kind) {
      case FeatureKind::kFloat:
        out << "  <Float Name=\"" << f.name << "\">\n"
            << "    <pValue>" << reg << "</pValue>\n"
            << "    <Min>" << ToGeneralString(f.min) << "</Min>\n"
            << "    <Max>" << ToGeneralString(f.max) << "</Max>\n"
            << "    <Representation>PureNumber</Representation>\n"
            << "  </Float>\n";
        AppendRegister(out, "FloatReg", reg, f, false);
        break;
      case FeatureKind::kInteger:
      case FeatureKind::kIndexed:
        out << "  <Integer Name=\"" << f.name << "\">\n"
            << "    <pValue>" << reg << "</pValue>\n"
            << "    <Min>" << IntegerText(f.min) << "</Min>\n"
            << "    <Max>" << IntegerText(f.max) << "</Max>\n"
            << "    <Inc>1</Inc>\n"
            << "    <Representation>Linear</Representation>\n"
            << "  </Integer>\n";
        AppendRegister(out, "IntReg", reg, f, true);
        break;
      case FeatureKind::kFlag:
      case FeatureKind::kLoaded:
        if (f.access == FeatureAccess::kHidden) break;
        out << "  <Boolean Name=\"" << f.name << "\">\n"
            << "    <pValue>" << reg << "</pValue>\n"
            << "    <OnValue>1</OnValue>\n"
            << "    <OffValue>0</OffValue>\n"
            << "  </Boolean>\n";
        AppendRegister(out, "IntReg", reg, f, true);
        break;
      case FeatureKind::kText:
      case FeatureKind::kLoad:
      case FeatureKind::kSave:
        AppendRegister(out, "StringReg", f.name, f, false);
        break;
    }
  }
  out << "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n"
      << "</RegisterDescription>\n";
  return out.str();
}

}  // namespace lmvx::test
