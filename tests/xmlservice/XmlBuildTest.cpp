// Building trees: names, attributes, appending, and the refusals.

#include "XmlTestSupport.h"

#include <algorithm>

using namespace xmltest;

namespace {

// The table mixes kinds of refusal. "1abc", "-a" and ".a" hold characters that are fine later in a
// name but not first, while "\xC3" and "a\xC3(" are broken UTF-8, a lead byte without its
// continuation byte. The final entry spells its "a" as \x61 because a plain "a" after \x80 would
// be read as one more hex digit of that escape.
const char* const kBadNames[] = {
    "",        " a",      "a b",     "a\tb",   "1abc",    "-a",   ".a",      "a<b",       "a>b",
    "a&b",     "a=b",     "a\"b",    "a'b",    "a/b",     "a\n",  "\xC3",    "a\xC3(",    "\xE2\x80\x8B",
    "\xC2\xB7", "a\x01", "\xCC\x80\x61",
};
// Last three: middle dot and a combining accent may follow a start
// character but not begin a name; U+200B is not a name character at all.

const char* const kGoodNames[] = {
    "a", "A", "_", ":", "a1", "a-b.c", "p:local", "xml-stylesheet", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
    "a\xC2\xB7\xCC\x80", "\xF0\x90\x8D\x88",
};

// Each bad name goes through the three calls that take one: CreateDocument, CreateElement and
// SetAttribute. A name check missing from one of them fails here even if the other two have it.
TEST(XmlBuild, NonXmlNamesAreRefusedEverywhere) {
  XmlService xml;
  VYTIDOMImplementation_var impl;
  ASSERT_EQ(S_OK, xml.builder->GetDOMImplementation(impl));
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  const std::string before = xml.Write(doc);
  for (const char* name : kBadNames) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    // The output starts out holding a live document, so finding it empty afterwards proves that
    // the failing call cleared it. Starting from null would prove nothing.
    VYTIDOMDocument_var made = doc;
    EXPECT_EQ(E_FAIL, impl->CreateDocument("", name, nullptr, made));
    EXPECT_FALSE(made);
    // Filled beforehand for the same reason as the document above.
    VYTIDOMElement_var element = root;
    EXPECT_EQ(E_FAIL, doc->CreateElement(name, element));
    EXPECT_FALSE(element);
    EXPECT_NE("", LastErrorMessage(E_FAIL));
    EXPECT_EQ(E_FAIL, root->SetAttribute(name, "v"));
  }
  // A refused SetAttribute must leave no trace on the root, which would show up as a difference in
  // the written text.
  EXPECT_EQ(before, xml.Write(doc));
}

// Each name is used both for a child element and for an attribute of the root. "a" and "A" must
// stay apart, and "p:local" has to pass although nothing here declares the prefix p.
TEST(XmlBuild, XmlNamesAreAcceptedAndKeptAsGiven) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  for (const char* name : kGoodNames) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    VYTIDOMElement_var element;
    ASSERT_EQ(S_OK, doc->CreateElement(name, element));
    EXPECT_EQ(name, Name(element));
    ASSERT_EQ(S_OK, root->SetAttribute(name, "v"));
    ASSERT_EQ(S_OK, root->AppendChild(element));
  }
  // What was built reads back the same.
  VYTIDOMDocument_var again = xml.Doc(xml.Write(doc));
  EXPECT_EQ(xml.Write(doc), xml.Write(again));
  // Equal text alone would not notice an element missing from both sides, so the children are
  // counted against the table as well.
  EXPECT_EQ(std::size(kGoodNames), Children(Root(again)).size());
}

TEST(XmlBuild, SetAttributeReplacesInPlaceAndAppendsNewOnes) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  ASSERT_EQ(S_OK, root->SetAttribute("b", "1"));
  ASSERT_EQ(S_OK, root->SetAttribute("a", "2"));
  ASSERT_EQ(S_OK, root->SetAttribute("b", "3"));
  ASSERT_EQ(S_OK, root->SetAttribute("c", ""));
  EXPECT_EQ((std::vector<std::string>{"b=3", "a=2", "c="}), AttributeList(root));
  VYTUnicodeString v;
  EXPECT_EQ(S_OK, root->GetAttribute("c", v));  // present though empty
  EXPECT_EQ(S_FALSE, root->GetAttribute("d", v));
  // A name may be passed as the output string too.
  VYTUnicodeString same("a");
  EXPECT_EQ(S_OK, root->GetAttribute(same, same));
  EXPECT_EQ("2", S(same));

  // A value replaced by a longer one, then by shorter ones, is exactly the last.
  for (const char* value : {"a much longer value than before", "short", "", "xyz"}) {
    ASSERT_EQ(S_OK, root->SetAttribute("a", value));
    ASSERT_EQ(S_OK, root->GetAttribute("a", v));
    EXPECT_EQ(value, S(v));
  }
  ASSERT_EQ(S_OK, root->SetAttribute("a", "2"));

  EXPECT_EQ(E_INVALIDARG, root->SetAttribute("d", VYTUnicodeString("x\0y", 3)));
  VYTIDOMText_var text;
  EXPECT_EQ(E_INVALIDARG, doc->CreateTextNode(VYTUnicodeString("x\0y", 3), text));
  EXPECT_FALSE(text);
  EXPECT_EQ((std::vector<std::string>{"b=3", "a=2", "c="}), AttributeList(root));
}

TEST(XmlBuild, CreatedNodesJoinTheTreeOnlyWhenAppended) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  VYTIDOMElement_var a, b;
  VYTIDOMText_var t;
  ASSERT_EQ(S_OK, doc->CreateElement("a", a));
  ASSERT_EQ(S_OK, doc->CreateElement("b", b));
  ASSERT_EQ(S_OK, doc->CreateTextNode("text", t));
  EXPECT_EQ("r", ChildNames(doc));
  EXPECT_EQ("", ChildNames(root));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", xml.Write(doc));

  VYTIDOMNode_var appended;
  // The text goes into a while a itself is still detached. It reaches the document along with a,
  // when a is appended to the root.
  ASSERT_EQ(S_OK, a->AppendChild(t, &appended));
  // The result is the very node passed in, not a copy.
  EXPECT_EQ(t.get(), appended.get());
  ASSERT_EQ(S_OK, root->AppendChild(a));
  ASSERT_EQ(S_OK, root->AppendChild(b));
  EXPECT_EQ("a,b", ChildNames(root));
  EXPECT_EQ("r", Name(Root(doc)));

  // Appending a node already in the tree moves it.
  ASSERT_EQ(S_OK, root->AppendChild(a));
  // From a,b the repeated append gives b,a and not a,b,a, because a node has one place in the
  // tree.
  EXPECT_EQ("b,a", ChildNames(root));
  // Moving to another parent takes the subtree along, so the text stays inside a.
  ASSERT_EQ(S_OK, b->AppendChild(a));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><b><a>text</a></b></r>", xml.Write(doc));
}

// The handle passed as the child may also receive the result. It cannot:
// AppendChild empties its output first, and so releases the child it was
// given before reading it, then fails with "the child is null".
TEST(XmlBuild, TheChildsHandleMayReceiveTheResult) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var b;
  ASSERT_EQ(S_OK, doc->CreateElement("b", b));
  VYTIDOMNode_var same = VYTIDOMNode_var(b);
  const HRESULT hr = Root(doc)->AppendChild(same, &same);
  ASSERT_EQ(S_OK, hr) << LastErrorMessage(hr);
  EXPECT_EQ(b.get(), same.get());
  EXPECT_EQ("b", ChildNames(VYTIDOMNode_var(Root(doc))));
}

// Each case must fail, clear its output, set a message and leave both documents as they were.
TEST(XmlBuild, AppendChildRefusals) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r a='1'><c>t</c><!--k--></r>");
  VYTIDOMDocument_var other = xml.NewDocument("o");
  VYTIDOMElement_var root = Root(doc);
  const std::vector<VYTIDOMNode_var> kids = Children(root);
  VYTIDOMElement_var child = kids[0];
  VYTIDOMNode_var text = Children(child)[0];
  VYTIDOMNode_var comment = kids[1];
  VYTIDOMNamedNodeMap_var attrs;
  ASSERT_EQ(S_OK, root->GetAttributes(attrs));
  VYTIDOMNode_var attr;
  ASSERT_EQ(S_OK, attrs->Item(0, attr));
  VYTIDOMElement_var foreign, second;
  ASSERT_EQ(S_OK, other->CreateElement("f", foreign));
  ASSERT_EQ(S_OK, doc->CreateElement("second", second));
  VYTIDOMText_var loose;
  ASSERT_EQ(S_OK, doc->CreateTextNode("loose", loose));

  // Putting the root under its own child c would close a cycle, and a second element under the
  // document would give it two roots.
  const struct {
    const char* what;
    VYTIDOMNode_var parent, child;
  } cases[] = {
      {"null child", VYTIDOMNode_var(root), VYTIDOMNode_var()},
      {"node of another document", VYTIDOMNode_var(root), VYTIDOMNode_var(foreign)},
      {"document node", VYTIDOMNode_var(root), VYTIDOMNode_var(other)},
      {"own document node", VYTIDOMNode_var(root), VYTIDOMNode_var(doc)},
      {"attribute", VYTIDOMNode_var(root), attr},
      {"itself", VYTIDOMNode_var(root), VYTIDOMNode_var(root)},
      {"its ancestor", VYTIDOMNode_var(child), VYTIDOMNode_var(root)},
      {"child of a text node", text, VYTIDOMNode_var(second)},
      {"child of a comment", comment, VYTIDOMNode_var(second)},
      {"child of an attribute", attr, VYTIDOMNode_var(second)},
      {"second root element", VYTIDOMNode_var(doc), VYTIDOMNode_var(second)},
      {"text under the document", VYTIDOMNode_var(doc), VYTIDOMNode_var(loose)},
  };
  const std::string before = xml.Write(doc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset to a real node, so that an empty result shows the call cleared it.
    VYTIDOMNode_var appended = VYTIDOMNode_var(root);
    const HRESULT hr = c.parent->AppendChild(c.child, &appended);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(appended);
    EXPECT_NE("", LastErrorMessage(hr));
  }
  EXPECT_EQ(before, xml.Write(doc));
  // The foreign element and the other document served as children above, so that document is
  // checked too.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<o/>", xml.Write(other));

  // Comments may go beside the root; re-appending the root just moves it.
  VYTIDOMNode_var moved = comment;
  // The comment leaves r and lands behind it.
  ASSERT_EQ(S_OK, doc->AppendChild(moved));
  EXPECT_EQ("r,#comment", ChildNames(doc));
  ASSERT_EQ(S_OK, doc->AppendChild(VYTIDOMNode_var(root)));
  EXPECT_EQ("#comment,r", ChildNames(doc));
}

// No attribute is set here, so the xmlns in the output comes from the URI and the name alone: no
// prefix gives xmlns, the prefix p gives xmlns:p, and an empty URI gives no declaration.
TEST(XmlBuild, CreateDocumentDeclaresTheNamespaceItIsGiven) {
  XmlService xml;
  VYTIDOMImplementation_var impl;
  ASSERT_EQ(S_OK, xml.builder->GetDOMImplementation(impl));
  const struct {
    const char* uri;
    const char* name;
    const char* written;
  } cases[] = {
      {"", "root", "<root/>"},
      {"urn:x", "root", "<root xmlns=\"urn:x\"/>"},
      {"urn:y", "p:root", "<p:root xmlns:p=\"urn:y\"/>"},
  };
  for (const auto& c : cases) {
    VYTIDOMDocument_var doc;
    ASSERT_EQ(S_OK, impl->CreateDocument(c.uri, c.name, nullptr, doc));
    EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.written, xml.Write(doc));
  }
}

// Names of a built tree are kept in a table of the document's own, which
// grows with them: many distinct names, each given once or again, are kept
// as they were given.
TEST(XmlBuild, ManyDistinctNamesAreKeptAsGiven) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  const int count = 20000;
  for (int i = 0; i < count; ++i) {
    VYTIDOMElement_var e;
    const std::string tag = "e" + std::to_string(i % 3 ? i : 7);  // some names again
    ASSERT_EQ(S_OK, doc->CreateElement(tag.c_str(), e));
    const std::string attr = "attribute_with_a_longer_name_" + std::to_string(i);
    ASSERT_EQ(S_OK, e->SetAttribute(attr.c_str(), std::to_string(i).c_str()));
    ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(e)));
  }
  const std::vector<VYTIDOMNode_var> children = Children(VYTIDOMNode_var(Root(xml.Doc(xml.Write(doc)))));
  ASSERT_EQ(static_cast<size_t>(count), children.size());
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ("e" + std::to_string(i % 3 ? i : 7), Name(children[i]));
    ASSERT_EQ((std::vector<std::string>{"attribute_with_a_longer_name_" + std::to_string(i) + "=" + std::to_string(i)}),
              AttributeList(children[i]));
  }
}

// Bytes that differ from their neighbours, so that a value shifted or cut
// short shows.
std::string Varied(size_t size) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

// A value is kept beside its node up to a size and in a block of its own
// past it (64 KiB): values on either side, new or replacing one on the
// other side, are kept, handed out and written exactly.
TEST(XmlBuild, ValuesOnEitherSideOfTheLongSizeAreKeptExactly) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  for (const size_t size : {size_t{0}, size_t{5}, size_t{65535}, size_t{65536}, size_t{70001}, size_t{4}, size_t{65536},
                            size_t{65535}, size_t{0}}) {
    SCOPED_TRACE("value of " + std::to_string(size) + " bytes");
    const std::string value = Varied(size);
    ASSERT_EQ(S_OK, root->SetAttribute("a", value.c_str()));
    VYTUnicodeString got;
    ASSERT_EQ(S_OK, root->GetAttribute("a", got));
    EXPECT_TRUE(value == S(got));
    EXPECT_TRUE((std::vector<std::string>{"a=" + value}) == AttributeList(VYTIDOMNode_var(root)));
    // A text from a string of its own and from one that shares its block.
    VYTIDOMText_var copied, shared;
    ASSERT_EQ(S_OK, doc->CreateTextNode(VYTUnicodeString(value.c_str()), copied));
    ASSERT_EQ(S_OK, doc->CreateTextNode(U(value), shared));
    EXPECT_TRUE(value == Value(VYTIDOMNode_var(copied)));
    EXPECT_TRUE(value == Value(VYTIDOMNode_var(shared)));
    VYTIDOMElement_var holder;
    ASSERT_EQ(S_OK, doc->CreateElement("h", holder));
    ASSERT_EQ(S_OK, holder->AppendChild(VYTIDOMNode_var(copied)));
    if (size) {
      EXPECT_TRUE("<h>" + value + "</h>" == xml.Write(VYTIDOMNode_var(holder)).substr(39));
    }
    // Read back from its text: the parser keeps it the same way.
    const VYTIDOMDocument_var read = xml.Doc("<r a='" + value + "'>" + value + "</r>");
    ASSERT_EQ(S_OK, Root(read)->GetAttribute("a", got));
    EXPECT_TRUE(value == S(got));
    const std::vector<VYTIDOMNode_var> texts = Children(VYTIDOMNode_var(Root(read)));
    ASSERT_EQ(size ? 1u : 0u, texts.size());
    if (size) {
      EXPECT_TRUE(value == Value(texts[0]));
    }
  }
  // A long value of a declared type is normalised like a short one.
  const std::string spaced = "  " + Varied(40000) + "   " + Varied(40000) + "  ";
  const VYTIDOMDocument_var declared =
      xml.Doc("<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r t='" + spaced + "'/>");
  VYTUnicodeString got;
  ASSERT_EQ(S_OK, Root(declared)->GetAttribute("t", got));
  EXPECT_TRUE(Varied(40000) + " " + Varied(40000) == S(got));
}

// Children past the number an element keeps beside its nodes (its list is
// then a block of its own): appended, moved out and moved back, every list
// keeps its order.
TEST(XmlBuild, WideChildListsKeepTheirOrderAsChildrenMove) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc), wide, other;
  ASSERT_EQ(S_OK, doc->CreateElement("w", wide));
  ASSERT_EQ(S_OK, doc->CreateElement("o", other));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(wide)));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(other)));
  std::vector<std::string> inWide, inOther;
  std::vector<VYTIDOMNode_var> made;
  for (int i = 0; i < 600; ++i) {
    VYTIDOMElement_var e;
    ASSERT_EQ(S_OK, doc->CreateElement(("e" + std::to_string(i)).c_str(), e));
    ASSERT_EQ(S_OK, wide->AppendChild(VYTIDOMNode_var(e)));
    made.emplace_back(e);
    inWide.push_back("e" + std::to_string(i));
  }
  const auto move = [&](int i, VYTIDOMElement_var& to, std::vector<std::string>& from, std::vector<std::string>& into) {
    ASSERT_EQ(S_OK, to->AppendChild(made[i]));
    const std::string name = "e" + std::to_string(i);
    from.erase(std::find(from.begin(), from.end(), name));
    into.push_back(name);
  };
  for (int i = 0; i < 600; i += 3) move(i, other, inWide, inOther);
  for (int i = 0; i < 600; i += 15) move(i, wide, inOther, inWide);
  move(599, wide, inWide, inWide);  // the last one to the end again
  const auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  };
  EXPECT_EQ(joined(inWide), ChildNames(VYTIDOMNode_var(wide)));
  EXPECT_EQ(joined(inOther), ChildNames(VYTIDOMNode_var(other)));
  const VYTIDOMDocument_var read = xml.Doc(xml.Write(doc));
  EXPECT_EQ(joined(inWide), ChildNames(Children(VYTIDOMNode_var(Root(read))).at(0)));
  EXPECT_EQ(joined(inOther), ChildNames(Children(VYTIDOMNode_var(Root(read))).at(1)));
}

}  // namespace
