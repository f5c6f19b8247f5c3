// What the builders accept as text: exactly the sequences of XML 1.0
// characters in valid UTF-8, so that every tree written reads back.

#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

// A sequence that must be refused, with the label that failure traces show for it. The tests here
// feed such sequences, and the allowed edge characters, through Placements into text nodes,
// attribute values and namespace URIs. Refusals are checked by result code, message, nulled output
// and an unchanged tree. Accepted text is written, parsed again and compared.
struct Forbidden {
  std::string what;
  // A std::string rather than a char pointer, because the entry for U+0000 is one zero byte, which
  // a NUL-terminated string would lose.
  std::string bytes;
};

// Every class of byte sequence XML 1.0 text may not hold.
std::vector<Forbidden> ForbiddenSequences() {
  std::vector<Forbidden> out;
  // Starts at 0 so that NUL itself is covered; tab, line feed and carriage return are skipped
  // because XML 1.0 allows them.
  for (int c = 0; c < 0x20; ++c) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    char what[32];
    std::snprintf(what, sizeof what, "C0 control U+%04X", c);
    out.push_back({what, std::string(1, static_cast<char>(c))});
  }
  // These literals convert up to their first zero byte, so none may contain one; the overlong NUL
  // is spelled C0 80 and is unaffected. In "\xE2\x82x" the final x is no hex digit, so it ends the
  // escape and stands as a plain letter.
  const Forbidden others[] = {
      {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF", "\xEF\xBF\xBF"},
      {"lone high surrogate U+D800", "\xED\xA0\x80"},
      {"lone low surrogate U+DFFF", "\xED\xBF\xBF"},
      {"surrogate pair encoded as two sequences", "\xED\xA0\x80\xED\xB0\x80"},
      {"overlong NUL C0 80", "\xC0\x80"},
      {"overlong '/' C0 AF", "\xC0\xAF"},
      {"overlong C1 BF", "\xC1\xBF"},
      {"overlong three-byte E0 80 80", "\xE0\x80\x80"},
      {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF"},
      {"overlong four-byte F0 80 80 80", "\xF0\x80\x80\x80"},
      {"overlong four-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF"},
      {"past U+10FFFF: F4 90 80 80", "\xF4\x90\x80\x80"},
      {"truncated two-byte C3", "\xC3"},
      {"truncated three-byte E2 82", "\xE2\x82"},
      {"truncated four-byte F0 9F 98", "\xF0\x9F\x98"},
      {"truncated before ASCII", "\xE2\x82x"},
      {"lone continuation byte 80", "\x80"},
      {"lone continuation byte BF", "\xBF"},
      {"byte F5", "\xF5\x80\x80\x80"},
      {"byte F8", "\xF8\x88\x80\x80\x80"},
      {"byte FC", "\xFC\x84\x80\x80\x80\x80"},
      {"byte FE", "\xFE"},
      {"byte FF", "\xFF"},
  };
  for (const Forbidden& f : others) out.push_back(f);
  return out;
}

// Characters at the edges of what XML 1.0 allows, and the white space it
// allows among the controls.
const struct {
  const char* what;
  // A plain pointer suffices here, since no allowed character encodes to a zero byte.
  const char* bytes;
} kAllowedEdges[] = {
    {"tab", "\t"},
    {"line feed", "\n"},
    {"carriage return", "\r"},
    {"CR LF", "\r\n"},
    {"U+0020", " "},
    {"U+007F", "\x7F"},
    {"U+0080", "\xC2\x80"},
    {"U+0085", "\xC2\x85"},
    {"U+009F", "\xC2\x9F"},
    {"U+07FF", "\xDF\xBF"},
    {"U+0800", "\xE0\xA0\x80"},
    {"U+D7FF", "\xED\x9F\xBF"},
    {"U+E000", "\xEE\x80\x80"},
    {"U+FDD0", "\xEF\xB7\x90"},
    {"U+FFFD", "\xEF\xBF\xBD"},
    {"U+10000", "\xF0\x90\x80\x80"},
    {"U+1FFFF", "\xF0\x9F\xBF\xBF"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
};

// Each forbidden sequence alone and amid plain text, where a quick scan over
// runs of ASCII could miss it.
std::vector<std::string> Placements(const std::string& bytes) {
  // Whatever follows the sequence is z, q or the lead byte C3, never a continuation byte, so a
  // truncated sequence such as E2 82 stays truncated. The characters before it are complete, so a
  // lone 80 stays lone too. In the long form the sequence starts at offset 17.
  return {bytes, "a" + bytes, bytes + "z", std::string(17, 'p') + bytes + std::string(9, 'q'),
          "\xC3\xA9" + bytes + "\xC3\xA9"};
}

TEST(XmlChars, EveryForbiddenSequenceIsRefusedByEveryBuilder) {
  XmlService xml;
  VYTIDOMImplementation_var impl;
  ASSERT_EQ(S_OK, xml.builder->GetDOMImplementation(impl));
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  // Taken before any refused call and compared at the end, so a refusal that still changed the
  // tree would show.
  const std::string before = xml.Write(doc);
  VYTIDOMText_var made;
  // Serves only as a non-null starting value for the output below; it is never appended, so it is
  // not part of the tree.
  ASSERT_EQ(S_OK, doc->CreateTextNode("plain", made));
  for (const Forbidden& f : ForbiddenSequences()) {
    SCOPED_TRACE(f.what);
    for (const std::string& text : Placements(f.bytes)) {
      SCOPED_TRACE(Printable(text));
      VYTIDOMText_var node = made;  // not null beforehand
      EXPECT_EQ(E_INVALIDARG, doc->CreateTextNode(U(text), node));
      EXPECT_FALSE(node);
      EXPECT_TRUE(Contains(LastErrorMessage(E_INVALIDARG), "CreateTextNode")) << LastErrorMessage(E_INVALIDARG);

      EXPECT_EQ(E_INVALIDARG, root->SetAttribute("a", U(text)));
      EXPECT_TRUE(Contains(LastErrorMessage(E_INVALIDARG), "\"a\"")) << LastErrorMessage(E_INVALIDARG);

      // Starts non-null so that the null check proves the call cleared it.
      VYTIDOMDocument_var other = doc;
      EXPECT_EQ(E_INVALIDARG, impl->CreateDocument(U("urn:" + text), "ns", nullptr, other));
      EXPECT_FALSE(other);
      EXPECT_TRUE(Contains(LastErrorMessage(E_INVALIDARG), "namespace")) << LastErrorMessage(E_INVALIDARG);

      // In a name it is refused as no name.
      VYTIDOMElement_var element = root;
      // The leading n and the padding letters, é included, are all valid in a name, so only the
      // forbidden bytes can cause the refusal. The code differs from the one for text: E_FAIL, not
      // E_INVALIDARG.
      EXPECT_EQ(E_FAIL, doc->CreateElement(U("n" + text), element));
      EXPECT_FALSE(element);
      EXPECT_EQ(E_FAIL, root->SetAttribute(U("n" + text), "v"));
      // Set again because the earlier CreateDocument call should have left it null.
      other = doc;
      // The empty namespace leaves the name as the only thing to refuse.
      EXPECT_EQ(E_FAIL, impl->CreateDocument("", U("n" + text), nullptr, other));
      EXPECT_FALSE(other);
    }
  }
  EXPECT_EQ(before, xml.Write(doc));
}

// Positions count bytes from zero, not characters: in the third case é fills bytes 0 and 1, so the
// surrogate is reported at byte 2. U+FFFE is well-formed UTF-8 and is named by code point, whereas
// an encoded surrogate is reported as invalid UTF-8.
TEST(XmlChars, TheRefusalSaysWhatAndWhere) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMText_var node;
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"ab\x01", "U+0001 at byte 2"},
      {"abc\xEF\xBF\xBE", "U+FFFE at byte 3"},
      {"\xC3\xA9\xED\xA0\x80", "not valid UTF-8 at byte 2"},
      {"x\xFF", "not valid UTF-8 at byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(E_INVALIDARG, doc->CreateTextNode(c.text, node));
    EXPECT_TRUE(Contains(LastErrorMessage(E_INVALIDARG), c.says)) << LastErrorMessage(E_INVALIDARG);
  }
}

TEST(XmlChars, AllowedEdgesAreAcceptedAndReadBackUnchanged) {
  XmlService xml;
  VYTIDOMImplementation_var impl;
  ASSERT_EQ(S_OK, xml.builder->GetDOMImplementation(impl));
  for (const auto& c : kAllowedEdges) {
    SCOPED_TRACE(c.what);
    for (const std::string& text : Placements(c.bytes)) {
      SCOPED_TRACE(Printable(text));
      VYTIDOMDocument_var doc;
      // A new document for each text, so the root holds one text node and nothing left from an
      // earlier round.
      ASSERT_EQ(S_OK, impl->CreateDocument(U("urn:x" + text), "r", nullptr, doc));
      VYTIDOMElement_var root = Root(doc);
      ASSERT_EQ(S_OK, root->SetAttribute("a", U(text)));
      VYTIDOMText_var node;
      ASSERT_EQ(S_OK, doc->CreateTextNode(U(text), node));
      ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(node)));

      // A parser turns a literal CR or CR LF into a line feed, and a literal tab or line feed in
      // an attribute value into a space. These cases therefore read back unchanged only if the
      // writer emits character references there.
      VYTIDOMDocument_var back = xml.Doc(xml.Write(doc));
      ASSERT_TRUE(back);
      VYTUnicodeString value, ns;
      EXPECT_EQ(S_OK, Root(back)->GetAttribute("a", value));
      EXPECT_EQ(Printable(text), Printable(S(value)));
      // The namespace given to CreateDocument is read back as the root's xmlns attribute.
      EXPECT_EQ(S_OK, Root(back)->GetAttribute("xmlns", ns));
      EXPECT_EQ(Printable("urn:x" + text), Printable(S(ns)));
      const std::vector<VYTIDOMNode_var> kids = Children(VYTIDOMNode_var(Root(back)));
      // Text that is only white space must survive as a node as well; the assertion also guards
      // the kids[0] access.
      ASSERT_EQ(1u, kids.size());
      EXPECT_EQ(Printable(text), Printable(Value(kids[0])));
    }
  }
}

}  // namespace
