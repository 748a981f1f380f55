// The XML reader for GenICam descriptions: tree shape, texts and entities, element ids,
// prolog and epilog, UTF-16 input, malformed markup, document lifetime and hostile sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genapi/builder.h"
#include "genapi/property_names.h"
#include "genapi/xml_document.h"

namespace {

using namespace std::string_literals;
using GenApi::detail::CXmlAttribute;
using GenApi::detail::CXmlDocument;
using GenApi::detail::CXmlElement;
using GenApi::detail::EProp;
using GenApi::detail::PropertyId;

// Parses well-formed `text` into `doc` and returns the root (null, with a failure, if refused).
CXmlElement Load(CXmlDocument& doc, std::string_view text) {
  std::string error;
  size_t offset = 0;
  bool ok = doc.Parse(text, error, offset);
  EXPECT_TRUE(ok) << "refused (" << error << " at " << offset << "): " << text;
  if (ok) {
    EXPECT_TRUE(doc.Root()) << "no root after a successful parse: " << text;
  }
  return ok ? doc.Root() : CXmlElement();
}

// Every element of the subtree in document order, without recursion.
std::vector<CXmlElement> AllElements(CXmlElement root) {
  std::vector<CXmlElement> out;
  std::vector<CXmlElement> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    CXmlElement e = pending.back();
    pending.pop_back();
    out.push_back(e);
    std::vector<CXmlElement> children;
    for (CXmlElement c = e.FirstChild(); c; c = c.NextSibling()) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

// A compact picture of a subtree: name[attr=value,...]"text"{child child ...}.
std::string Shape(CXmlElement e) {
  std::string s(e.Name());
  if (!e.Attributes().empty()) {
    s += '[';
    for (const CXmlAttribute& a : e.Attributes()) {
      if (s.back() != '[') s += ',';
      s.append(a.Name()).append("=").append(a.Value());
    }
    s += ']';
  }
  if (!e.Text().empty()) s.append("\"").append(e.Text()).append("\"");
  if (e.FirstChild()) {
    s += '{';
    for (CXmlElement c = e.FirstChild(); c; c = c.NextSibling()) {
      if (s.back() != '{') s += ' ';
      s += Shape(c);
    }
    s += '}';
  }
  return s;
}

// Each element's offset must lead to its own start tag in the document's text.
void ExpectOffsetsAtStartTags(const CXmlDocument& doc) {
  for (CXmlElement e : AllElements(doc.Root())) {
    std::string tag = "<" + std::string(e.Name());
    ASSERT_LT(doc.Offset(e), doc.Text().size()) << e.Name();
    EXPECT_EQ(doc.Text().substr(doc.Offset(e), tag.size()), tag) << "offset " << doc.Offset(e);
  }
}

// `text` with a byte-order mark, as UTF-16 in the given byte order.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::u16string units = u"\uFEFF" + std::u16string(text);
  std::string out;
  for (char16_t u : units) {
    char high = static_cast<char>(u >> 8);
    char low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

struct ShapeRow {
  std::string xml;
  std::string shape;
};

void ExpectShapes(const std::vector<ShapeRow>& rows) {
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.xml);
    CXmlDocument doc;
    CXmlElement root = Load(doc, row.xml);
    if (!root) continue;
    EXPECT_EQ(Shape(root), row.shape);
    ExpectOffsetsAtStartTags(doc);
  }
}

// ---- Structure ----

TEST(XmlDocumentStructure, BuildsTheTreeAsWritten) {
  ExpectShapes({
      {"<r/>", "r"},
      {"<r />", "r"},
      {"<r></r>", "r"},
      {"<r></r  >", "r"},
      {"<r><a/><b>t</b><c x=\"1\"></c></r>", "r{a b\"t\" c[x=1]}"},
      {"<r><a><b><c/></b><d/></a><e/></r>", "r{a{b{c} d} e}"},
      {"<r>\n  <a/>\n  <a/>\n</r>", "r{a a}"},
      {"<r><!-- c --><a/><?pi x?><b/></r>", "r{a b}"},
      {"<r\n  a=\"1\"\n\tb = '2'  c\n=\n\"3\"\n></r>", "r[a=1,b=2,c=3]"},
      {"<r x=\"it's\" y='say \"hi\"'/>", "r[x=it's,y=say \"hi\"]"},
      {"<r a=\"\"/>", "r[a=]"},
      {"<g:Node-1.x_y/>", "g:Node-1.x_y"},
      {"<caf\xC3\xA9 n\xC3\xA9=\"1\"/>", "caf\xC3\xA9[n\xC3\xA9=1]"},
      {"<r><b>inner</b></r>", "r{b\"inner\"}"},
  });
}

TEST(XmlDocumentStructure, ChildAndNextNamedPickOnlyThatName) {
  CXmlDocument doc;
  CXmlElement r = Load(doc, "<r><xy>0</xy><x>1</x><y/><x>2</x><z><x>deep</x></z><x>3</x><X>4</X></r>");
  ASSERT_TRUE(r);
  std::vector<std::string> texts;
  for (CXmlElement x = r.Child("x"); x; x = x.NextNamed()) texts.push_back(std::string(x.Text()));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(r.Child("xy").Text(), "0");
  EXPECT_FALSE(r.Child("none"));
  EXPECT_FALSE(r.Child(""));
  EXPECT_FALSE(r.Child("xyz"));
  EXPECT_EQ(r.Child("X").Text(), "4");
  EXPECT_FALSE(r.Child("X").NextNamed());
  EXPECT_FALSE(r.Child("y").NextNamed());
  EXPECT_FALSE(r.Child("y").FirstChild());
  EXPECT_FALSE(r.Child("y").Child("x"));
  EXPECT_EQ(r.Child("z").Child("x").Text(), "deep");
  EXPECT_EQ(r.Child("z").Child("x").NextNamed(), CXmlElement());
  EXPECT_FALSE(r.NextSibling());
  EXPECT_FALSE(r.NextNamed());
}

// Names the loader knows and names it does not, side by side and alike: each lookup finds
// exactly the elements of its name.
TEST(XmlDocumentStructure, ChildAndNextNamedAmongKnownAndOtherNames) {
  CXmlDocument doc;
  CXmlElement r = Load(doc,
                       "<r><EnumEntryX>a</EnumEntryX><EnumEntry>1</EnumEntry><enumEntry>b</enumEntry><Value>v</Value>"
                       "<EnumEntry>2</EnumEntry><EnumEntryX>c</EnumEntryX><ImposedAccessMode>RO</ImposedAccessMode>"
                       "<EnumEntry>3</EnumEntry><ImposedAccessModeX>d</ImposedAccessModeX></r>");
  ASSERT_TRUE(r);
  struct Row {
    std::string name;
    std::vector<std::string> texts;
  };
  const std::vector<Row> rows = {
      {"EnumEntry", {"1", "2", "3"}},      {"EnumEntryX", {"a", "c"}}, {"enumEntry", {"b"}},
      {"Value", {"v"}},                    {"ImposedAccessMode", {"RO"}},
      {"ImposedAccessModeX", {"d"}},       {"EnumEntr", {}},           {"Enumeration", {}},
      {"ImposedAccessMod", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> texts;
    for (CXmlElement e = r.Child(row.name); e; e = e.NextNamed()) texts.emplace_back(e.Text());
    EXPECT_EQ(texts, row.texts);
  }
}

TEST(XmlDocumentStructure, FindsAttributesByWholeName) {
  CXmlDocument doc;
  CXmlElement r = Load(doc, "<r Name=\"N\" NameSpace='Custom' Empty=\"\" z = \"last\"/>");
  ASSERT_TRUE(r);
  ASSERT_EQ(r.Attributes().size(), 4u);
  EXPECT_EQ(r.Attributes()[0].Name(), "Name");
  EXPECT_EQ(r.Attributes()[3].Name(), "z");
  struct Row {
    std::string_view name;
    bool present;
    std::string_view value;
  };
  const std::vector<Row> rows = {
      {"Name", true, "N"},     {"NameSpace", true, "Custom"}, {"Empty", true, ""},  {"z", true, "last"},
      {"Nam", false, ""},      {"NameS", false, ""},          {"name", false, ""}, {"", false, ""},
      {"Missing", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CXmlAttribute* a = r.FindAttribute(row.name);
    EXPECT_EQ(a != nullptr, row.present);
    if (a) {
      EXPECT_EQ(a->Name(), row.name);
    }
    EXPECT_EQ(r.Attribute(row.name), row.value);
  }
  CXmlDocument bare;
  CXmlElement b = Load(bare, "<b>t</b>");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b.Attributes().empty());
  EXPECT_EQ(b.FindAttribute("x"), nullptr);
  EXPECT_EQ(b.Attribute("x"), "");
}

TEST(XmlDocumentStructure, OffsetsPointAtStartTags) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!-- <fake> -->\n<r k=\"<v>\">\n  <a>x &amp; y</a><b/>\n"
      "  <![CDATA[<c>]]><c>t</c></r>\n";
  CXmlDocument doc;
  CXmlElement r = Load(doc, xml);
  ASSERT_TRUE(r);
  EXPECT_EQ(doc.Offset(r), xml.find("<r"));
  EXPECT_EQ(doc.Offset(r.Child("c")), xml.find("<c>t"));
  ExpectOffsetsAtStartTags(doc);
  // Texts decoded and line ends normalised before an element must not move its offset
  // away from its tag.
  CXmlDocument crlf;
  ASSERT_TRUE(Load(crlf, "<r>\r\n a&lt;b&#x1F600;\r\n<c/>\r<d x=\"&amp;\r\n\"/></r>"));
  ExpectOffsetsAtStartTags(crlf);
  EXPECT_EQ(Shape(crlf.Root()), "r\"\n a<b\xF0\x9F\x98\x80\n\"{c d[x=& ]}");
}

// Line numbers for messages are counted in Text() up to an offset, so decoding texts and
// attribute values must not add or remove line ends before later elements.
TEST(XmlDocumentStructure, LineEndsBeforeAnElementGiveItsLine) {
  struct Row {
    std::string xml;
    size_t line;  // of <a/>
  };
  const std::vector<Row> rows = {
      {"<r>\n\n<a/></r>", 3},
      {"<r>&amp;\n\n<a/></r>", 3},
      {"<r>x\n&lt;&lt;&lt;\n<a/></r>", 3},
      {"<r>x\r\n\r\n<a/></r>", 3},
      {"<r>x\r\ry\r<a/></r>", 4},
      {"<r v=\"a\nb\">\n<a/></r>", 3},
      {"<r v=\"&amp;\n\n&amp;\">\n<a/></r>", 4},
      {"<r>\n<![CDATA[p\r\nq]]>\n<a/></r>", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    CXmlDocument doc;
    CXmlElement a = Load(doc, row.xml);
    if (!a || !a.Child("a")) continue;
    EXPECT_EQ(static_cast<size_t>(GenApi::detail::LineAt(doc.Source(row.xml), doc.Offset(a.Child("a")))), row.line);
  }
}

// ---- Texts ----

// Each row's text parsed alone: its root element's own text.
struct TextRow {
  std::string xml;
  std::string text;
};
void ExpectRootTexts(const std::vector<TextRow>& rows) {
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.xml);
    CXmlDocument doc;
    CXmlElement a = Load(doc, row.xml);
    if (a) {
      EXPECT_EQ(a.Text(), row.text);
    }
  }
}

TEST(XmlDocumentText, DecodesCharacterData) {
  ExpectRootTexts({
      {"<a>x &lt; y</a>", "x < y"},
      {"<a>&lt;&gt;&amp;&quot;&apos;</a>", "<>&\"'"},
      {"<a>&amp;lt;</a>", "&lt;"},
      {"<a>&#65;&#x42;&#x6a;&#x6A;</a>", "ABjj"},
      {"<a>&#233;</a>", "\xC3\xA9"},
      {"<a>&#xE9;</a>", "\xC3\xA9"},
      {"<a>&#x20AC;</a>", "\xE2\x82\xAC"},
      {"<a>&#x1F600;</a>", "\xF0\x9F\x98\x80"},
      {"<a>&#128512; end</a>", "\xF0\x9F\x98\x80 end"},
      {"<a>&foo;</a>", "&foo;"},
      {"<a>x &lt y; AT&amp T</a>", "x &lt y; AT&amp T"},
      {"<a>&#X41;&#xD800;&#x110000;&#0;&#x;&#12a;</a>", "&#X41;&#xD800;&#x110000;&#0;&#x;&#12a;"},
      {"<a>&#x10FFFF;</a>", "\xF4\x8F\xBF\xBF"},
      {"<a>a &foo; b &amp; c</a>", "a &foo; b & c"},
      {"<a>caf\xC3\xA9</a>", "caf\xC3\xA9"},
      {"<a><![CDATA[x &lt; <y> & z]]></a>", "x &lt; <y> & z"},
      {"<a>\n\t<![CDATA[ cd ]]></a>", " cd "},
      {"<a><![CDATA[]]]]></a>", "]]"},
      {"<a>  padded  </a>", "  padded  "},
      {"<a>\n  <b/>text</a>", "text"},
      {"<a>\n  <!-- c -->\n  text</a>", "\n  text"},
      {"<a>first<b/>second</a>", "first"},
      {"<a>   </a>", ""},
      {"<a>\n  <b>inner</b>\n</a>", ""},
      {"<a></a>", ""},
      {"<a>line1\r\nline2\rline3\nline4</a>", "line1\nline2\nline3\nline4"},
      {"<a>\r\n\r\nx</a>", "\n\nx"},
      {"<a><![CDATA[p\r\nq]]></a>", "p\nq"},
      {"<a>x > y</a>", "x > y"},
      {"<a>'quoted' \"too\"</a>", "'quoted' \"too\""},
  });
}

// Comments and processing instructions inside a text do not end it: the parts around them
// are one text, CDATA sections included; a child element ends it.
TEST(XmlDocumentText, JoinsTextAroundCommentsAndInstructions) {
  ExpectRootTexts({
      {"<a>A <!-- note --> * 2 + 1</a>", "A  * 2 + 1"},
      {"<a>(((<!-- note -->A)) )? 1 : 0</a>", "(((A)) )? 1 : 0"},
      {"<a>1<?pi data?>2<!--x-->3</a>", "123"},
      {"<a>x<!--c--> <!--d--> y</a>", "x  y"},
      {"<a>x<!--c-->   \n</a>", "x"},
      {"<a>\n  <!-- lead -->\n  x <!-- c --> &amp; y\n</a>", "\n  x  & y\n"},
      {"<a><![CDATA[p < q]]><!-- c --> &amp;&amp; r</a>", "p < q && r"},
      {"<a>s<!-- c --><![CDATA[<t>]]>u</a>", "s<t>u"},
      {"<a>one<!-- c -->two<b/>three</a>", "onetwo"},
      {"<a>\r\nx<!-- c -->\r\ny</a>", "\nx\ny"},
      {"<a><!-- only a comment --></a>", ""},
      {"<a>  <?pi?>  </a>", ""},
  });
  // Elements that follow keep their own names, attributes and texts.
  CXmlDocument doc;
  CXmlElement r = Load(doc, "<r><f>a<!-- c -->b</f><g k='v'>c<!-- d --><![CDATA[d]]></g><h>e</h></r>");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.Child("f").Text(), "ab");
  EXPECT_EQ(r.Child("g").Text(), "cd");
  EXPECT_EQ(r.Child("g").Attribute("k"), "v");
  EXPECT_EQ(r.Child("h").Text(), "e");
}

TEST(XmlDocumentText, DecodesAttributeValues) {
  struct Row {
    std::string xml;
    std::string value;
  };
  const std::vector<Row> rows = {
      {"<a v=\"1\"/>", "1"},
      {"<a v='1'/>", "1"},
      {"<a v = \"1\" />", "1"},
      {"<a v=\"\"/>", ""},
      {"<a v=\"a\tb\nc\rd\"/>", "a b c d"},
      {"<a v=\"a\r\nb\"/>", "a b"},
      {"<a v=\"  keep  \"/>", "  keep  "},
      {"<a v=\"&lt;&amp;&gt;&quot;&apos;\"/>", "<&>\"'"},
      {"<a v='&apos;&quot;'/>", "'\""},
      {"<a v=\"&#65;&#x42;&#xE9;\"/>", "AB\xC3\xA9"},
      {"<a v=\"&foo; &amp;\"/>", "&foo; &"},
      {"<a v=\"x>y\"/>", "x>y"},
      {"<a w=\"0\" v=\"second\"/>", "second"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    CXmlDocument doc;
    CXmlElement a = Load(doc, row.xml);
    if (a) {
      EXPECT_EQ(a.Attribute("v"), row.value);
    }
  }
}

// ---- Element ids ----

TEST(XmlDocumentIds, EveryKnownNameGetsItsNumber) {
  struct Row {
    std::string name;
    EProp id;
  };
  std::vector<Row> rows = {
#define LMVX_TEST_ROW(n) {#n, EProp::n},
      LMVX_GENAPI_ELEMENT_NAMES(LMVX_TEST_ROW)
#undef LMVX_TEST_ROW
  };
  // Near misses of known names: one byte changed at the start, middle or end, one too many
  // or too few, at every length class (under 4, under 8, under 16, longer).
  for (const char* other : {"Whatever", "pvalue", "pValueX", "pValu", "g:pValue", "Other", "RegisterDescription", "Mi",
                            "Mx", "Ma", "LSb", "Bi", "Bitt", "Unis", "Floa", "FloatReh", "GloatReg", "Endianes",
                            "DisplayPrecisiom", "DisplayPrecisio", "EisplayPrecision", "ImposedAxcessMode",
                            "ImposedAccessModf", "ImposedAccessModes", "JmposedAccessMode", "ImposedAccessMod"})
    rows.push_back({other, EProp::Other});
  std::string xml = "<RegisterDescription>";
  for (const Row& row : rows) xml += "<" + row.name + (row.name.size() % 2 ? "/>" : " a='1'>t</" + row.name + ">");
  xml += "</RegisterDescription>";
  CXmlDocument doc;
  CXmlElement root = Load(doc, xml);
  ASSERT_TRUE(root);
  EXPECT_EQ(root.Id(), EProp::Other);
  CXmlElement e = root.FirstChild();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Name(), row.name);
    EXPECT_EQ(e.Id(), row.id);
    EXPECT_EQ(e.Id(), PropertyId(row.name.c_str()));
    e = e.NextSibling();
  }
  EXPECT_FALSE(e);
}

// ---- Prolog and epilog ----

TEST(XmlDocumentProlog, SkipsWhatSurroundsTheRoot) {
  ExpectShapes({
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r><a/></r>", "r{a}"},
      {"<?xml version='1.0'?><!-- c --><?pi data?>\n<r/>", "r"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r>t</r>", "r\"t\""},
      {"\xEF\xBB\xBF<r/>", "r"},
      {"<!DOCTYPE r>\n<r/>", "r"},
      {"<!DOCTYPE r SYSTEM \"r.dtd\">\n<r/>", "r"},
      {"<!DOCTYPE r [\n  <!ELEMENT r ANY>\n  <!ATTLIST r a CDATA \"x>y\">\n]>\n<r/>", "r"},
      {"<!DOCTYPE r [ <!ENTITY e \"]>\"> ]><r/>", "r"},
      {"<!DOCTYPE r [ <!-- don't --> ]><r/>", "r"},
      {"<!DOCTYPE r [ <?pi it's?> ]><r/>", "r"},
      {"<r/><!-- after --><?pi after?>\n", "r"},
      // Reading ends with the root: devices pad the descriptions they hold.
      {"<r>x</r>\0\0\0\0"s, "r\"x\""},
      {"<r/>\xFF\xFF garbage <b>"s, "r"},
      {"<r/></a>", "r"},
      {"<r/><b/>", "r"},
      {"<r/><!DOCTYPE a>", "r"},
      {"  \r\n\t<r>x</r>\r\n  ", "r\"x\""},
      {"<?xml version=\"1.0\"?><!-- <notroot/> --><r><?pi <notchild/>?></r>", "r"},
  });
}

// ---- ISO-8859-1 ----

TEST(XmlDocumentLatin1, ConvertsWhenTheDeclarationSaysSo) {
  ExpectRootTexts({
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xB5s \xE9</a>", "\xC2\xB5s \xC3\xA9"},
      {"<?xml version='1.0' encoding='latin1'?><a>\xB5</a>", "\xC2\xB5"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC2\xB5</a>", "\xC2\xB5"},  // UTF-8 stays
      {"<a>\xC2\xB5</a>", "\xC2\xB5"},                                             // no declaration
  });
}

// ---- UTF-16 ----

TEST(XmlDocumentUtf16, ConvertsBothByteOrdersToUtf8) {
  const std::u16string xml =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r k=\"v\u00E9\">\r\n<a>caf\u00E9 \U0001F600\u20AC</a><b/></r>";
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    CXmlDocument doc;
    CXmlElement r = Load(doc, Utf16(xml, bigEndian));
    if (!r) continue;
    EXPECT_EQ(Shape(r), "r[k=v\xC3\xA9]{a\"caf\xC3\xA9 \xF0\x9F\x98\x80\xE2\x82\xAC\" b}");
    EXPECT_EQ(doc.Text().find('\0'), std::string_view::npos);
    EXPECT_NE(doc.Text().find("<a>caf\xC3\xA9"), std::string_view::npos);
    ExpectOffsetsAtStartTags(doc);
  }
}

// ---- Malformed input ----

TEST(XmlDocumentErrors, RefusesMalformedMarkup) {
  struct Row {
    std::string name;
    std::string xml;
    size_t earliest;  // the fault cannot be found before this offset
  };
  const std::vector<Row> rows = {
      {"empty text", "", 0},
      {"blanks only", " \r\n\t ", 0},
      {"no element", "<?xml version=\"1.0\"?>\n<!-- just a comment -->", 0},
      {"text only", "just text", 0},
      {"unterminated start tag", "<a", 0},
      {"unterminated start tag after attribute", "<a x=\"1\"", 0},
      {"unterminated empty tag", "<a/", 0},
      {"unterminated end tag", "<a></a", 3},
      {"end tag mismatch", "<a></b>", 3},
      {"end tag of a prefix", "<ab></a>", 4},
      {"end tag of a longer name", "<a></ab>", 3},
      {"crossed end tags", "<a><b></a></b>", 6},
      {"unclosed child", "<a><b></b>", 0},
      {"unclosed root with text", "<a>text", 0},
      {"attribute without =", "<a x/>", 2},
      {"attribute without = before another", "<a x y=\"1\"/>", 2},
      {"attribute without value", "<a x=/>", 2},
      {"unquoted attribute value", "<a x=1/>", 2},
      {"attribute value without closing quote", "<a x=\"1/>", 2},
      {"attribute value with mixed quotes", "<a x='1\"/>", 2},
      {"unterminated comment", "<!-- open", 0},
      {"unterminated comment in element", "<a><!-- open </a>", 3},
      {"unterminated CDATA", "<a><![CDATA[open</a>", 3},
      {"unterminated PI", "<?pi open", 0},
      {"unterminated PI in element", "<a><?pi open</a>", 3},
      {"unterminated XML declaration", "<?xml version=\"1.0\"", 0},
      {"unterminated DOCTYPE", "<!DOCTYPE r [ <!ELEMENT r ANY>", 0},
      {"stray end tag", "</a>", 0},
      {"stray end tag before root", "</a><a/>", 0},
      {"zero byte in character data", "<a>x\0y</a>"s, 4},
      {"zero byte in an attribute value", "<a v=\"x\0\"/>"s, 7},
      {"zero byte in CDATA", "<a><![CDATA[x\0]]></a>"s, 13},
      {"digit starts a name", "<1a/>", 0},
      {"dash starts a child name", "<a><-b/></a>", 3},
      {"blank after <", "< a/>", 0},
      {"lone < in text", "<a>x < y</a>", 3},
      {"NUL inside a start tag", "<a\0/>"s, 0},
      {"NUL before an attribute", "<a x=\"1\"\0/>"s, 2},
      {"NUL as name", "<\0a/>"s, 0},
      {"NUL in an end tag", "<a></a\0>"s, 3},
      {"UTF-16 lone high surrogate", Utf16(u"<a>x\xD800</a>", false), 0},
      {"UTF-16 lone low surrogate", Utf16(u"<a>x\xDC00y</a>", true), 0},
      {"UTF-16 high surrogate at the end", Utf16(u"<a/>\xD800", false), 0},
      {"UTF-32 byte-order mark", "\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0"s, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CXmlDocument doc;
    std::string error;
    size_t offset = 12345678;
    EXPECT_FALSE(doc.Parse(row.xml, error, offset));
    EXPECT_FALSE(error.empty());
    EXPECT_LE(offset, row.xml.size());
    EXPECT_GE(offset, row.earliest) << error;
    EXPECT_FALSE(doc.Root());
  }
}

// Not well-formed XML either, though nothing is lost when such input is read leniently:
// refusing it keeps descriptions portable to stricter readers.
TEST(XmlDocumentErrors, RefusesWhatXmlForbidsAroundElements) {
  struct Row {
    std::string name;
    std::string xml;
  };
  const std::vector<Row> rows = {
      {"attributes run together", "<a x=\"1\"y=\"2\"/>"},
      {"text before the root", "x<a/>"},
      {"CDATA before the root", "<![CDATA[x]]><a/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CXmlDocument doc;
    std::string error;
    size_t offset = 0;
    EXPECT_FALSE(doc.Parse(row.xml, error, offset));
    EXPECT_FALSE(doc.Root());
  }
}

// ---- Elements told of as they complete ----

// Notes each element it is told of (name, depth, its text and child count at that moment)
// and descends into elements called "g".
class CRecordingSink final : public GenApi::detail::IXmlElementSink {
 public:
  explicit CRecordingSink(bool takeRoot = true) : takeRoot_(takeRoot) {}
  bool RootOpened(CXmlElement root) override {
    log += "root:" + std::string(root.Name()) + " ";
    return takeRoot_;
  }
  bool Descends(CXmlElement element, size_t depth) override {
    return element.Name() == "g" && depth < 2;
  }
  void Closed(CXmlElement element, size_t depth) override {
    size_t children = 0;
    for (CXmlElement c = element.FirstChild(); c; c = c.NextSibling()) ++children;
    log += std::string(element.Name()) + "@" + std::to_string(depth) + "\"" + std::string(element.Text()) + "\"/" +
           std::to_string(children) + " ";
  }
  std::string log;

 private:
  bool takeRoot_;
};

TEST(XmlDocumentSink, IsToldOfEachCompleteElementInDocumentOrder) {
  struct Row {
    std::string xml;
    bool takeRoot;
    std::string log;
  };
  const std::vector<Row> rows = {
      {"<r/>", true, ""},  // an empty root has no children to tell of
      {"<r>text</r>", true, ""},
      {"<r><a>1</a><b/><c x='1'><d/><d/></c></r>", true, "root:r a@0\"1\"/0 b@0\"\"/0 c@0\"\"/2 "},
      // Texts are whole when told of: joined across comments, entities resolved.
      {"<r><a>x<!-- c -->y &amp; z</a></r>", true, "root:r a@0\"xy & z\"/0 "},
      // Children of a descended element come before it; depth counts those around them.
      {"<r><g><a/><g><b>t</b></g></g><c/></r>", true, "root:r a@1\"\"/0 b@2\"t\"/0 g@1\"\"/1 g@0\"\"/2 c@0\"\"/0 "},
      // Beyond the depth the sink accepts, an element is told of as a whole.
      {"<r><g><g><g><x/></g></g></g></r>", true, "root:r g@2\"\"/1 g@1\"\"/1 g@0\"\"/1 "},
      {"<r><a/><b/></r>", false, "root:r "},
      {"<?xml version='1.0'?><!-- c --><r><a/></r>", true, "root:r a@0\"\"/0 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    CXmlDocument doc;
    CRecordingSink sink(row.takeRoot);
    std::string error;
    size_t offset = 0;
    ASSERT_TRUE(doc.Parse(row.xml, error, offset, &sink)) << error;
    EXPECT_EQ(sink.log, row.log);
  }
}

TEST(XmlDocumentSink, HearsOfElementsBeforeAFaultFurtherOn) {
  CXmlDocument doc;
  CRecordingSink sink;
  std::string error;
  size_t offset = 0;
  EXPECT_FALSE(doc.Parse("<r><a>1</a><b></c></r>", error, offset, &sink));
  EXPECT_EQ(sink.log, "root:r a@0\"1\"/0 ");
  EXPECT_FALSE(doc.Root());
}

// ---- Document lifetime ----

TEST(XmlDocumentLifetime, SecondParseReplacesTheFirst) {
  CXmlDocument doc;
  ASSERT_TRUE(Load(doc, "<a k=\"1\"><b>one</b><c/></a>"));
  CXmlElement x = Load(doc, "<x y='2'>two</x>");
  ASSERT_TRUE(x);
  EXPECT_EQ(Shape(x), "x[y=2]\"two\"");
  EXPECT_EQ(doc.Text(), "<x y='2'>two</x>");
  ExpectOffsetsAtStartTags(doc);
}

TEST(XmlDocumentLifetime, FailedParseEmptiesTheDocument) {
  CXmlDocument doc;
  ASSERT_TRUE(Load(doc, "<a><b/></a>"));
  std::string error;
  size_t offset = 0;
  EXPECT_FALSE(doc.Parse("<a><b></a>", error, offset));
  EXPECT_FALSE(doc.Root());
  // And the object is still usable.
  CXmlElement c = Load(doc, "<c>again</c>");
  ASSERT_TRUE(c);
  EXPECT_EQ(Shape(c), "c\"again\"");
}

TEST(XmlDocumentLifetime, RootOutlivesTheCallersText) {
  CXmlDocument doc;
  CXmlElement r;
  {
    auto text = std::make_unique<std::string>(
        "<root name=\"a long enough attribute value\"><child>a long enough text &amp; more</child></root>");
    r = Load(doc, *text);
    text->assign(text->size(), 'X');
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(Shape(r), "root[name=a long enough attribute value]{child\"a long enough text & more\"}");
}

TEST(XmlDocumentLifetime, ParsesItsOwnTextAgain) {
  CXmlDocument doc;
  ASSERT_TRUE(Load(doc, "<r k=\"v\"><a>t</a></r>"));
  // The new text is copied before the old one is let go.
  CXmlElement r = Load(doc, doc.Text());
  ASSERT_TRUE(r);
  EXPECT_EQ(Shape(r), "r[k=v]{a\"t\"}");
}

// ---- Scans several characters at a time ----

// Every byte value after a name's first part, at each place up to past the first 16 bytes:
// it belongs to the name exactly when XML says it is a name character.
TEST(XmlDocumentScans, NameCharactersAtEveryPlace) {
  auto isNameChar = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || c >= 0x80;
  };
  for (size_t before = 1; before <= 18; ++before) {
    for (int value = 1; value < 256; ++value) {
      const char c = static_cast<char>(value);
      const std::string name = std::string(before, 'n') + c;
      SCOPED_TRACE("byte " + std::to_string(value) + " after " + std::to_string(before));
      for (const std::string& xml : {"<" + name + "/>", "<r " + name + "='v'/>"}) {
        const bool element = xml[1] != 'r';
        CXmlDocument doc;
        std::string error;
        size_t offset = 0;
        bool ok = doc.Parse(xml, error, offset);
        if (isNameChar(static_cast<unsigned char>(c))) {
          ASSERT_TRUE(ok) << xml << ": " << error;
          if (element) {
            EXPECT_EQ(doc.Root().Name(), name);
          } else {
            EXPECT_EQ(doc.Root().Attribute(name), "v");
          }
        } else if (ok) {  // the name ended before the byte; blanks are all that may follow it
          EXPECT_TRUE(c == ' ' || c == '\t' || c == '\n' || c == '\r') << xml;
          EXPECT_EQ(element ? doc.Root().Name() : doc.Root().Attributes()[0].Name(), std::string(before, 'n'));
        }
      }
    }
  }
}

// Known names read with whatever follows them in the same 16 bytes, at every place of the
// text: only the name's own bytes make its number.
TEST(XmlDocumentScans, KnownNamesWhateverFollowsThem) {
  for (const char* name : {"Bit", "pPort", "Address", "Constant", "pAddress", "IntReg", "pValueCopy", "Representation",
                           "DisplayPrecision", "ImposedAccessMode"}) {
    for (const char* after : {"/>", " />", ">x</", ">\n</", "\tk='v'/>"}) {
      std::string tail = after;
      if (tail.ends_with("</")) tail += std::string(name) + ">";
      for (size_t indent = 0; indent < 16; ++indent) {
        std::string xml = "<r>" + std::string(indent, ' ') + "<" + name + tail + "</r>";
        SCOPED_TRACE(xml);
        CXmlDocument doc;
        CXmlElement r = Load(doc, xml);
        if (!r) continue;
        EXPECT_EQ(r.FirstChild().Name(), name);
        EXPECT_EQ(r.FirstChild().Id(), PropertyId(name));
        EXPECT_NE(r.FirstChild().Id(), EProp::Other);
      }
    }
  }
}

// Texts and attribute values of every length up to past two 16-byte steps, with a character
// that needs decoding (or ends the scan) at each place, and ending at the end of the text.
TEST(XmlDocumentScans, TextsAndValuesOfEveryLengthAndMark) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      std::string plain(length, 'x');
      std::string entity = plain.substr(0, at) + "&amp;" + plain.substr(at);
      std::string lineEnd = plain.substr(0, at) + "\r\n" + plain.substr(at);
      std::string decoded = plain.substr(0, at) + "&" + plain.substr(at);
      SCOPED_TRACE("length " + std::to_string(length) + ", mark at " + std::to_string(at));
      {
        CXmlDocument doc;
        CXmlElement r =
            Load(doc, "<r a=\"" + entity + "\" b='" + lineEnd + "'>" + entity + "<c>" + lineEnd + "</c></r>");
        ASSERT_TRUE(r);
        EXPECT_EQ(r.Attribute("a"), decoded);
        EXPECT_EQ(r.Attribute("b"), plain.substr(0, at) + " " + plain.substr(at));
        EXPECT_EQ(r.Text(), decoded);
        // (white space alone is no text)
        EXPECT_EQ(r.Child("c").Text(), length ? plain.substr(0, at) + "\n" + plain.substr(at) : "");
      }
      // A zero byte at `at` is found where it is; the text ending there is no zero byte.
      struct Row {
        std::string xml;
        size_t offset;
        const char* why;
      };
      const std::string zeroed = plain.substr(0, at) + '\0' + plain.substr(at);
      const std::vector<Row> rows = {
          {"<r>" + zeroed + "</r>", 3 + at, "zero byte in the text"},
          {"<r v='" + zeroed + "'/>", 6 + at, "zero byte in an attribute value"},
          {"<r>" + plain.substr(0, at), 0, "element not closed before the end of the text"},
          {"<r v='" + plain.substr(0, at), 2 + 3, "attribute value not closed"},
      };
      for (const Row& row : rows) {
        CXmlDocument doc;
        std::string error;
        size_t offset = 0;
        EXPECT_FALSE(doc.Parse(row.xml, error, offset));
        EXPECT_EQ(error, row.why);
        EXPECT_EQ(offset, row.offset) << error;
      }
    }
  }
}

// ---- Storage ----

// Elements are kept in blocks of 1,023: a subtree, its first child and its next sibling may
// each lie in another block than the element itself. A parent with children is put at every
// place around the first block ends, and links that skip several blocks are followed.
TEST(XmlDocumentStorage, ElementsLinkAcrossBlockEnds) {
  for (size_t before = 1015; before <= 1030; ++before) {
    std::string xml = "<r>";
    for (size_t i = 0; i < before; ++i) xml += "<f/>";
    xml += "<p k='v'>t<c>1</c><c>2</c></p><q>end</q>";
    for (size_t i = 0; i < before; ++i) xml += "<f/>";
    xml += "<s>";
    for (size_t i = 0; i < 2500; ++i) xml += "<d>" + std::to_string(i) + "</d>";
    xml += "</s><z/></r>";
    SCOPED_TRACE("leaves before: " + std::to_string(before));
    CXmlDocument doc;
    CXmlElement r = Load(doc, xml);
    ASSERT_TRUE(r);
    CXmlElement p = r.Child("p");
    ASSERT_TRUE(p);
    EXPECT_EQ(Shape(p), "p[k=v]\"t\"{c\"1\" c\"2\"}");
    EXPECT_EQ(p.NextSibling().Text(), "end");
    CXmlElement s = r.Child("s");
    ASSERT_TRUE(s);
    size_t count = 0;
    bool inOrder = true;
    for (CXmlElement d = s.FirstChild(); d; d = d.NextSibling())
      inOrder = inOrder && d.Text() == std::to_string(count++);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(count, 2500u);
    EXPECT_EQ(s.NextSibling().Name(), "z");
    EXPECT_FALSE(s.NextSibling().NextSibling());
    ExpectOffsetsAtStartTags(doc);
  }
}

// ---- Hostile sizes ----

TEST(XmlDocumentLimits, DeepNestingDoesNotExhaustTheStack) {
  constexpr size_t kDepth = 200000;
  std::string xml;
  for (size_t i = 0; i < kDepth; ++i) xml += "<a>";
  xml += "core";
  for (size_t i = 0; i < kDepth; ++i) xml += "</a>";
  CXmlDocument doc;
  std::string error;
  size_t offset = 0;
  if (!doc.Parse(xml, error, offset)) {
    // Refusing is acceptable too, but then properly.
    EXPECT_FALSE(error.empty());
    EXPECT_LE(offset, xml.size());
    EXPECT_FALSE(doc.Root());
    return;
  }
  size_t depth = 1;
  CXmlElement e = doc.Root();
  while (e.FirstChild()) {
    e = e.FirstChild();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(e.Text(), "core");
}

TEST(XmlDocumentLimits, AttributeCountBeyondItsFieldIsRefusedOrKeptWhole) {
  constexpr size_t kCount = 70000;  // more than a 16-bit count holds
  std::string xml = "<a";
  for (size_t i = 0; i < kCount; ++i) xml += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  xml += "/>";
  CXmlDocument doc;
  std::string error;
  size_t offset = 0;
  if (!doc.Parse(xml, error, offset)) {
    EXPECT_FALSE(error.empty());
    EXPECT_LE(offset, xml.size());
    return;
  }
  CXmlElement a = doc.Root();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Attributes().size(), kCount);
  EXPECT_EQ(a.Attribute("n69999"), "69999");
}

// Attribute lists are written where they are kept; a list that meets the end of its block
// moves whole to the next one. Lists of every length from 1 to 37, many times over, meet
// block ends at every place within them.
TEST(XmlDocumentLimits, AttributeListsAcrossBlockEndsStayWhole) {
  std::string xml = "<r>";
  size_t elements = 0;
  for (size_t round = 0; round < 12; ++round)
    for (size_t length = 1; length <= 37; ++length, ++elements) {
      xml += "<e";
      for (size_t k = 0; k < length; ++k) xml += " a" + std::to_string(k) + "='" + std::to_string(elements * 100 + k) + "'";
      xml += "/>";
    }
  xml += "</r>";
  CXmlDocument doc;
  CXmlElement r = Load(doc, xml);
  ASSERT_TRUE(r);
  size_t index = 0;
  bool allGood = true;
  for (CXmlElement e = r.FirstChild(); e; e = e.NextSibling(), ++index) {
    const size_t length = index % 37 + 1;
    allGood = allGood && e.Attributes().size() == length;
    for (size_t k = 0; allGood && k < length; ++k)
      allGood = e.Attributes()[k].Name() == "a" + std::to_string(k) &&
                e.Attributes()[k].Value() == std::to_string(index * 100 + k);
    ASSERT_TRUE(allGood) << "element " << index;
  }
  EXPECT_EQ(index, elements);
}

TEST(XmlDocumentLimits, ManyElementsAndAttributesStayLinked) {
  constexpr size_t kCount = 50000;
  std::string xml = "<r>";
  for (size_t i = 0; i < kCount; ++i) {
    std::string n = std::to_string(i);
    xml += "<e i=\"" + n + "\" j='" + n + "'>" + n + "<f/></e>";
  }
  xml += "</r>";
  CXmlDocument doc;
  CXmlElement r = Load(doc, xml);
  ASSERT_TRUE(r);
  size_t i = 0;
  bool allGood = true;
  for (CXmlElement e = r.Child("e"); e; e = e.NextNamed(), ++i) {
    std::string n = std::to_string(i);
    allGood = allGood && e.Text() == n && e.Attribute("i") == n && e.Attribute("j") == n &&
              e.FirstChild().Name() == "f" && !e.FirstChild().NextSibling() &&
              doc.Text().substr(doc.Offset(e), 3) == "<e ";
    if (!allGood) {
      ADD_FAILURE() << "element " << i << " is " << Shape(e);
      break;
    }
  }
  EXPECT_EQ(i, kCount);
}

}  // namespace
