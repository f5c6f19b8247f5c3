// Parses one after another: each document is read as if it were the first,
// whatever was read before it (its DTD, its encoding, its refusal), and a
// document still held keeps its tree while others are read.

#include "XmlTestSupport.h"

#include <string>
#include <vector>

using namespace xmltest;

namespace {

// A document with a DTD that declares an entity, a parameter entity, a
// default and a typed attribute of its root.
const char kWithDtd[] =
    "<!DOCTYPE r [\n"
    "  <!ENTITY % p '<!ENTITY e \"from the DTD\">'> %p;\n"
    "  <!ATTLIST r d CDATA 'default' t NMTOKENS #IMPLIED>\n"
    "]>\n"
    "<r t='  a   b '>&e;</r>";

// The same element with no DTD: nothing declared, nothing added.
const char kWithoutDtd[] = "<r t='  a   b '>text</r>";

TEST(XmlParseAfterParse, NothingADtdDeclaresReachesTheDocumentsReadAfterIt) {
  XmlService xml;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const VYTIDOMDocument_var declared = xml.Doc(kWithDtd);
    ASSERT_TRUE(declared);
    EXPECT_EQ((std::vector<std::string>{"t=a b", "d=default"}), AttributeList(VYTIDOMNode_var(Root(declared))));
    EXPECT_EQ("from the DTD", Value(Children(VYTIDOMNode_var(Root(declared))).at(0)));

    const VYTIDOMDocument_var plain = xml.Doc(kWithoutDtd);
    ASSERT_TRUE(plain);
    EXPECT_EQ((std::vector<std::string>{"t=  a   b "}), AttributeList(VYTIDOMNode_var(Root(plain))));

    const std::string refusal = xml.Refusal("<r>&e;</r>");
    EXPECT_TRUE(Contains(refusal, "line 1, column 7")) << refusal;
    EXPECT_TRUE(Contains(refusal, "\"e\"")) << refusal;
  }
}

// A name longer than the parser's limit for ordinary texts (50,000 bytes),
// within the service's (10,000,000): read in content, where the service's
// bounds apply, but not in a DTD, which is read under the parser's limits.
std::string LongNamed() {
  const std::string name(60000, 'n');
  return "<" + name + ">x</" + name + ">";
}

struct Before {
  const char* what;
  std::string text;
};

TEST(XmlParseAfterParse, ARefusalOrADtdBeforeLeavesTheNextParseAsIfItWereTheFirst) {
  const Before cases[] = {
      {"a DTD read whole", kWithDtd},
      {"a refusal in the DTD", "<!DOCTYPE r [<!ELEMENT r (" + std::string(200, '(') + "a" + std::string(200, ')') +
                                   ")>]><r/>"},
      {"an entity bomb", "<!DOCTYPE r [<!ENTITY a '" + std::string(1000, 'x') +
                             "'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                             "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                             "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]><r>&e;</r>"},
      {"an external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><r>&x;</r>"},
      {"a mismatched end tag", "<?xml version='1.0' standalone='yes'?><r><a></b></r>"},
      {"bytes the declared encoding refuses", "<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>"},
      {"text after the root", "<r/>junk"},
  };
  XmlService xml;
  const std::string longNamed = LongNamed();
  const std::string first = Dump(VYTIDOMNode_var(xml.Doc(longNamed)));
  const std::string plainFirst = Dump(VYTIDOMNode_var(xml.Doc(kWithoutDtd)));
  for (const Before& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseText(c.text, doc, "before.xml");
    const std::string message = FAILED(hr) ? LastErrorMessage(hr) : std::string();
    EXPECT_EQ(first, Dump(VYTIDOMNode_var(xml.Doc(longNamed))));
    EXPECT_EQ(plainFirst, Dump(VYTIDOMNode_var(xml.Doc(kWithoutDtd))));
    // The same text again meets the same outcome, told the same way.
    VYTIDOMDocument_var again;
    EXPECT_EQ(hr, xml.ParseText(c.text, again, "before.xml"));
    if (FAILED(hr)) {
      EXPECT_EQ(message, LastErrorMessage(hr));
    }
  }
}

TEST(XmlParseAfterParse, EachFileIsReadInItsOwnEncoding) {
  XmlService xml;
  TempDir dir;
  const std::string latin = dir.Write("latin.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='caf\xE9'/>");
  const std::string utf8 = dir.Write("utf8.xml", "<r a='caf\xC3\xA9'/>");
  const std::string ascii = dir.Write("ascii.xml", "<?xml version='1.0' encoding='US-ASCII'?><r a='cafe'/>");
  const std::string wrong = dir.Write("wrong.xml", "<?xml version='1.0' encoding='US-ASCII'?><r a='caf\xC3\xA9'/>");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const auto& [path, value] : {std::pair<std::string, std::string>{latin, "caf\xC3\xA9"},
                                      {utf8, "caf\xC3\xA9"},
                                      {ascii, "cafe"}}) {
      SCOPED_TRACE(path);
      VYTIDOMDocument_var doc;
      const HRESULT hr = xml.ParseFile(path, doc);
      ASSERT_EQ(S_OK, hr) << LastErrorMessage(hr);
      VYTUnicodeString a;
      EXPECT_EQ(S_OK, Root(doc)->GetAttribute("a", a));
      EXPECT_EQ(Printable(value), Printable(S(a)));
    }
    VYTIDOMDocument_var doc;
    EXPECT_TRUE(FAILED(xml.ParseFile(wrong, doc)));
  }
}

TEST(XmlParseAfterParse, DocumentsHeldKeepTheirNamesWhileOthersAreRead) {
  XmlService xml;
  std::vector<VYTIDOMDocument_var> held;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    const std::string text = "<root" + n + " attr" + n + "='" + n + "'><child" + n + "/>" + (i % 2 ? "" : "<child" + n + "/>") +
                             "</root" + n + ">";
    held.push_back(xml.Doc(text));
    ASSERT_TRUE(held.back());
    expected.push_back(Dump(VYTIDOMNode_var(held.back())));
    EXPECT_TRUE(Contains(expected.back(), "root" + n)) << expected.back();
    EXPECT_TRUE(Contains(expected.back(), "attr" + n)) << expected.back();
    // Every other document let go at once, its names with it.
    if (i % 3 == 0) {
      VYTIDOMDocument_var gone = xml.Doc("<gone" + n + " g" + n + "='x'/>");
      EXPECT_EQ("gone" + n, Name(VYTIDOMNode_var(Root(gone))));
    }
  }
  for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(expected[i], Dump(VYTIDOMNode_var(held[i]))) << i;
}

}  // namespace
