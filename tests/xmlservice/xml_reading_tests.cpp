// The calls for readers that look at elements and attributes only:
// GetChildElements, GetItemNameAndValue, and the attribute map an element
// hands out of itself. Each must give what the general calls give.

#include "xml_test_support.h"

#include <string>
#include <vector>

using namespace xmltest;

namespace {

std::vector<VYTIDOMNode_var> Items(const VYTIDOMNodeList_var& list) {
  std::vector<VYTIDOMNode_var> out;
  unsigned int n = 0;
  EXPECT_EQ(S_OK, list->GetLength(n));
  for (unsigned int i = 0; i < n; ++i) {
    VYTIDOMNode_var node;
    EXPECT_EQ(S_OK, list->Item(i, node));
    out.push_back(node);
  }
  return out;
}

std::string ElementNames(const VYTIDOMNode_var& node) {
  VYTIDOMNodeList_var list;
  EXPECT_EQ(S_OK, node->GetChildElements(list));
  if (!list) return "(no list)";
  std::string out;
  for (const VYTIDOMNode_var& c : Items(list)) {
    EXPECT_EQ(VYTIDOMNode::ELEMENT_NODE, Type(c));
    out += (out.empty() ? "" : ",") + Name(c);
  }
  return out;
}

// "name=value" of each attribute through GetItemNameAndValue.
std::vector<std::string> NamesAndValues(const VYTIDOMNamedNodeMap_var& map) {
  std::vector<std::string> out;
  unsigned int n = 0;
  EXPECT_EQ(S_OK, map->GetLength(n));
  for (unsigned int i = 0; i < n; ++i) {
    VYTUnicodeString name, value;
    EXPECT_EQ(S_OK, map->GetItemNameAndValue(i, name, value));
    out.push_back(S(name) + "=" + S(value));
  }
  return out;
}

VYTIDOMNamedNodeMap_var MapOf(const VYTIDOMNode_var& node) {
  VYTIDOMNamedNodeMap_var map;
  EXPECT_EQ(S_OK, node->GetAttributes(map));
  return map;
}

}  // namespace

TEST(XmlReading, ChildElementsAreTheElementChildrenInOrder) {
  XmlService xml;
  const VYTIDOMDocument_var doc =
      xml.Doc("<r>\n  <a/>text<!--c--><b x='1'><inner/></b><?p d?><![CDATA[z]]>\n  <c/>\n</r>");
  const VYTIDOMNode_var root(Root(doc).get());
  EXPECT_EQ("a,b,c", ElementNames(root));
  // The same nodes as in the full child list, and not their children.
  std::vector<std::string> fromAll;
  for (const VYTIDOMNode_var& c : Children(root))
    if (Type(c) == VYTIDOMNode::ELEMENT_NODE) fromAll.push_back(Name(c));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), fromAll);
  // The document's one element child is its root.
  EXPECT_EQ("r", ElementNames(VYTIDOMNode_var(doc.get())));
}

TEST(XmlReading, NodesWithoutElementChildrenGiveAnEmptyList) {
  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc("<r a='1'>only text<!--and a comment--></r>");
  const VYTIDOMElement_var root = Root(doc);
  EXPECT_EQ("", ElementNames(VYTIDOMNode_var(root.get())));
  const std::vector<VYTIDOMNode_var> children = Children(VYTIDOMNode_var(root.get()));
  ASSERT_EQ(2u, children.size());
  for (const VYTIDOMNode_var& leaf : children) EXPECT_EQ("", ElementNames(leaf));
  VYTIDOMNode_var attribute;
  ASSERT_EQ(S_OK, MapOf(VYTIDOMNode_var(root.get()))->Item(0, attribute));
  EXPECT_EQ("", ElementNames(attribute));
}

TEST(XmlReading, ChildElementsAreASnapshotAndSkipNodesNotYetPlaced) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  const VYTIDOMElement_var root = Root(doc);
  VYTIDOMElement_var a, b;
  ASSERT_EQ(S_OK, doc->CreateElement("a", a));
  ASSERT_EQ(S_OK, doc->CreateElement("b", b));  // made, not yet placed
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(a.get())));
  VYTIDOMNodeList_var before;
  ASSERT_EQ(S_OK, root->GetChildElements(before));
  EXPECT_EQ("r", ElementNames(VYTIDOMNode_var(doc.get())));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(b.get())));
  EXPECT_EQ(1u, Items(before).size());
  EXPECT_EQ("a,b", ElementNames(VYTIDOMNode_var(root.get())));
}

TEST(XmlReading, NameAndValueMatchItemForEveryIndex) {
  // Past four attributes the map keeps them in an array of its own.
  const char* const kElements[] = {"<e/>", "<e a='1'/>", "<e a='1' b='x &amp; y' c=''/>",
                                   "<e a='1' b='2' c='3' d='4' e='5' f='6'/>"};
  XmlService xml;
  for (const char* text : kElements) {
    SCOPED_TRACE(text);
    const VYTIDOMDocument_var doc = xml.Doc(text);
    const VYTIDOMNode_var root(Root(doc).get());
    const VYTIDOMNamedNodeMap_var map = MapOf(root);
    ASSERT_TRUE(map);
    EXPECT_EQ(AttributeList(root), NamesAndValues(map));
  }
}

TEST(XmlReading, NameAndValuePastTheEndFailsAndEmptiesBothOutputs) {
  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc("<e a='1' b='2'/>");
  const VYTIDOMNamedNodeMap_var map = MapOf(VYTIDOMNode_var(Root(doc).get()));
  for (const unsigned int index : {2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    VYTUnicodeString name("stale"), value("stale");
    VYTError::VYTCleanLastError();
    const HRESULT hr = map->GetItemNameAndValue(index, name, value);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, "");
    EXPECT_NE(std::string::npos, LastErrorMessage(hr).find("out of range")) << LastErrorMessage(hr);
  }
}

TEST(XmlReading, ElementMapsStaySnapshotsAcrossAddedAttributes) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r a='1'/>");
  const VYTIDOMElement_var root = Root(doc);
  const VYTIDOMNode_var node(root.get());
  const VYTIDOMNamedNodeMap_var first = MapOf(node);
  const VYTIDOMNamedNodeMap_var again = MapOf(node);  // nothing added: the same attributes
  EXPECT_EQ((std::vector<std::string>{"a=1"}), NamesAndValues(again));

  ASSERT_EQ(S_OK, root->SetAttribute("b", "2"));
  const VYTIDOMNamedNodeMap_var afterAdd = MapOf(node);
  EXPECT_EQ((std::vector<std::string>{"a=1"}), NamesAndValues(first));
  EXPECT_EQ((std::vector<std::string>{"a=1"}), NamesAndValues(again));
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), NamesAndValues(afterAdd));

  // A changed value is no added attribute: every map shows it.
  ASSERT_EQ(S_OK, root->SetAttribute("a", "changed"));
  EXPECT_EQ((std::vector<std::string>{"a=changed"}), NamesAndValues(first));
  EXPECT_EQ((std::vector<std::string>{"a=changed", "b=2"}), NamesAndValues(afterAdd));
  EXPECT_EQ((std::vector<std::string>{"a=changed", "b=2"}), NamesAndValues(MapOf(node)));
}

TEST(XmlReading, AMapKeepsItsDocumentAliveAndAllIsFreedAtTheEnd) {
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    VYTIDOMNamedNodeMap_var map;
    VYTIDOMNode_var attribute;
    {
      XmlService xml;
      VYTIDOMDocument_var doc = xml.Doc("<r><e k='v' w='x'/></r>");
      VYTIDOMNodeList_var elements;
      ASSERT_EQ(S_OK, Root(doc)->GetChildElements(elements));
      VYTIDOMNode_var e;
      ASSERT_EQ(S_OK, elements->Item(0, e));
      map = MapOf(e);
      ASSERT_EQ(S_OK, map->Item(1, attribute));
    }  // the document, the list and the element handles are gone
    VYTUnicodeString name, value;
    ASSERT_EQ(S_OK, map->GetItemNameAndValue(0, name, value));
    EXPECT_EQ("k=v", S(name) + "=" + S(value));
    EXPECT_EQ("x", Value(attribute));
    map = nullptr;
    EXPECT_EQ("w", Name(attribute));  // the attribute keeps the document by itself
  }
  EXPECT_EQ(start, om_LiveComponentCount());
}

// A list hands its element component out again once nobody holds it; a
// component still held, directly or through its attribute map, must keep
// standing for its own element.
TEST(XmlReading, ItemsStandForTheirOwnElementsWhetherHeldOrLetGo) {
  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc("<r><a k='0'/>x<b k='1'/><c k='2'/><d k='3'/><e k='4'/></r>");
  VYTIDOMNodeList_var elements;
  ASSERT_EQ(S_OK, Root(doc)->GetChildElements(elements));

  std::vector<std::string> walked;
  VYTIDOMNode_var heldB;
  VYTIDOMNamedNodeMap_var mapOfC;
  for (unsigned int i = 0; i < 5; ++i) {
    VYTIDOMNode_var e;
    ASSERT_EQ(S_OK, elements->Item(i, e));
    walked.push_back(Name(e) + "/" + AttributeList(e)[0]);
    if (i == 1) heldB = e;
    if (i == 2) mapOfC = MapOf(e);  // the map alone keeps the element
  }
  EXPECT_EQ((std::vector<std::string>{"a/k=0", "b/k=1", "c/k=2", "d/k=3", "e/k=4"}), walked);
  EXPECT_EQ("b", Name(heldB));
  EXPECT_EQ((std::vector<std::string>{"k=1"}), AttributeList(heldB));
  EXPECT_EQ((std::vector<std::string>{"k=2"}), NamesAndValues(mapOfC));

  // Two items held at once are two components.
  VYTIDOMNode_var first, second;
  ASSERT_EQ(S_OK, elements->Item(3, first));
  ASSERT_EQ(S_OK, elements->Item(4, second));
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ("d", Name(first));
  EXPECT_EQ("e", Name(second));

  // The same item asked for into the handle that holds it.
  ASSERT_EQ(S_OK, elements->Item(0, first));
  ASSERT_EQ(S_OK, elements->Item(0, first));
  EXPECT_EQ("a", Name(first));
}

TEST(XmlReading, AnElementHandedOutAgainHasNoAttributesOfTheOneBefore) {
  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc("<r><a p='1' q='2' s='3' t='4' u='5'/><b/><c only='x'/></r>");
  VYTIDOMNodeList_var elements;
  ASSERT_EQ(S_OK, Root(doc)->GetChildElements(elements));
  const std::vector<std::vector<std::string>> expected = {
      {"p=1", "q=2", "s=3", "t=4", "u=5"}, {}, {"only=x"}};
  for (unsigned int i = 0; i < expected.size(); ++i) {
    VYTIDOMNode_var e;
    ASSERT_EQ(S_OK, elements->Item(i, e));
    EXPECT_EQ(expected[i], NamesAndValues(MapOf(e))) << i;
  }
}
