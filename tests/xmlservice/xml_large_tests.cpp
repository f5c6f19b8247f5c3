// Large documents: a text node of about 9 MB, a wide element and a deep
// one. These check correctness only; they would also stall on a walk that
// restarts from the first child for every item, or overflow the stack on a
// recursive writer.

#include "xml_test_support.h"

#include <cstdio>

using namespace xmltest;

namespace {

// A million 8-hex-digit tokens separated by spaces.
std::string HexTokens() {
  std::string text;
  // The first token takes 8 bytes and the other 999999 take 9 with their space, 8999999 in all, so
  // the string never has to grow.
  text.reserve(9000000);
  char token[16];
  uint32_t x = 0x12345678u;
  for (int i = 0; i < 1000000; ++i) {
    // Unsigned arithmetic wraps around by definition, and the start value is fixed, so every call
    // gives the same text.
    x = x * 1664525u + 1013904223u;
    std::snprintf(token, sizeof token, i ? " %08x" : "%08x", x);
    text += token;
  }
  return text;
}

std::string TextOf(const VYTIDOMElement_var& element) {
  const std::vector<VYTIDOMNode_var> kids = Children(VYTIDOMNode_var(element));
  // A long text must arrive as one node, not split into several. EXPECT is used because the
  // function returns a value; at(0) below then throws if there are no children.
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
  // EXPECT_TRUE keeps a failure from printing two 9 MB strings.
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

TEST(XmlLarge, WideElementListsEveryChildInOrder) {
  constexpr unsigned kCount = 200000;
  std::string document = "<r>";
  // Each element carries its own position, so a child that is missing, repeated or out of order
  // shows up as a wrong value.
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
    // The comma fills "node" first and then converts it. The result of Item is dropped because an
    // empty handle, or a node that is not an element, is counted by the "!e" test.
    VYTIDOMElement_var e = (list->Item(i, node), node);
    if (!e || e->GetAttribute("i", value) != S_OK || S(value) != std::to_string(i)) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
}

TEST(XmlLarge, DeepDocumentIsWrittenBackExactly) {
  constexpr int kDepth = 100000;
  std::string document;
  for (int i = 0; i < kDepth; ++i) document += "<d>";
  document += "x";
  for (int i = 0; i < kDepth; ++i) document += "</d>";
  XmlService xml;
  // The document handle is a temporary, so the whole depth is parsed, written and released within
  // this statement.
  EXPECT_TRUE(xml.Write(xml.Doc(document)) == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + document);
}

}  // namespace
