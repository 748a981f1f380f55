// The large generated description of the load benchmarks: a few thousand features of every
// kind in about 0.69 MB, the size of a rich camera's description.
#pragma once

#include <string>

namespace lmvx::bench {

// Builds the XML of group i, 13 top-level nodes whose names all end in i, so groups never clash.
// Each group owns 64 bytes of address space from 0x1000 + i * 64; group 2 starts at 4224.
inline std::string Feature(int i) {
  std::string n = std::to_string(i);
  std::string address = std::to_string(0x1000 + i * 64);
  // The offset is relative to the group's start. The registers below use offsets 0, 4, 8 and 12
  // with 4 bytes each, then 32 bytes from 16, ending at 48. A new one must fit into the remaining
  // 16 bytes or it overlaps the next group.
  auto reg = [&](const std::string& kind, const std::string& name, int offset, int length, const std::string& extra) {
    return "<" + kind + " Name=\"" + name + "\"><Address>" + std::to_string(0x1000 + i * 64 + offset) +
           "</Address><Length>" + std::to_string(length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" +
           extra + "</" + kind + ">\n";
  };
  // Some nodes share a register on purpose of their references: Int and Conv both use IntReg, Enum
  // and Cmd both use EnumReg, so writing one changes what the other reads. Setting Flt to 5 stores
  // 50. With Int at 10 and Enum at 2, Knife yields 27. The ampersand in its formula must stay
  // escaped for the XML to parse.
  return "<Category Name=\"Cat" + n + "\"><pFeature>Int" + n + "</pFeature><pFeature>Flt" + n +
         "</pFeature><pFeature>Enum" + n + "</pFeature></Category>\n"
         "<Integer Name=\"Int" + n + "\"><ToolTip>An integer feature</ToolTip><pValue>IntReg" + n +
         "</pValue><Min>0</Min><Max>65535</Max><Inc>1</Inc></Integer>\n" +
         reg("IntReg", "IntReg" + n, 0, 4, "<Endianess>BigEndian</Endianess>") +
         reg("MaskedIntReg", "Masked" + n, 4, 4, "<LSB>3</LSB><MSB>9</MSB>") +
         "<Float Name=\"Flt" + n + "\"><pValue>Conv" + n + "</pValue><Min>0</Min><Max>1000</Max><Unit>us</Unit></Float>\n"
         "<Converter Name=\"Conv" + n + "\"><FormulaTo>FROM*10</FormulaTo><FormulaFrom>TO/10</FormulaFrom><pValue>IntReg" +
         n + "</pValue></Converter>\n" + reg("FloatReg", "FltReg" + n, 8, 4, "") +
         "<Enumeration Name=\"Enum" + n + "\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
         "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><EnumEntry Name=\"Auto\"><Value>2</Value></EnumEntry>"
         "<pValue>EnumReg" + n + "</pValue></Enumeration>\n" + reg("IntReg", "EnumReg" + n, 12, 4, "") +
         "<Boolean Name=\"Bool" + n + "\"><pValue>Masked" + n + "</pValue></Boolean>\n"
         "<Command Name=\"Cmd" + n + "\"><pValue>EnumReg" + n + "</pValue><CommandValue>1</CommandValue></Command>\n" +
         reg("StringReg", "Str" + n, 16, 32, "") +
         "<IntSwissKnife Name=\"Knife" + n + "\"><pVariable Name=\"A\">Int" + n + "</pVariable><pVariable Name=\"B\">Enum" +
         n + "</pVariable><Formula>(A * B + 7) &amp; 0xFFFF</Formula></IntSwissKnife>\n";
}

inline std::string LargeDescriptionText() {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"Lumivex\" "
        "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
        "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\">\n";
    // Gives 5200 top-level nodes; the last register ends at address 29680.
    for (int i = 0; i < 400; ++i) t += Feature(i);
    // Every register names this port in its pPort, so the name must stay Device.
    t += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return t;
}

}  // namespace lmvx::bench
