// Handles and lifetimes: nodes keep their document alive, lists are
// snapshots, releasing every handle frees every component, and separate
// threads can use the service at once.

#include "xml_test_support.h"

#include <atomic>
#include <thread>

using namespace xmltest;

namespace {

TEST(XmlLifetime, NodesOutliveTheHandlesOnTheirDocument) {
  // Declared outside the block so that these two handles are all that is left of the first service
  // and its document.
  VYTIDOMElement_var root;
  VYTIDOMText_var text;
  {
    XmlService xml;
    VYTIDOMDocument_var doc = xml.Doc("<r a='1'><c>kept</c></r>");
    root = Root(doc);
    text = Children(Children(root)[0])[0];
  }  // builder, factory and document handles are gone
  ASSERT_TRUE(root && text);
  VYTUnicodeString data;
  ASSERT_EQ(S_OK, text->GetData(data));
  EXPECT_EQ("kept", S(data));
  // The tree must still accept changes, not just reads, after the service that made it is gone.
  ASSERT_EQ(S_OK, root->SetAttribute("b", "2"));
  EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), AttributeList(root));
  // A service that did not parse the node can write it, so the tree must not depend on its own
  // builder.
  XmlService other;
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\" b=\"2\"><c>kept</c></r>", other.Write(root));
}

TEST(XmlLifetime, TextViewStaysValidWhileItsDocumentLives) {
  std::string_view view;
  VYTIDOMElement_var root;
  {
    XmlService xml;
    VYTIDOMDocument_var doc = xml.Doc("<r><c>a &amp; b</c></r>");
    root = Root(doc);
    VYTIDOMText_var text = Children(Children(root)[0])[0];
    // The view owns nothing. It is valid only while some handle keeps the document, which is the
    // root's part after the block ends; it must not point into anything held by the text handle
    // itself.
    ASSERT_EQ(S_OK, text->GetDataView(view));
    VYTUnicodeString copy;
    ASSERT_EQ(S_OK, text->GetData(copy));
    // Both ways of reading give the decoded text, with "&amp;" already turned into "&".
    EXPECT_EQ(VYTStringView(copy), view);
  }  // the text node's handle is gone; the root keeps the document
  EXPECT_EQ("a & b", std::string(view));
}

TEST(XmlLifetime, ListsAreSnapshots) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  VYTIDOMNodeList_var before;
  // The list and the map have to be taken while the root is still empty, before the changes below.
  ASSERT_EQ(S_OK, root->GetChildNodes(before));
  VYTIDOMNamedNodeMap_var attrsBefore;
  ASSERT_EQ(S_OK, root->GetAttributes(attrsBefore));
  VYTIDOMElement_var e;
  ASSERT_EQ(S_OK, doc->CreateElement("e", e));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(e)));
  ASSERT_EQ(S_OK, root->SetAttribute("a", "1"));
  // Starts at a value that cannot be right, so a call that succeeds without setting it is noticed.
  unsigned int n = 99;
  EXPECT_EQ(S_OK, before->GetLength(n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(S_OK, attrsBefore->GetLength(n));
  EXPECT_EQ(0u, n);
  // Asking again gives a new list and map that do show the changes.
  EXPECT_EQ(1u, Children(root).size());
  EXPECT_EQ(1u, AttributeList(root).size());
}

TEST(XmlLifetime, ReleasingEveryHandleFreesEveryComponent) {
  // An error record left by an earlier test counts as a live component, so it has to go before the
  // starting count is taken.
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    TempDir dir;
    VYTIDOMDocument_var parsed = xml.Doc("<r a='1' b='2'>t<!--c--><![CDATA[d]]><?p x?><e/></r>");
    // The results are dropped: these calls are here to make the lists, maps and handles that must
    // be freed later. The source has one child of each kind for that reason.
    for (const VYTIDOMNode_var& c : Children(Root(parsed))) {
      Children(c);
      AttributeList(c);
      Name(c);
    }
    AttributeList(Root(parsed));
    xml.Write(parsed, WriteOptions("2"));
    const std::string path = dir.Write("in.xml", "<r/>");
    VYTIDOMDocument_var fromFile;
    EXPECT_EQ(S_OK, xml.ParseFile(path, fromFile));

    VYTIDOMDocument_var built = xml.NewDocument("b");
    VYTIDOMElement_var parked, placed;
    VYTIDOMText_var text;
    // An element that was created but never put into the tree must be freed with the rest.
    EXPECT_EQ(S_OK, built->CreateElement("parked", parked));  // never appended
    EXPECT_EQ(S_OK, built->CreateElement("placed", placed));
    EXPECT_EQ(S_OK, built->CreateTextNode("x", text));
    EXPECT_EQ(S_OK, placed->AppendChild(VYTIDOMNode_var(text)));
    EXPECT_EQ(S_OK, Root(built)->AppendChild(VYTIDOMNode_var(placed)));
    // Failures on the way make records and handles too.
    VYTIDOMDocument_var failed;
    EXPECT_TRUE(FAILED(xml.ParseText("<r>", failed)));
    EXPECT_TRUE(FAILED(xml.ParseFile(dir.File("absent.xml"), failed)));
    VYTIDOMNode_var none;
    // A node that belongs to another document is refused, and neither tree may be left holding a
    // reference to the other.
    EXPECT_TRUE(FAILED(Root(built)->AppendChild(VYTIDOMNode_var(Root(parsed)), &none)));
    // Shows that the counter does move; otherwise the comparison at the end would pass without
    // proving anything.
    EXPECT_GT(om_LiveComponentCount(), start);
  }
  // The failures above leave an error record behind, which would keep the count above its start.
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

TEST(XmlLifetime, ThreadsUseTheServiceAtOnce) {
  XmlService xml;  // one builder and factory shared by every thread
  const VYTIDOMDocument_var shared = xml.Doc("<r a='1'><c>shared text</c><c>more</c></r>");
  // Written before any thread starts, as the reference for what each thread must read later.
  const std::string sharedText = xml.Write(shared);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // "t" is copied because the loop changes it while threads run. Everything else is captured by
    // reference and must stay alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // A document of its own, parsed, changed and written.
        const std::string mine = "<t n=\"" + std::to_string(t) + "\"><x>" + std::to_string(round) + "</x></t>";
        VYTISAXInputSource_var source;
        VYTIDOMDocument_var doc;
        ParseOptions o;
        if (FAILED(xml.factory->CreateInputSource(U(mine), "thread", source)) ||
            FAILED(xml.builder->Parse(source, doc, o.names, o.values, nullptr, nullptr))) {
          ++failures;
          // Without a document the steps below would call through an empty handle.
          continue;
        }
        VYTIDOMElement_var root;
        VYTIDOMElement_var added;
        if (FAILED(doc->GetDocumentElement(root)) || FAILED(doc->CreateElement("y", added)) ||
            FAILED(root->AppendChild(VYTIDOMNode_var(added)))) {
          ++failures;
        }
        VYTUnicodeString out;
        WriteOptions w;
        xml.builder->WriteToString(doc, out, w.names, w.values);
        // "<y/>" directly before the closing tag shows that the new element was added, and added
        // last.
        if (S(out).find("<y/></t>") == std::string::npos) ++failures;
        // And the shared document, only read.
        VYTIDOMElement_var sharedRoot;
        VYTIDOMNodeList_var kids;
        VYTUnicodeString a, whole;
        shared->GetDocumentElement(sharedRoot);
        sharedRoot->GetChildNodes(kids);
        unsigned int n = 0;
        kids->GetLength(n);
        sharedRoot->GetAttribute("a", a);
        xml.builder->WriteToString(shared, whole, w.names, w.values);
        if (n != 2 || S(a) != "1" || S(whole) != sharedText) ++failures;
      }
    });
  }
  // Joining comes before the counter is read and before the captured locals are destroyed.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
