// Handles and lifetimes: every handle on a node keeps its whole document
// alive, lists and maps are live, and once the last handle is released
// every component is gone.

#include "XmlTestSupport.h"

#include <functional>

using namespace xmltest;

namespace {

TEST(XmlLifetime, NodesOutliveTheHandlesOnTheirDocument) {
  VYTIDOMElement_var root;
  VYTIDOMText_var text;
  {
    XmlService xml;
    VYTIDOMDocument_var doc = xml.Doc("<r a='1'><c>kept</c></r>");
    root = Root(doc);
    text = Children(Children(VYTIDOMNode_var(root))[0])[0];
  }  // builder, factory and document handles are gone
  ASSERT_TRUE(root && text);
  VYTUnicodeString data;
  ASSERT_EQ(S_OK, text->GetData(data));
  EXPECT_EQ("kept", S(data));
  ASSERT_EQ(S_OK, root->SetAttribute("b", "2"));
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), AttributeList(VYTIDOMNode_var(root)));
  XmlService other;
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\" b=\"2\"><c>kept</c></r>", other.Write(root));
}

// Any one handle into a document, of whatever kind, keeps all of it: the
// tree can be walked from it, and releasing it frees everything.
TEST(XmlLifetime, AnyOneHandleKeepsTheWholeDocumentUntilItGoes) {
  XmlService xml;
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  const char text[] = "<r a='1'><c k='v'>leaf</c><!--note--><?pi d?></r>";
  const struct {
    const char* what;
    std::function<VYTBaseUnknown_var(const VYTIDOMDocument_var&)> take;
  } holders[] = {
      {"the root", [](const VYTIDOMDocument_var& d) { return VYTBaseUnknown_var(Root(d).get()); }},
      {"a text deep down",
       [](const VYTIDOMDocument_var& d) {
         return VYTBaseUnknown_var(Children(Children(VYTIDOMNode_var(Root(d)))[0])[0].get());
       }},
      {"a comment", [](const VYTIDOMDocument_var& d) { return VYTBaseUnknown_var(Children(VYTIDOMNode_var(Root(d)))[1].get()); }},
      {"an instruction",
       [](const VYTIDOMDocument_var& d) { return VYTBaseUnknown_var(Children(VYTIDOMNode_var(Root(d)))[2].get()); }},
      {"an attribute",
       [](const VYTIDOMDocument_var& d) {
         VYTIDOMNamedNodeMap_var map;
         EXPECT_EQ(S_OK, Root(d)->GetAttributes(map));
         VYTIDOMNode_var a;
         EXPECT_EQ(S_OK, map->Item(0, a));
         return VYTBaseUnknown_var(a.get());
       }},
      {"a child list",
       [](const VYTIDOMDocument_var& d) {
         VYTIDOMNodeList_var list;
         EXPECT_EQ(S_OK, Root(d)->GetChildNodes(list));
         return VYTBaseUnknown_var(list.get());
       }},
      {"an attribute map",
       [](const VYTIDOMDocument_var& d) {
         VYTIDOMNamedNodeMap_var map;
         EXPECT_EQ(S_OK, Children(VYTIDOMNode_var(Root(d)))[0]->GetAttributes(map));
         return VYTBaseUnknown_var(map.get());
       }},
      {"the list of a leaf",
       [](const VYTIDOMDocument_var& d) {
         VYTIDOMNodeList_var list;
         EXPECT_EQ(S_OK, Children(VYTIDOMNode_var(Root(d)))[1]->GetChildNodes(list));
         return VYTBaseUnknown_var(list.get());
       }},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    VYTBaseUnknown_var held;
    std::string before;
    {
      VYTIDOMDocument_var doc = xml.Doc(text);
      before = xml.Write(doc);
      held = h.take(doc);
    }
    ASSERT_TRUE(held);
    EXPECT_GT(om_LiveComponentCount(), start);
    // Still whole: the document is reachable again through what is held.
    if (VYTIDOMNode_var node = held) {
      EXPECT_FALSE(Name(node).empty());
    } else if (VYTIDOMNodeList_var list = held) {
      unsigned int n = 99;
      EXPECT_EQ(S_OK, list->GetLength(n));
      for (unsigned int i = 0; i < n; ++i) {
        VYTIDOMNode_var item;
        EXPECT_EQ(S_OK, list->Item(i, item));
        EXPECT_FALSE(Name(item).empty());
      }
    } else if (VYTIDOMNamedNodeMap_var map = held) {
      VYTIDOMNode_var a;
      ASSERT_EQ(S_OK, map->Item(0, a));
      EXPECT_EQ("k=v", Name(a) + "=" + Value(a));
    }
    held = nullptr;
    VYTError::VYTCleanLastError();
    EXPECT_EQ(start, om_LiveComponentCount());
  }
}

TEST(XmlLifetime, ListsAndMapsAreLive) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, root->GetChildNodes(list));
  VYTIDOMNamedNodeMap_var attrs;
  ASSERT_EQ(S_OK, root->GetAttributes(attrs));
  unsigned int n = 99;
  EXPECT_EQ(S_OK, list->GetLength(n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(S_OK, attrs->GetLength(n));
  EXPECT_EQ(0u, n);

  VYTIDOMElement_var e, f;
  ASSERT_EQ(S_OK, doc->CreateElement("e", e));
  ASSERT_EQ(S_OK, doc->CreateElement("f", f));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(e)));
  ASSERT_EQ(S_OK, root->SetAttribute("a", "1"));
  // What was fetched before shows what was added after.
  EXPECT_EQ(S_OK, list->GetLength(n));
  EXPECT_EQ(1u, n);
  EXPECT_EQ(S_OK, attrs->GetLength(n));
  EXPECT_EQ(1u, n);
  VYTIDOMNode_var item;
  ASSERT_EQ(S_OK, list->Item(0, item));
  EXPECT_EQ(e.get(), item.get());

  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(f)));
  ASSERT_EQ(S_OK, root->SetAttribute("b", "2"));
  ASSERT_EQ(S_OK, root->SetAttribute("a", "changed"));
  EXPECT_EQ(S_OK, list->GetLength(n));
  EXPECT_EQ(2u, n);
  ASSERT_EQ(S_OK, list->Item(1, item));
  EXPECT_EQ("f", Name(item));
  ASSERT_EQ(S_OK, attrs->Item(0, item));
  EXPECT_EQ("a=changed", Name(item) + "=" + Value(item));
  ASSERT_EQ(S_OK, attrs->Item(1, item));
  EXPECT_EQ("b=2", Name(item) + "=" + Value(item));

  // Moving a child shows in both lists: it leaves the one and joins the other.
  VYTIDOMNodeList_var ofE;
  ASSERT_EQ(S_OK, e->GetChildNodes(ofE));
  ASSERT_EQ(S_OK, e->AppendChild(VYTIDOMNode_var(f)));
  EXPECT_EQ(S_OK, list->GetLength(n));
  EXPECT_EQ(1u, n);
  EXPECT_EQ(S_OK, ofE->GetLength(n));
  EXPECT_EQ(1u, n);
  ASSERT_EQ(S_OK, ofE->Item(0, item));
  EXPECT_EQ(f.get(), item.get());
  EXPECT_TRUE(FAILED(list->Item(1, item)));
  EXPECT_FALSE(item);

  // Asking again gives the same list; every list shows the same children.
  VYTIDOMNodeList_var again;
  ASSERT_EQ(S_OK, root->GetChildNodes(again));
  EXPECT_EQ(S_OK, again->GetLength(n));
  EXPECT_EQ(1u, n);
}

TEST(XmlLifetime, ItemsAreTheNodesThemselves) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r><a k='0'/>x<b k='1'/><c k='2'/></r>");
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, Root(doc)->GetChildNodes(list));
  VYTIDOMNode_var first, again, other;
  ASSERT_EQ(S_OK, list->Item(0, first));
  ASSERT_EQ(S_OK, list->Item(0, again));
  ASSERT_EQ(S_OK, list->Item(2, other));
  // The same node each time it is asked for, another node for another item.
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), other.get());
  EXPECT_EQ("a", Name(first));
  EXPECT_EQ("b", Name(other));
  // Held while others are walked, a node still stands for its own element.
  for (const VYTIDOMNode_var& c : Children(VYTIDOMNode_var(Root(doc)))) AttributeList(c);
  EXPECT_EQ((std::vector<std::string>{"k=0"}), AttributeList(first));
  EXPECT_EQ((std::vector<std::string>{"k=1"}), AttributeList(other));
  // The same item asked for into the handle that holds it.
  ASSERT_EQ(S_OK, list->Item(3, first));
  ASSERT_EQ(S_OK, list->Item(3, first));
  EXPECT_EQ("c", Name(first));
  // The root fetched twice is one node.
  EXPECT_EQ(Root(doc).get(), Root(doc).get());
}

TEST(XmlLifetime, ReleasingEveryHandleFreesEveryComponent) {
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    TempDir dir;
    VYTIDOMDocument_var parsed = xml.Doc(
        "<!DOCTYPE r [<!ENTITY e 'ent'><!ATTLIST r d CDATA 'dflt'>]><r a='1' b='2'>t&e;<!--c--><![CDATA[d]]><?p x?><e/></r>");
    for (const VYTIDOMNode_var& c : Children(VYTIDOMNode_var(Root(parsed)))) {
      Children(c);
      AttributeList(c);
      Name(c);
      KindOf(c);
    }
    AttributeList(VYTIDOMNode_var(Root(parsed)));
    xml.Write(parsed, WriteOptions("2"));
    const std::string path = dir.Write("in.xml", "<r/>");
    VYTIDOMDocument_var fromFile;
    EXPECT_EQ(S_OK, xml.ParseFile(path, fromFile));
    EXPECT_EQ(S_OK, xml.WriteFile(fromFile, dir.File("out.xml")));

    VYTIDOMDocument_var built = xml.NewDocument("b");
    VYTIDOMElement_var parked, placed;
    VYTIDOMText_var text;
    EXPECT_EQ(S_OK, built->CreateElement("parked", parked));  // never appended
    EXPECT_EQ(S_OK, built->CreateElement("placed", placed));
    EXPECT_EQ(S_OK, built->CreateTextNode("x", text));
    EXPECT_EQ(S_OK, placed->AppendChild(VYTIDOMNode_var(text)));
    EXPECT_EQ(S_OK, Root(built)->AppendChild(VYTIDOMNode_var(placed)));
    // Failures on the way make records and handles too.
    VYTIDOMDocument_var failed;
    EXPECT_TRUE(FAILED(xml.ParseText("<r>", failed)));
    EXPECT_TRUE(FAILED(xml.ParseText("<!DOCTYPE r [<!ENTITY a 'x'>]><r>&a;<b></r>", failed)));
    EXPECT_TRUE(FAILED(xml.ParseText("<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>", failed)));
    EXPECT_TRUE(FAILED(xml.ParseFile(dir.File("absent.xml"), failed)));
    VYTIDOMNode_var none;
    EXPECT_TRUE(FAILED(Root(built)->AppendChild(VYTIDOMNode_var(Root(parsed)), &none)));
    EXPECT_TRUE(FAILED(built->CreateTextNode("\x01", text)));
    EXPECT_GT(om_LiveComponentCount(), start);
  }
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

// A document destroys every node made in it, whether in its tree or not:
// nodes never appended, and a subtree moved under one of them (here the
// root, with a list of children past what an element keeps beside its
// nodes), with their lists, maps and long values.
TEST(XmlLifetime, NodesOutsideTheTreeGoWithTheirDocument) {
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    std::string text = "<r a='1'>";
    for (int i = 0; i < 300; ++i) text += "<e i='" + std::to_string(i) + "'>t</e>";
    VYTIDOMDocument_var doc = xml.Doc(text + "</r>");
    VYTIDOMElement_var root = Root(doc), parked;
    ASSERT_EQ(S_OK, doc->CreateElement("parked", parked));
    ASSERT_EQ(S_OK, parked->SetAttribute("long", std::string(70000, 'v').c_str()));
    ASSERT_EQ(S_OK, parked->AppendChild(VYTIDOMNode_var(root)));  // the root leaves the tree
    EXPECT_EQ("", ChildNames(doc));
    EXPECT_EQ("r", ChildNames(VYTIDOMNode_var(parked)));
    EXPECT_EQ(300u, Children(VYTIDOMNode_var(root)).size());
    AttributeList(VYTIDOMNode_var(root));
    for (int i = 0; i < 200; ++i) {
      VYTIDOMElement_var e;
      VYTIDOMText_var t;
      ASSERT_EQ(S_OK, doc->CreateElement("made", e));
      ASSERT_EQ(S_OK, doc->CreateTextNode(std::string(i % 2 ? 70000 : 3, 'x').c_str(), t));
      if (i % 3 == 0) {
        ASSERT_EQ(S_OK, e->AppendChild(VYTIDOMNode_var(t)));
      }
      if (i % 5 == 0) {
        ASSERT_EQ(S_OK, parked->AppendChild(VYTIDOMNode_var(e)));
      }
      Children(VYTIDOMNode_var(e));
    }
    EXPECT_GT(om_LiveComponentCount(), start);
  }
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

// A handle that receives a node (Item, GetDocumentElement, CreateElement)
// gives up what it held: a node of the same document (which keeps that
// document as it did) or of another one, which goes once nothing else holds
// it.
TEST(XmlLifetime, AHandleReceivingANodeLetsGoOfWhatItHeld) {
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    VYTIDOMNode_var held;
    {
      VYTIDOMDocument_var a = xml.Doc("<a><x/></a>");
      held = Children(VYTIDOMNode_var(Root(a)))[0];
    }
    const int64_t withA = om_LiveComponentCount();
    VYTIDOMDocument_var b = xml.Doc("<b p='1' q='2'><y/><z/></b>");
    VYTIDOMNodeList_var list;
    ASSERT_EQ(S_OK, Root(b)->GetChildNodes(list));
    ASSERT_EQ(S_OK, list->Item(0, held));  // from a node of a to one of b: a goes
    EXPECT_EQ("y", Name(held));
    const int64_t withB = om_LiveComponentCount();
    EXPECT_LT(withB, withA + 1 + 6) << "the first document was not let go";
    ASSERT_EQ(S_OK, list->Item(1, held));  // within b
    VYTIDOMNamedNodeMap_var map;
    ASSERT_EQ(S_OK, Root(b)->GetAttributes(map));
    ASSERT_EQ(S_OK, map->Item(1, held));
    EXPECT_EQ("q", Name(held));
    EXPECT_EQ(withB + 1, om_LiveComponentCount());  // the map, made on first request
    list = nullptr;
    map = nullptr;
    b = nullptr;
    // The handle alone keeps b, and reads it.
    EXPECT_EQ("2", Value(held));
    VYTIDOMDocument_var c = xml.NewDocument("c");
    VYTIDOMElement_var made(VYTIDOMElement_var(Root(c)));
    ASSERT_EQ(S_OK, c->CreateElement("d", made));
    EXPECT_EQ("d", Name(VYTIDOMNode_var(made)));
    ASSERT_EQ(S_OK, c->GetDocumentElement(made));
    EXPECT_EQ("c", Name(VYTIDOMNode_var(made)));
    held = nullptr;  // b goes
    made = nullptr;
    c = nullptr;
  }
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

}  // namespace
