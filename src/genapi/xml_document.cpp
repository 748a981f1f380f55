#include "genapi/xml_document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <new>

// LMVX_XML_PORTABLE builds the scans every target has, so that they are tested here too.
#if defined(__SSE2__) && !defined(LMVX_XML_PORTABLE)
#include <emmintrin.h>
#define LMVX_XML_SSE2 1
#endif

namespace GenApi::detail {

using namespace std::string_view_literals;

namespace {

constexpr size_t kBlockItems = 1024;
// Zero bytes after the text: the first is the sentinel that ends every scan; the scans that
// look at 16 characters at once may read 15 past it.
constexpr size_t kTextPadding = 16;

enum : uint8_t {
  kSpaceClass = 1,
  kNameStartClass = 2,
  kNameClass = 4,
  kTextSpecial = 8,   // '&' or CR: character data needs Normalise
  kValueSpecial = 16,  // the same in attribute values, also tab and LF
  kMarkupClass = 32,   // '<' and the end sentinel: a text run stops
};

constexpr std::array<uint8_t, 256> BuildClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c : {' ', '\t', '\n', '\r'}) classes[static_cast<size_t>(c)] = kSpaceClass;
  // What Normalise has to act on, in character data and in attribute values.
  for (int c : {'&', '\r'}) classes[static_cast<size_t>(c)] |= kTextSpecial | kValueSpecial;
  for (int c : {'\t', '\n'}) classes[static_cast<size_t>(c)] |= kValueSpecial;
  for (int c : {'<', '\0'}) classes[static_cast<size_t>(c)] |= kMarkupClass;
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (letter) classes[static_cast<size_t>(c)] |= kNameStartClass | kNameClass;
    if (other) classes[static_cast<size_t>(c)] |= kNameClass;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = BuildClasses();

bool IsSpace(char c) { return kClasses[static_cast<unsigned char>(c)] & kSpaceClass; }
bool IsNameStart(char c) { return kClasses[static_cast<unsigned char>(c)] & kNameStartClass; }
bool IsNameChar(char c) { return kClasses[static_cast<unsigned char>(c)] & kNameClass; }

#if LMVX_XML_SSE2
// The 16 bytes at `p` (inside the padded text).
[[gnu::always_inline]] inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set when byte i of `v` is one of `c`.
template <char... c>
[[gnu::always_inline]] inline uint32_t Hits(__m128i v) {
  return static_cast<uint32_t>(_mm_movemask_epi8((_mm_cmpeq_epi8(v, _mm_set1_epi8(c)) | ...)));
}
#endif

// A parse failure: where and why. Only thrown inside Parse.
struct SyntaxError {
  const char* at;
  const char* why;
};

// Appends the UTF-8 form of a code point (valid ones only) and returns its length.
size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The entity at `in` ('&' ... ';', before `end`) written to `out`; 0 when it is not one
// this reader knows (it is then kept as written). Never writes more than it consumes.
size_t DecodeEntity(const char*& in, const char* end, char* out) {
  const char* semicolon = static_cast<const char*>(std::memchr(in, ';', std::min<size_t>(end - in, 12)));
  if (!semicolon) return 0;
  std::string_view name(in + 1, static_cast<size_t>(semicolon - in - 1));
  char simple = 0;
  if (name == "lt") simple = '<';
  else if (name == "gt") simple = '>';
  else if (name == "amp") simple = '&';
  else if (name == "quot") simple = '"';
  else if (name == "apos") simple = '\'';
  if (simple) {
    *out = simple;
    in = semicolon + 1;
    return 1;
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t cp = 0;
  for (char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return 0;
    cp = cp * (hex ? 16 : 10) + d;
  }
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  in = semicolon + 1;
  return EncodeUtf8(cp, out);
}

enum class ETextKind { kCharacterData, kCdata, kAttribute };

// Normalises line ends in place, resolves entities (not in CDATA) and, in attribute values,
// turns tab and line feed into blanks; returns the new length. The text only ever shrinks.
size_t Normalise(char* text, size_t length, ETextKind kind) {
  const bool attribute = kind == ETextKind::kAttribute;
  const bool entities = kind != ETextKind::kCdata;
  char* const end = text + length;
  char* in = text;
  const uint8_t special = attribute ? kValueSpecial : kTextSpecial;
  while (in < end && !(kClasses[static_cast<unsigned char>(*in)] & special)) ++in;
  if (in == end) return length;
  char* out = in;
  while (in < end) {
    char c = *in;
    if (c == '\r') {
      ++in;
      if (in < end && *in == '\n') ++in;
      *out++ = attribute ? ' ' : '\n';
    } else if (attribute && (c == '\t' || c == '\n')) {
      ++in;
      *out++ = ' ';
    } else if (c == '&' && entities) {
      const char* from = in;
      char decoded[4];
      size_t n = DecodeEntity(from, end, decoded);
      if (n) {
        std::memcpy(out, decoded, n);
        out += n;
        in = const_cast<char*>(from);
      } else {
        *out++ = *in++;
      }
    } else {
      *out++ = *in++;
    }
  }
  return static_cast<size_t>(out - text);
}

// UTF-16 text (after its byte-order mark) as UTF-8. False at the first unpaired surrogate.
bool Utf16ToUtf8(std::string_view in, bool bigEndian, std::string& out, size_t& bad) {
  out.clear();
  out.reserve(in.size() + in.size() / 2);
  auto unit = [&](size_t i) {
    auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
    return static_cast<uint32_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  size_t count = in.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = unit(2 * i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
      uint32_t low = unit(2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      bad = out.size();
      return false;
    }
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
  }
  return true;
}

// True when the XML declaration names ISO-8859-1 (the one single-byte encoding besides
// UTF-8 that descriptions use, for units such as "\xB5s").
bool DeclaresLatin1(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return false;
  std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return false;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return false;
  size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return false;
  std::string name(declaration.substr(at + 1, end - at - 1));
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
         name == "latin-1";
}

std::string Latin1ToUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (char c : in) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(static_cast<unsigned char>(c), bytes));
  }
  return out;
}

}  // namespace

void CXmlDocument::CElementStore::NewBlock(const char* text) {
  // Texts are under 4 GiB and each element takes at least four bytes of it ("<a/>"), so
  // fewer than 2^30 elements: their numbers fit in 32 bits.
  void* raw = std::aligned_alloc(kXmlBlockBytes, kXmlBlockBytes);
  if (!raw) throw std::bad_alloc();
  auto* block = static_cast<XmlElementData*>(raw);
  blocks_.push_back(block);
  auto* header = reinterpret_cast<XmlBlockHeader*>(raw);
  header->text = text;
  header->blocks = &blocks_;
  header->number = static_cast<uint32_t>(blocks_.size() - 1);
  next_ = block + 1;
  end_ = block + kXmlBlockSlots;
}

void CXmlDocument::CElementStore::Clear() {
  for (XmlElementData* block : blocks_) std::free(block);
  blocks_.clear();
  next_ = end_ = nullptr;
}

template <typename T>
void CXmlDocument::CBlockStore<T>::MoveToNewBlock(T*& run, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t size = std::max(2 * count + 1, kBlockItems);
  blocks_.push_back(std::make_unique_for_overwrite<T[]>(size));
  T* block = blocks_.back().get();
  if (count) std::memcpy(static_cast<void*>(block), run, count * sizeof(T));
  run = count ? block : nullptr;
  next_ = block + count;
  free_ = size - count;
}

// One pass over the text: elements are linked into the tree as their start tags are read;
// an explicit stack of open elements replaces recursion, so nesting depth costs no stack.
class CXmlDocument::Parser {
 public:
  Parser(CXmlDocument& doc, size_t start, IXmlElementSink* sink)
      : doc_(doc), begin_(doc.text_.get()), p_(begin_ + start), end_(begin_ + doc.size_), sink_(sink) {}

  void Run() {
    open_.resize(32);
    top_ = &open_[0];
    *top_ = Open{nullptr, nullptr, false, false, false, 0, 0};
    // What follows the root element is not read: devices pad the descriptions they hold.
    while (p_ < end_ && !(AtTopLevel() && root_)) {
      if (*p_ != '<') {
        CharacterData();
      } else if (p_[1] == '/') {
        EndTag();
      } else if (p_[1] == '?') {
        Skip(p_ + 2, "?>", "processing instruction not closed");
      } else if (p_[1] == '!') {
        Declaration();
      } else {
        StartTag();
      }
    }
    if (!AtTopLevel())
      throw SyntaxError{NameOf(top_->element) - 1, "element not closed before the end of the text"};
    if (!root_) throw SyntaxError{end_, "no element in the text"};
    doc_.root_ = CXmlElement(root_);
  }

 private:
  struct Open {
    XmlElementData* element = nullptr;  // null for the document around the root
    XmlElementData* lastChild = nullptr;
    bool hasText = false;
    // Text continues across comments and processing instructions until a child element
    // starts; `fullLength` counts white space taken since the last part that was not all
    // white space (kept only if more text follows).
    bool textOpen = false;
    bool reports = false;  // the sink is told of this element's children
    uint32_t fullLength = 0;
    size_t depth = 0;  // elements around it the sink was told of
  };

  bool AtTopLevel() const { return top_ == open_.data(); }
  const char* NameOf(const XmlElementData* e) const { return begin_ + e->nameOffset; }
  bool Next(std::string_view token) const {
    return static_cast<size_t>(end_ - p_) >= token.size() && std::memcmp(p_, token.data(), token.size()) == 0;
  }
  // The scans below keep the position in a register: written through `p_` each step, it
  // would go to memory, as the characters read might alias it.
  void SkipSpace() {
    const char* p = p_;
    while (IsSpace(*p)) ++p;
    p_ = p;
  }
  // Moves past the next `terminator` at or after `from`.
  void Skip(const char* from, std::string_view terminator, const char* why) {
    std::string_view rest(from, static_cast<size_t>(end_ - from));
    size_t at = rest.find(terminator);
    if (at == std::string_view::npos) throw SyntaxError{p_, why};
    p_ = from + at + terminator.size();
  }
  const char* Name(const char* what) {
    const char* name = p_;
    if (!IsNameStart(*name)) throw SyntaxError{name, what};
    const char* p = name + 1;
    while (IsNameChar(*p)) ++p;
    p_ = p;
    return name;
  }
  // Moves to the next '<' (or the end); true when the text passed holds something Normalise
  // must act on. Several characters a look (the text is padded with zeros past its end for
  // this); the position stays in a register.
  bool ScanText() {
    const char* p = p_;
    bool special = false;
#if LMVX_XML_SSE2
    for (;; p += 16) {
      __m128i v = Load16(p);
      uint32_t stops = Hits<'<', '\0'>(v);
      uint32_t marks = Hits<'&', '\r'>(v);
      if (stops) {
        auto at = static_cast<unsigned>(std::countr_zero(stops));
        special |= (marks & ((1u << at) - 1)) != 0;  // only those before the stop count
        p += at;
        p_ = p;
        if (*p == '<' || p >= end_) return special;
        throw SyntaxError{p, "zero byte in the text"};  // XML has no character 0
      }
      special |= marks != 0;
    }
#else
    auto stops = [](const char* at) {
      return kClasses[static_cast<unsigned char>(*at)] & (kTextSpecial | kMarkupClass);
    };
    for (;;) {
      while (!(stops(p) | stops(p + 1) | stops(p + 2) | stops(p + 3))) p += 4;
      uint8_t c = stops(p);
      if (!c) {
        ++p;
        continue;
      }
      if (c & kMarkupClass) {
        p_ = p;
        if (*p == '<' || p >= end_) return special;
        throw SyntaxError{p, "zero byte in the text"};  // XML has no character 0
      }
      special = true;
      ++p;
    }
#endif
  }

  // A part of the open element's text: CDATA, or character data (`blank` when it is all
  // white space). The first part that is not blank starts the text; later parts join it,
  // moved down over the comments between (the text stays one run in the buffer).
  void KeepText(char* text, size_t length, ETextKind kind, bool special, bool blank) {
    Open& open = *top_;
    if (!open.hasText && blank) return;
    if (open.hasText && !open.textOpen) return;  // after a child element: not this text
    size_t kept = special ? Normalise(text, length, kind) : length;
    if (!open.hasText) {
      open.element->textOffset = static_cast<uint32_t>(text - begin_);
      open.hasText = open.textOpen = true;
      open.fullLength = 0;
    } else {
      std::memmove(const_cast<char*>(begin_) + open.element->textOffset + open.fullLength, text, kept);
    }
    open.fullLength += static_cast<uint32_t>(kept);
    if (!blank) open.element->textLength = open.fullLength;
  }

  // Mostly the white space between elements, passed over without looking further.
  void CharacterData() {
    char* start = const_cast<char*>(p_);
    bool special = false;  // a carriage return among the leading white space needs Normalise too
    for (; IsSpace(*p_); ++p_) special |= *p_ == '\r';
    if (*p_ == '<' || p_ >= end_) {
      if (top_->textOpen) KeepText(start, static_cast<size_t>(p_ - start), ETextKind::kCharacterData, special, true);
      return;
    }
    if (AtTopLevel()) throw SyntaxError{p_, "text outside the root element"};
    special |= ScanText();
    KeepText(start, static_cast<size_t>(p_ - start), ETextKind::kCharacterData, special, false);
  }

  void Declaration() {
    if (Next("<!--")) {
      Skip(p_ + 4, "-->", "comment not closed");
    } else if (Next("<![CDATA[")) {
      if (AtTopLevel()) throw SyntaxError{p_, "CDATA outside the root element"};
      const char* start = p_ + 9;
      Skip(start, "]]>", "CDATA section not closed");
      if (const void* zero = std::memchr(start, 0, static_cast<size_t>(p_ - 3 - start)))
        throw SyntaxError{static_cast<const char*>(zero), "zero byte in a CDATA section"};
      KeepText(const_cast<char*>(start), static_cast<size_t>(p_ - 3 - start), ETextKind::kCdata, true, false);
    } else if (Next("<!DOCTYPE") && AtTopLevel()) {
      Doctype();
    } else {
      throw SyntaxError{p_, "unknown or misplaced markup after '<!'"};
    }
  }

  // Skipped whole: an internal subset in brackets may hold '>' inside quotes and comments.
  void Doctype() {
    const char* start = p_;
    p_ += 9;
    std::ptrdiff_t depth = 0;  // as wide as the text: brackets alone cannot overflow it
    while (p_ < end_) {
      char c = *p_;
      if (c == '"' || c == '\'') {
        const void* close = std::memchr(p_ + 1, c, static_cast<size_t>(end_ - p_ - 1));
        if (!close) break;
        p_ = static_cast<const char*>(close) + 1;
      } else if (Next("<!--")) {
        Skip(p_ + 4, "-->", "comment not closed");
      } else if (Next("<?")) {
        Skip(p_ + 2, "?>", "processing instruction not closed");
      } else if (c == '[') {
        ++depth;
        ++p_;
      } else if (c == ']') {
        --depth;
        ++p_;
      } else if (c == '>' && depth <= 0) {
        ++p_;
        return;
      } else {
        ++p_;
      }
    }
    throw SyntaxError{start, "DOCTYPE not closed"};
  }

  void StartTag() {
    ++p_;  // the element's '<' stays findable: the byte before its name
    const char* name = Name("element name expected after '<'");
    XmlElementData* e = doc_.elements_.Add(begin_);
    e->nameOffset = static_cast<uint32_t>(name - begin_);
    e->nameLength = static_cast<uint32_t>(p_ - name);
    e->id = PropertyIdInPaddedText(name, e->nameLength);  // the text's padding follows every name
    e->textOffset = e->nameOffset;
    e->textLength = 0;
    e->attributes = nullptr;
    e->attributeCount = 0;
    e->hasChildren = false;
    e->nextSibling = 0;
    bool empty = false;
    if (*p_ == '>') {
      ++p_;  // the usual start tag, without attributes
    } else {
      empty = Attributes(e);
    }
    top_->textOpen = false;
    if (top_->lastChild) {
      top_->lastChild->nextSibling = e->Number();
    } else if (top_->element) {
      top_->element->hasChildren = true;  // elements are stored in document order: `e` follows it
    } else {
      root_ = e;
    }
    top_->lastChild = e;
    if (empty || Leaf(e)) {
      if (top_->reports) sink_->Closed(CXmlElement(e), top_->depth);
      return;
    }
    bool reports = false;
    size_t depth = 0;
    if (top_->reports) {
      reports = sink_->Descends(CXmlElement(e), top_->depth);
      depth = top_->depth + 1;
    } else if (sink_ && AtTopLevel()) {
      reports = sink_->RootOpened(CXmlElement(e));
    }
    if (++top_ == open_.data() + open_.size()) Grow();
    *top_ = Open{e, nullptr, false, false, reports, 0, depth};
  }

  // Most elements hold just a text ("<Address>0x1000</Address>"): read at once, without
  // opening the element. False (nothing consumed) for anything else.
  bool Leaf(XmlElementData* e) {
    const char* start = p_;
    bool special = ScanText();
    if (p_ >= end_ || p_[1] != '/') {
      p_ = start;
      return false;
    }
    const char* close = p_ + 2;
    size_t length = e->nameLength;
    if (static_cast<size_t>(end_ - close) < length || !EqualBytes(close, NameOf(e), length) ||
        IsNameChar(close[length])) {
      p_ = start;
      return false;  // the general path reports the mismatch
    }
    const char* after = close + length;
    while (IsSpace(*after)) ++after;
    if (*after != '>') {
      p_ = start;
      return false;
    }
    char* text = const_cast<char*>(start);
    size_t textLength = static_cast<size_t>(p_ - start);
    const char* c = text;
    while (c < p_ && IsSpace(*c)) ++c;
    if (c < p_) {  // white space alone is no text
      e->textOffset = static_cast<uint32_t>(text - begin_);
      size_t kept = special ? Normalise(text, textLength, ETextKind::kCharacterData) : textLength;
      e->textLength = static_cast<uint32_t>(kept);
    }
    p_ = after + 1;
    return true;
  }

  // Reads the attributes up to the end of the start tag; true for an empty element ("/>").
  bool Attributes(XmlElementData* e) {
    CXmlAttribute* list = nullptr;
    size_t count = 0;
    auto store = [&] {
      e->attributes = list;
      e->attributeCount = static_cast<uint16_t>(count);
    };
    for (;;) {
      const char* before = p_;
      SkipSpace();
      if (*p_ == '>') {
        ++p_;
        break;
      }
      if (*p_ == '/') {
        if (p_[1] != '>') throw SyntaxError{p_, "'>' expected after '/'"};
        p_ += 2;
        store();
        return true;
      }
      if (p_ >= end_) throw SyntaxError{NameOf(e) - 1, "start tag not closed"};
      if (p_ == before) throw SyntaxError{p_, "white space expected before an attribute"};
      const char* name = Name("attribute name expected");
      uint32_t nameLength = static_cast<uint32_t>(p_ - name);
      SkipSpace();
      if (*p_ != '=') throw SyntaxError{p_, "'=' expected after an attribute name"};
      ++p_;
      SkipSpace();
      char quote = *p_;
      if (quote != '"' && quote != '\'') throw SyntaxError{p_, "quoted attribute value expected"};
      char* value = const_cast<char*>(++p_);
      bool special = false;
      const char* p = p_;  // in a register while scanning
      for (; *p != quote; ++p) {
        if (*p == 0) {
          if (p >= end_) throw SyntaxError{value - 1, "attribute value not closed"};
          throw SyntaxError{p, "zero byte in an attribute value"};
        }
        special |= (kClasses[static_cast<unsigned char>(*p)] & kValueSpecial) != 0;
      }
      p_ = p;
      size_t length = static_cast<size_t>(p_ - value);
      if (special) length = Normalise(value, length, ETextKind::kAttribute);
      ++p_;
      if (count == std::numeric_limits<uint16_t>::max()) throw SyntaxError{NameOf(e) - 1, "too many attributes"};
      *doc_.attributes_.Next(list, count) = {name, value, nameLength, static_cast<uint32_t>(length)};
      ++count;
    }
    store();
    return false;
  }

  // Room for deeper nesting; `top_` has just moved past the end.
  [[gnu::noinline]] void Grow() {
    size_t used = open_.size();
    open_.resize(2 * used);
    top_ = open_.data() + used;
  }

  void EndTag() {
    const char* tag = p_;
    p_ += 2;
    if (AtTopLevel()) throw SyntaxError{tag, "end tag without a start tag"};
    // Matched against the open element's name directly: no scan of its own first.
    const XmlElementData* open = top_->element;
    size_t length = open->nameLength;
    if (static_cast<size_t>(end_ - p_) < length || !EqualBytes(p_, NameOf(open), length) || IsNameChar(p_[length]))
      throw SyntaxError{tag, "end tag does not match the open element"};
    p_ += length;
    SkipSpace();
    if (*p_ != '>') throw SyntaxError{p_, "'>' expected to end the end tag"};
    ++p_;
    --top_;
    if (top_->reports) sink_->Closed(CXmlElement(open), top_->depth);
  }

  CXmlDocument& doc_;
  const char* const begin_;
  const char* p_;
  const char* const end_;
  XmlElementData* root_ = nullptr;
  std::vector<Open> open_;     // room for the open elements, outermost (the document) first
  Open* top_ = nullptr;        // the innermost

  IXmlElementSink* const sink_;
};

CXmlDocument::CXmlDocument() = default;
CXmlDocument::~CXmlDocument() = default;

bool CXmlDocument::Parse(std::string_view text, std::string& error, size_t& errorOffset, IXmlElementSink* sink) {
  std::string converted;
  auto within = [&](const char* data, size_t size) {
    return data && std::greater_equal<const char*>()(text.data(), data) &&
           std::less_equal<const char*>()(text.data(), data + size);
  };
  if (within(text_.get(), size_) || within(converted_.data(), converted_.size())) {
    converted.assign(text);  // our own text again: copied before it goes
    text = converted;
  }
  root_ = CXmlElement();
  elements_.Clear();
  attributes_.Clear();
  text_.reset();
  size_ = 0;
  converted_.clear();
  auto keep = [&](std::string_view kept) {
    text_ = std::make_unique_for_overwrite<char[]>(kept.size() + kTextPadding);
    std::memcpy(text_.get(), kept.data(), kept.size());
    // Sentinel: every scan stops on it; the scans that look at several characters at once
    // read a few past it.
    std::memset(text_.get() + kept.size(), 0, kTextPadding);
    size_ = kept.size();
  };
  auto fail = [&](size_t offset, const char* why) {
    root_ = CXmlElement();
    elements_.Clear();
    attributes_.Clear();
    error = why;
    errorOffset = std::min(offset, size_);
    return false;
  };
  auto starts = [](std::string_view t, std::string_view bytes) { return t.substr(0, bytes.size()) == bytes; };

  if (starts(text, "\xFF\xFE\x00\x00"sv) || starts(text, "\x00\x00\xFE\xFF"sv))
    return fail(0, "UTF-32 descriptions are not supported");
  bool bigEndian = starts(text, "\xFE\xFF"sv) || starts(text, "\x00<"sv);
  if (bigEndian || starts(text, "\xFF\xFE"sv) || starts(text, "<\x00"sv)) {
    size_t bom = text[0] == '<' || text[1] == '<' ? 0 : 2;
    size_t bad = 0;
    std::string utf8;
    if (!Utf16ToUtf8(text.substr(bom), bigEndian, utf8, bad)) {
      converted_ = std::move(utf8);
      keep(std::string_view(converted_).substr(0, bad));
      return fail(bad, "invalid UTF-16 (a surrogate without its pair)");
    }
    converted_ = std::move(utf8);
    text = converted_;
  }
  if (DeclaresLatin1(text)) {
    converted_ = Latin1ToUtf8(text);
    text = converted_;
  }
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return fail(0, "description of 4 GiB or more");
  keep(text);
  try {
    Parser parser(*this, starts(text, "\xEF\xBB\xBF"sv) ? 3 : 0, sink);
    parser.Run();
  } catch (const SyntaxError& e) {
    return fail(static_cast<size_t>(e.at - text_.get()), e.why);
  }
  return true;
}

CXmlElement CXmlElement::Child(std::string_view name) const {
  for (const XmlElementData* c = data_->FirstChild(); c; c = c->NextSibling())
    if (EqualText({c->Name(), c->nameLength}, name)) return CXmlElement(c);
  return CXmlElement();
}

CXmlElement CXmlElement::NextNamed() const {
  std::string_view name = Name();
  for (const XmlElementData* c = data_->NextSibling(); c; c = c->NextSibling())
    if (EqualText({c->Name(), c->nameLength}, name)) return CXmlElement(c);
  return CXmlElement();
}

const CXmlAttribute* CXmlElement::FindAttribute(std::string_view name) const {
  for (const CXmlAttribute& a : Attributes())
    if (EqualText(a.Name(), name)) return &a;
  return nullptr;
}

}  // namespace GenApi::detail
