// What readers that look at elements and attributes only do: walk the child
// list keeping the elements (told by the cast), and read each element's
// attributes through its map or by name. Each way must give what the others
// give.

#include "XmlTestSupport.h"

#include <string>
#include <vector>

using namespace xmltest;

namespace {

// Joins the names with commas, in document order. The comma is put in front of a name only once
// `out` holds something, so a node without element children gives an empty string.
std::string ElementNames(const VYTIDOMNode_var& node) {
  std::string out;
  for (const VYTIDOMElement_var& e : ChildElements(node)) out += (out.empty() ? "" : ",") + Name(VYTIDOMNode_var(e));
  return out;
}

TEST(XmlReading, ElementsAmongTheChildrenAreToldByTheCast) {
  XmlService xml;
  const VYTIDOMDocument_var doc =
      xml.Doc("<r>\n  <a/>text<!--c--><b x='1'><inner/></b><?p d?><![CDATA[z]]>\n  <c/>\n</r>");
  const VYTIDOMNode_var root(Root(doc).get());
  EXPECT_EQ("a,b,c", ElementNames(root));
  // Names tell the other kinds apart.
  std::string kinds;
  // Only direct children are listed, so `inner` inside `b` must not show up. The white space
  // around the tags counts as text nodes, and the text after the CDATA section stays a node of its
  // own: ten children, three of them elements.
  for (const VYTIDOMNode_var& c : Children(root)) kinds += KindOf(c) + " ";
  EXPECT_EQ("text element text comment element pi cdata text element text ", kinds);
  // The document's one element child is its root.
  EXPECT_EQ("r", ElementNames(VYTIDOMNode_var(doc.get())));
  // Leaves and attributes have no element children.
  for (const VYTIDOMNode_var& leaf : Children(root)) {
    // Elements are skipped here because they may have element children themselves, as `b` has
    // `inner`.
    if (!VYTIDOMElement_var(leaf)) {
      EXPECT_EQ("", ElementNames(leaf));
    }
  }
}

TEST(XmlReading, MapItemsMatchGetAttributeForEveryIndex) {
  // Covers no attribute, one, an escaped and an empty value, several, and a default declared in
  // the DTD next to a written attribute.
  const char* const kElements[] = {"<e/>", "<e a='1'/>", "<e a='1' b='x &amp; y' c=''/>",
                                   "<e a='1' b='2' c='3' d='4' e='5' f='6'/>",
                                   "<!DOCTYPE e [<!ATTLIST e z CDATA 'dflt'>]><e a='1'/>"};
  XmlService xml;
  for (const char* text : kElements) {
    SCOPED_TRACE(text);
    const VYTIDOMDocument_var doc = xml.Doc(text);
    const VYTIDOMElement_var root = Root(doc);
    VYTIDOMNamedNodeMap_var map;
    ASSERT_EQ(S_OK, root->GetAttributes(map));
    // Even `<e/>` must give a map. Its length may then be 0, in which case the loop below does not
    // run.
    ASSERT_TRUE(map);
    unsigned int n = 0;
    ASSERT_EQ(S_OK, map->GetLength(n));
    for (unsigned int i = 0; i < n; ++i) {
      VYTIDOMNode_var item;
      ASSERT_EQ(S_OK, map->Item(i, item));
      // The conversion to an attribute handle leaves it empty when the item is something else, so
      // it is checked before the calls through it.
      const VYTIDOMAttr_var attr = item;
      ASSERT_TRUE(attr);
      VYTUnicodeString name, value, byName;
      ASSERT_EQ(S_OK, attr->GetName(name));
      ASSERT_EQ(S_OK, attr->GetValue(value));
      EXPECT_EQ(Name(item), S(name));
      EXPECT_EQ(Value(item), S(value));
      // The name just read from the map is looked up on the element, which ties the third way of
      // reading to the other two.
      EXPECT_EQ(S_OK, root->GetAttribute(name, byName));
      EXPECT_EQ(S(value), S(byName));
    }
  }
}

TEST(XmlReading, EachElementHasItsOwnAttributes) {
  XmlService xml;
  // `p` is on the first and the last child but not on the two between them, so attributes leaking
  // from one element to another would show.
  const VYTIDOMDocument_var doc = xml.Doc("<r><a p='1' q='2' s='3' t='4' u='5'/><b/><c only='x'/><a p='again'/></r>");
  const std::vector<std::vector<std::string>> expected = {
      {"p=1", "q=2", "s=3", "t=4", "u=5"}, {}, {"only=x"}, {"p=again"}};
  const std::vector<VYTIDOMElement_var> elements = ChildElements(VYTIDOMNode_var(Root(doc)));
  // Stops the test on a wrong count, since the loop and the lines after it index `elements` up to
  // 3.
  ASSERT_EQ(expected.size(), elements.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], AttributeList(VYTIDOMNode_var(elements[i]))) << i;
  }
  // Starts non-empty so that the check below proves a failed lookup clears the string. S_FALSE is
  // itself a success code, so SUCCEEDED would not tell a missing attribute from a found one.
  VYTUnicodeString v("stale");
  EXPECT_EQ(S_FALSE, elements[1]->GetAttribute("p", v));
  EXPECT_EQ("", S(v));
  EXPECT_EQ(S_OK, elements[3]->GetAttribute("p", v));
  EXPECT_EQ("again", S(v));
}

TEST(XmlReading, NameAndValueOfEveryKind) {
  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc("<r a='v'>t<!--c--><![CDATA[d]]><?target data here?><e/></r>");
  const std::vector<VYTIDOMNode_var> kids = Children(VYTIDOMNode_var(Root(doc)));
  ASSERT_EQ(5u, kids.size());
  // Elements and the document have an empty value; a processing instruction has its target as name
  // and the rest as value.
  const struct {
    VYTIDOMNode_var node;
    const char* name;
    const char* value;
  } cases[] = {
      {VYTIDOMNode_var(doc.get()), "#document", ""},
      {VYTIDOMNode_var(Root(doc).get()), "r", ""},
      {kids[0], "#text", "t"},
      {kids[1], "#comment", "c"},
      {kids[2], "#cdata-section", "d"},
      {kids[3], "target", "data here"},
      {kids[4], "e", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, Name(c.node));
    EXPECT_EQ(c.value, Value(c.node));
  }
  VYTUnicodeString data;
  ASSERT_EQ(S_OK, VYTIDOMComment_var(kids[1])->GetData(data));
  EXPECT_EQ("c", S(data));
  // A CDATA section is reached through the text interface, which is why KindOf needs the name to
  // tell the two apart.
  ASSERT_EQ(S_OK, VYTIDOMText_var(kids[2])->GetData(data));
  EXPECT_EQ("d", S(data));
}

// Texts of every length around the point where a text gets a block of its
// own, among others, read exactly, each whole in one text node.
TEST(XmlReading, TextsOfEveryLengthReadExactly) {
  XmlService xml;
  const size_t lengths[] = {0, 1, 299, 300, 301, 4095, 4096, 4097, 5000, 12000, 70000, 3};
  std::string text = "<r>";
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    std::string t;
    for (size_t k = 0; k < lengths[i]; ++k) t.push_back(static_cast<char>('a' + (k * 7 + i) % 26));
    if (lengths[i] > 10) t[lengths[i] / 2] = '\n';
    text += "<t>" + t + "</t>";
    expected.push_back(t);
  }
  text += "</r>";
  VYTIDOMDocument_var doc = xml.Doc(text);
  const std::vector<VYTIDOMNode_var> elements = Children(VYTIDOMNode_var(Root(doc)));
  ASSERT_EQ(expected.size(), elements.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    const std::vector<VYTIDOMNode_var> texts = Children(elements[i]);
    if (expected[i].empty()) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(1u, texts.size());
    VYTIDOMText_var node = texts[0];
    ASSERT_TRUE(node);
    VYTUnicodeString data;
    ASSERT_EQ(S_OK, node->GetData(data));
    EXPECT_EQ(expected[i], S(data));
    EXPECT_EQ(expected[i], Value(texts[0]));
  }
  EXPECT_EQ(xml.Write(doc), xml.Write(xml.Doc(xml.Write(doc))));
}

// Blanks between elements, and texts the parser hands over in several
// pieces (around references, after other nodes), each read as one text node
// holding exactly its characters.
TEST(XmlReading, BlanksAndTextsInPiecesReadExactly) {
  struct Case {
    const char* content;
    std::vector<std::string> children;  // "kind:value" of each child
  };
  const std::string longBlank(1000, ' ');
  const Case cases[] = {
      {"\n  <a/>\n  <b/>\n", {"text:\n  ", "element:", "text:\n  ", "element:", "text:\n"}},
      {"\t<a/><b/> ", {"text:\t", "element:", "element:", "text: "}},
      {"x&amp;y", {"text:x&y"}},
      {"&#32;&#x20; z", {"text:   z"}},
      {"&lt;", {"text:<"}},
      {"a&e;b", {"text:a[e]b"}},
      {"&e;", {"text:[e]"}},
      {"<!--c--> \n<?p d?>\t<![CDATA[ k ]]> ", {"comment:c", "text: \n", "pi:d", "text:\t", "cdata: k ", "text: "}},
      {"one<a/>two&amp;<a/>three", {"text:one", "element:", "text:two&", "element:", "text:three"}},
  };
  XmlService xml;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const VYTIDOMDocument_var doc = xml.Doc("<!DOCTYPE r [<!ENTITY e '[e]'>]><r>" + std::string(c.content) + "</r>");
    std::vector<std::string> got;
    for (const VYTIDOMNode_var& child : Children(VYTIDOMNode_var(Root(doc))))
      got.push_back(KindOf(child) + ":" + Value(child));
    EXPECT_EQ(c.children, got);
  }
  // A blank as long as the parser's pieces, then more of it after a reference.
  const VYTIDOMDocument_var doc = xml.Doc("<r>" + longBlank + "&#32;" + longBlank + "<a/></r>");
  const std::vector<VYTIDOMNode_var> children = Children(VYTIDOMNode_var(Root(doc)));
  ASSERT_EQ(2u, children.size());
  EXPECT_EQ(longBlank + " " + longBlank, Value(children[0]));
}

}  // namespace
