// Arbitrary bytes as a GenICam description: the XML reader either refuses them with an
// offset inside the text, or builds a tree whose every name, text and attribute lies in the
// document's text, whose offsets lead to start tags, and whose lookups agree with its links.
// The tree is walked without recursion, as nesting may be deep.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "genapi/property_names.h"
#include "genapi/xml_document.h"

namespace {

using GenApi::detail::CXmlAttribute;
using GenApi::detail::CXmlDocument;
using GenApi::detail::CXmlElement;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Empty views may point anywhere; others must lie inside the document's text.
void CheckInside(std::string_view part, std::string_view text) {
  if (part.empty()) return;
  Check(part.data() >= text.data() && part.size() <= text.size() &&
        part.data() - text.data() <= static_cast<std::ptrdiff_t>(text.size() - part.size()));
}

void CheckElement(const CXmlDocument& doc, CXmlElement e, std::string_view text) {
  Check(!e.Name().empty());
  CheckInside(e.Name(), text);
  CheckInside(e.Text(), text);
  Check(doc.Offset(e) < text.size() && text[doc.Offset(e)] == '<');
  Check(text.substr(doc.Offset(e) + 1, e.Name().size()) == e.Name());
  Check(e.Id() == GenApi::detail::PropertyId(std::string(e.Name()).c_str()));
  for (const CXmlAttribute& a : e.Attributes()) {
    Check(!a.Name().empty());
    CheckInside(a.Name(), text);
    CheckInside(a.Value(), text);
    const CXmlAttribute* found = e.FindAttribute(a.Name());
    Check(found != nullptr && found->Name() == a.Name() && found <= &a);
    Check(e.Attribute(a.Name()) == found->Value());
  }
}

// Child(name) must find the first child of each name, NextNamed() the next one of it.
void CheckLookups(CXmlElement parent) {
  std::map<std::string_view, CXmlElement> last;
  for (CXmlElement c = parent.FirstChild(); c; c = c.NextSibling()) {
    auto [it, first] = last.try_emplace(c.Name(), c);
    if (first) {
      Check(parent.Child(c.Name()) == c);
    } else {
      Check(it->second.NextNamed() == c);
      it->second = c;
    }
  }
  for (const auto& [name, c] : last) Check(!c.NextNamed());
}

void Walk(const CXmlDocument& doc) {
  std::string_view text = doc.Text();
  std::vector<CXmlElement> pending{doc.Root()};
  size_t visited = 0;
  while (!pending.empty()) {
    CXmlElement e = pending.back();
    pending.pop_back();
    // Each element takes several bytes of text: more elements than bytes means a cycle.
    Check(++visited <= text.size());
    CheckElement(doc, e, text);
    CheckLookups(e);
    for (CXmlElement c = e.FirstChild(); c; c = c.NextSibling()) {
      Check(doc.Offset(c) > doc.Offset(e));
      pending.push_back(c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CXmlDocument doc;
  std::string error;
  size_t offset = 0;
  // A document already holding a tree, so that the parse below also replaces one.
  Check(doc.Parse("<r a='1'><b>t</b></r>", error, offset));
  if (doc.Parse(input, error, offset)) {
    Check(static_cast<bool>(doc.Root()));
    Walk(doc);
  } else {
    Check(!error.empty());
    Check(!doc.Root());
    // UTF-16 input grows by at most half when converted.
    Check(offset <= doc.Text().size() || offset <= size + size / 2);
  }
  return 0;
}
