// Large documents and the limits on what is read: a text node of about
// 9 MB, a wide element, a deep tree, and the bounds on nesting and on
// attributes per element. These check correctness only; they would also
// stall on a walk that restarts from the first child for every item, or
// overflow the stack on a recursive writer.

#include "XmlTestSupport.h"

#include <cstdio>

using namespace xmltest;

namespace {

// A million 8-hex-digit tokens separated by spaces.
std::string HexTokens() {
  std::string text;
  text.reserve(9000000);
  char token[16];
  uint32_t x = 0x12345678u;
  for (int i = 0; i < 1000000; ++i) {
    x = x * 1664525u + 1013904223u;
    std::snprintf(token, sizeof token, i ? " %08x" : "%08x", x);
    text += token;
  }
  return text;
}

std::string TextOf(const VYTIDOMElement_var& element) {
  const std::vector<VYTIDOMNode_var> kids = Children(VYTIDOMNode_var(element));
  EXPECT_EQ(1u, kids.size());
  VYTIDOMText_var text = kids.at(0);
  EXPECT_TRUE(text);
  VYTUnicodeString data;
  EXPECT_EQ(S_OK, text->GetData(data));
  return VYTStringTake(data);
}

TEST(XmlLarge, NineMegabyteTextReadsBackFromSourceAndFile) {
  XmlService xml;
  const std::string tokens = HexTokens();
  const std::string document = "<data>" + tokens + "</data>";

  VYTISAXInputSource_var source;
  ASSERT_EQ(S_OK, xml.factory->CreateInputSource(U(document), "large.xml", source));
  VYTIDOMDocument_var doc;
  ParseOptions o;
  ASSERT_EQ(S_OK, xml.builder->Parse(source, doc, o.names, o.values, nullptr, nullptr));
  EXPECT_TRUE(TextOf(Root(doc)) == tokens);

  TempDir dir;
  VYTIDOMDocument_var fromFile;
  ASSERT_EQ(S_OK, xml.ParseFile(dir.Write("large.xml", document), fromFile));
  EXPECT_TRUE(TextOf(Root(fromFile)) == tokens);
}

TEST(XmlLarge, NineMegabyteTextIsBuiltWrittenAndReadAgain) {
  XmlService xml;
  const std::string tokens = HexTokens();
  VYTIDOMDocument_var doc = xml.NewDocument("data");
  VYTIDOMText_var text;
  ASSERT_EQ(S_OK, doc->CreateTextNode(U(tokens), text));
  ASSERT_EQ(S_OK, Root(doc)->AppendChild(VYTIDOMNode_var(text)));

  const std::string written = xml.Write(doc);
  EXPECT_TRUE(written == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>" + tokens + "</data>");
  EXPECT_TRUE(TextOf(Root(xml.Doc(written))) == tokens);
}

// The text of a long text node (a small signature's value list is 9 KB) is
// handed out shared, not copied, by every read of it, and a string that is
// changed afterwards changes neither the node nor the other strings.
TEST(XmlLarge, LongTextIsHandedOutSharedAndStaysAsReadWhenACopyChanges) {
  XmlService xml;
  for (const size_t length : {size_t{9000}, size_t{70000}}) {
    SCOPED_TRACE(length);
    const std::string tokens = HexTokens().substr(0, length);
    VYTIDOMDocument_var doc = xml.Doc("<data>" + tokens + "</data>");
    ASSERT_TRUE(doc);
    VYTIDOMText_var text = Children(VYTIDOMNode_var(Root(doc))).at(0);
    ASSERT_TRUE(text);
    VYTUnicodeString first, second;
    ASSERT_EQ(S_OK, text->GetData(first));
    ASSERT_EQ(S_OK, text->GetData(second));
    ASSERT_TRUE(VYTStringShared(first));
    EXPECT_EQ(first.ConvertToChar(), second.ConvertToChar());
    first.Append("tail");
    EXPECT_TRUE(S(second) == tokens);
    VYTUnicodeString again;
    ASSERT_EQ(S_OK, text->GetNodeValue(again));
    EXPECT_TRUE(S(again) == tokens);
    EXPECT_TRUE(S(first) == tokens + "tail");
  }
}

TEST(XmlLarge, WideElementListsEveryChildInOrder) {
  constexpr unsigned kCount = 200000;
  std::string document = "<r>";
  for (unsigned i = 0; i < kCount; ++i) document += "<e i=\"" + std::to_string(i) + "\"/>";
  document += "</r>";
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc(document);
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, Root(doc)->GetChildNodes(list));
  unsigned int n = 0;
  ASSERT_EQ(S_OK, list->GetLength(n));
  ASSERT_EQ(kCount, n);
  unsigned wrong = 0;
  for (unsigned i = 0; i < n; ++i) {
    VYTIDOMNode_var node;
    VYTUnicodeString value;
    VYTIDOMElement_var e = (list->Item(i, node), node);
    if (!e || e->GetAttribute("i", value) != S_OK || S(value) != std::to_string(i)) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
}

// Parses `document` from a file in a child whose address space may grow by
// `factor` times the document's size and 128 MiB more.
ChildOutcome ParseFileInBoundedChild(const std::string& document, size_t factor) {
  TempDir dir;
  const std::string path = dir.Write("bounded.xml", document);
  ChildLimits limits;
  limits.extraAddressSpace = factor * document.size() + (size_t{128} << 20);
  return RunTaskInChild(limits, ChildTask::ParseFile(path));
}

TEST(XmlLarge, OneLongTextIsReadInAddressSpaceBoundedByTheDocument) {
  const ChildOutcome child = ParseFileInBoundedChild("<r><t>" + std::string(20000000, 'x') + "</t></r>", 8);
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_EQ("accepted", child.report);
}

// Reading stays within a small multiple of the document, in address space
// too, for a document of many long texts: each long text takes room for the
// whole rest of the input, and gives back what it did not use when it ends,
// so one such room is held at a time. Were the room kept, 200 texts of
// 200 KB (a 40 MB document) would reserve about 4 GB, and the parse would
// fail with "out of memory" under a limit of 16 times the document (as it
// would on a system that does not overcommit memory).
TEST(XmlLarge, ManyLongTextsAreReadInAddressSpaceBoundedByTheDocument) {
  std::string document = "<r>";
  for (int i = 0; i < 200; ++i) document += "<t>" + std::string(200000, 'x') + "</t>";
  document += "</r>";
  const ChildOutcome child = ParseFileInBoundedChild(document, 16);
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_EQ("accepted", child.report);
}

// A tree deeper than any parse may give is built and freed without
// recursion; the writers refuse it before they write anything, since it
// would not read back. At the depth that is read, the indented text grows
// linearly with the depth (indentation stops growing past 32 levels) and
// both forms read back.
TEST(XmlLarge, DeepBuiltTreeIsRefusedByTheWritersAndFreedWithoutRecursion) {
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    // `depth` levels under the root, built from the bottom up, so that each
    // append finds a parent with no ancestors to check.
    auto build = [&](int depth) {
      VYTIDOMDocument_var doc = xml.NewDocument("top");
      VYTIDOMElement_var subtree;
      EXPECT_EQ(S_OK, doc->CreateElement("d", subtree));
      VYTIDOMText_var text;
      EXPECT_EQ(S_OK, doc->CreateTextNode("x", text));
      EXPECT_EQ(S_OK, subtree->AppendChild(VYTIDOMNode_var(text)));
      for (int i = 1; i < depth; ++i) {
        VYTIDOMElement_var parent;
        EXPECT_EQ(S_OK, doc->CreateElement("d", parent));
        EXPECT_EQ(S_OK, parent->AppendChild(VYTIDOMNode_var(subtree)));
        subtree = parent;
      }
      EXPECT_EQ(S_OK, Root(doc)->AppendChild(VYTIDOMNode_var(subtree)));
      return doc;
    };
    VYTIDOMDocument_var deep = build(100000);
    for (const char* indentation : {"0", "16"}) {
      SCOPED_TRACE(indentation);
      VYTUnicodeString out("untouched");
      WriteOptions o(indentation);
      const HRESULT hr = xml.builder->WriteToString(VYTIDOMNode_var(deep), out, o.names, o.values);
      EXPECT_EQ(E_FAIL, hr);
      EXPECT_TRUE(Contains(LastErrorMessage(hr), "deeper than 256 levels")) << LastErrorMessage(hr);
      EXPECT_TRUE(out == "untouched");
    }

    constexpr int kDepth = 255;  // under the root: 256 levels in all
    VYTIDOMDocument_var doc = build(kDepth);
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<top>";
    for (int i = 0; i < kDepth; ++i) expected += "<d>";
    expected += "x";
    for (int i = 0; i < kDepth; ++i) expected += "</d>";
    expected += "</top>";
    const std::string plain = xml.Write(doc);
    EXPECT_TRUE(plain == expected);

    const std::string indented = xml.Write(doc, WriteOptions("16"));
    // Each level adds a start and an end tag on lines of their own, indented
    // by at most 32 levels of 16 spaces: linear, however deep.
    EXPECT_LT(indented.size(), static_cast<size_t>(kDepth) * 2 * (4 + 1 + 32 * 16) + 100);
    EXPECT_GT(indented.size(), plain.size());
    EXPECT_TRUE(Dump(VYTIDOMNode_var(xml.Doc(plain))) == Dump(VYTIDOMNode_var(doc)));
    EXPECT_TRUE(xml.Doc(indented));
  }
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

std::string Nested(int depth, const std::string& inner = "x") {
  std::string document;
  for (int i = 0; i < depth; ++i) document += "<d>";
  document += inner;
  for (int i = 0; i < depth; ++i) document += "</d>";
  return document;
}

std::string Attributes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return out;
}

TEST(XmlLimits, NestingOfTheLimitIsReadAndWrittenBackExactly) {
  XmlService xml;
  for (const int depth : {1, 100, 256}) {
    SCOPED_TRACE(depth);
    const std::string document = Nested(depth);
    EXPECT_TRUE(xml.Write(xml.Doc(document)) == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + document);
  }
  for (const int depth : {258, 1000, 100000}) {
    SCOPED_TRACE(depth);
    const std::string message = xml.Refusal(Nested(depth));
    EXPECT_TRUE(Contains(message, "deeper than 256 levels")) << message;
    EXPECT_TRUE(Contains(message, "line 1, column 771:")) << message;  // at the 257th start tag's '>'
  }
}

// Nesting is limited to 256 levels: the 257th is refused.
TEST(XmlLimits, NestingOneLevelPastTheLimitIsRefused) {
  XmlService xml;
  const std::string message = xml.Refusal(Nested(257));
  EXPECT_TRUE(Contains(message, "deeper than 256 levels")) << message;
}

// Elements an entity's text makes are counted from the entity's own start:
// each reference can nest another 256 levels, so a document nests as deep
// as entities nest (here 1800 levels through nine entities, or 400 through
// one), past the limit the service documents.
TEST(XmlLimits, NestingThroughEntitiesIsLimitedToo) {
  XmlService xml;
  std::string chain = "<!DOCTYPE r [<!ENTITY e0 \"x\">";
  for (int i = 1; i < 10; ++i) {
    std::string open, close;
    for (int k = 0; k < 200; ++k) open += "<d>", close += "</d>";
    chain += "<!ENTITY e" + std::to_string(i) + " \"" + open + "&e" + std::to_string(i - 1) + ";" + close + "\">";
  }
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"200 levels in the text, 200 in an entity",
       "<!DOCTYPE r [<!ENTITY e \"" + Nested(200) + "\">]>" + Nested(200, "&e;")},
      {"200 levels in each of nine nested entities", chain + "]><r>&e9;</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, "deeper than 256 levels")) << message;
  }
}

TEST(XmlLimits, AttributesUpToTheLimitAreReadAndMoreAreRefused) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r" + Attributes(1024) + "/>");
  ASSERT_TRUE(doc);
  const std::vector<std::string> read = AttributeList(VYTIDOMNode_var(Root(doc)));
  ASSERT_EQ(1024u, read.size());
  EXPECT_EQ("a1023=1023", read.back());
  // An '=' inside a quoted value, in either kind of quote, is no attribute.
  std::string quoted;
  for (int i = 0; i < 1024; ++i) quoted += " q" + std::to_string(i) + (i % 2 ? "='x=\"=\"'" : "=\"y='='\"");
  ASSERT_TRUE(xml.Doc("<r" + quoted + "/>"));
  const struct {
    const char* what;
    std::string text;
    const char* where;
    bool file = false;  // bytes in an encoding other than UTF-8 are a file's
  } cases[] = {
      {"1025 on the root", "<r" + Attributes(1025) + "/>", "line 1, column 1:"},
      {"1025 on an inner element", "<r>\n  <e" + Attributes(1025) + "></e></r>", "line 2, column 3:"},
      {"100 000, refused before they are parsed", "<r" + Attributes(100000) + "/>", "line 1, column 1:"},
      {"after a DOCTYPE, a comment and a CDATA section",
       "<!DOCTYPE r [<!ENTITY e \"'\">]><!-- \" --><r><![CDATA[ ' ]]>\n<e" + Attributes(2000) + "/></r>",
       "line 2, column 1:"},
      {"with '>' in the values", "<r" + [] {
         std::string a;
         for (int i = 0; i < 1100; ++i) a += " b" + std::to_string(i) + "='>'";
         return a;
       }() + "/>",
       "line 1, column 1:"},
      {"in UTF-16", [] {
         std::string utf16 = "\xFF\xFE";
         for (const char c : "<r" + Attributes(1025) + "/>") utf16 += std::string{c, '\0'};
         return utf16;
       }(),
       "line 1", true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    if (c.file) {
      VYTIDOMDocument_var doc;
      const HRESULT hr = xml.ParseFile(dir.Write("attributes.xml", c.text), doc);
      EXPECT_TRUE(FAILED(hr));
      message = LastErrorMessage(hr);
    } else {
      message = xml.Refusal(c.text);
    }
    EXPECT_TRUE(Contains(message, "more than 1024 attributes")) << message;
    EXPECT_TRUE(Contains(message, c.where)) << message;
  }
}

// The attribute limit is checked by a quick pass over the raw text before
// parsing, and that pass can be misled into counting nothing: an apostrophe
// in a comment or instruction inside the DOCTYPE is taken for the start of
// a quoted string that never ends, so every tag after it goes uncounted;
// and an element made by an entity is never looked at. Such elements are
// read with any number of attributes, in time that grows with the square of
// their count.
TEST(XmlLimits, TheAttributeLimitCannotBeBypassed) {
  XmlService xml;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"an apostrophe in a comment of the DOCTYPE", "<!DOCTYPE r [<!-- it's -->]><r" + Attributes(2000) + "/>"},
      {"a quote in an instruction of the DOCTYPE", "<!DOCTYPE r [<?note \"?>]><r" + Attributes(2000) + "/>"},
      {"an element made by an entity", [] {
         std::string attrs = Attributes(2000);
         return "<!DOCTYPE r [<!ENTITY e '<e" + attrs + "/>'>]><r>&e;</r>";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, "more than 1024 attributes")) << message;
  }
}

}  // namespace
