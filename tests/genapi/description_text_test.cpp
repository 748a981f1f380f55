// What the XML reader hands the engine: entities, CDATA, line ends, encodings and zero
// padding must reach node values, formulas, tool tips and raw properties as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "genapi_test_util.h"

namespace {

using namespace GenApi;
using lmvx::test::CMemoryPort;
using lmvx::test::DescriptionWith;
using lmvx::test::Node;

// The description as UTF-16 with a byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

const std::string kNodes =
    "<Integer Name=\"Width\">\r\n"
    "  <ToolTip><![CDATA[Width <in> pixels & more]]></ToolTip>\r\n"
    "  <Description>Line one\r\nline &quot;two&quot; &#x263A;</Description>\r\n"
    "  <Value>640</Value>\r\n"
    "</Integer>\r\n"
    "<IntSwissKnife Name=\"Small\">\r\n"
    "  <pVariable Name=\"W\">Width</pVariable>\r\n"
    "  <Formula>(W &lt; 1000) &amp;&amp; (W &gt;= 2)</Formula>\r\n"
    "</IntSwissKnife>\r\n";

struct TextCase {
  const char* name;
  std::string text;
};

class DescriptionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DescriptionText, ReachesTheNodesAsWritten) {
  CNodeMapRef map;
  map.LoadXMLFromString(GetParam().text);
  CMemoryPort port;
  ASSERT_TRUE(map.Connect(&port));
  IInteger& width = Node<IInteger>(map, "Width");
  EXPECT_EQ(width.GetValue(), 640);
  EXPECT_EQ(width.GetNode()->GetToolTip(), "Width <in> pixels & more");
  EXPECT_EQ(width.GetNode()->GetDescription(), "Line one\nline \"two\" \xE2\x98\xBA");
  EXPECT_EQ(Node<IInteger>(map, "Small").GetValue(), 1);  // 640 < 1000 and 640 >= 2

  gcstring value, attributes;
  ASSERT_TRUE(map.GetNode("Small")->GetProperty("pVariable", value, attributes));
  EXPECT_EQ(value, "Width");
  EXPECT_EQ(attributes, "Name=W");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DescriptionText,
    ::testing::Values(TextCase{"Utf8", DescriptionWith(kNodes)},
                      TextCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + DescriptionWith(kNodes)},
                      TextCase{"Utf16LittleEndian", Utf16(DescriptionWith(kNodes), false)},
                      TextCase{"Utf16BigEndian", Utf16(DescriptionWith(kNodes), true)},
                      // Read from device memory, descriptions often come padded with zeros.
                      TextCase{"ZeroPadded", DescriptionWith(kNodes) + std::string(64, '\0')}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A description declared as ISO-8859-1 is read as such: its texts come out as UTF-8.
TEST(DescriptionTextLatin1, UnitsAndNamesComeOutAsUtf8) {
  std::string text = DescriptionWith(
      "<Float Name=\"Exposure\xB5\"><Value>1.5</Value><Unit>\xB5s</Unit></Float>");
  text.replace(text.find("utf-8"), 5, "ISO-8859-1");
  CNodeMapRef map;
  map.LoadXMLFromString(text);
  IFloat& exposure = Node<IFloat>(map, "Exposure\xC2\xB5");
  EXPECT_EQ(exposure.GetUnit(), "\xC2\xB5s");
}

// Line numbers in error texts count the lines of the text as written, whatever the entities
// and line ends inside it became.
TEST(DescriptionTextErrors, NameTheLineAsWritten) {
  const std::string nodes =
      "<Integer Name=\"X\">\r\n"
      "<ToolTip>a &amp;&amp; b\r\n"
      "\r\n"
      "</ToolTip>\r\n"
      "<pValue>Nope</pValue></Integer>";
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    std::string text = DescriptionWith(nodes);
    CNodeMapRef map;
    try {
      map.LoadXMLFromString(utf16 ? Utf16(text, false) : text);
      FAIL() << "loaded";
    } catch (const GenICam::GenericException& e) {
      std::string what = e.GetDescription();
      // The <pValue> element is on the fifth line of the nodes, after the description's head.
      auto before = text.begin() + static_cast<ptrdiff_t>(text.find("<Integer"));
      size_t head = static_cast<size_t>(std::count(text.begin(), before, '\n'));
      EXPECT_NE(what.find("line " + std::to_string(head + 5)), std::string::npos) << what;
    }
  }
}

}  // namespace
