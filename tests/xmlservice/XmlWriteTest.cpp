// Writing trees out: exact forms, indentation, escaping and write failures.

#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

// Each whole-output check starts with this line, for a single element as well as a document; its
// newline is there even when no indentation is asked for.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// <index version="2"><entry id="1">alpha</entry><entry id="2"/>
// <group><item><leaf/></item></group></index>
VYTIDOMDocument_var BuildIndex(XmlService& xml) {
  VYTIDOMDocument_var doc = xml.NewDocument("index");
  VYTIDOMElement_var root = Root(doc);
  EXPECT_EQ(S_OK, root->SetAttribute("version", "2"));
  // Creates through the captured document and appends at once, so the order of calls is the
  // document order. The checks here are EXPECT, not ASSERT, because gtest's ASSERT macros need a
  // function that returns void, and both this lambda and BuildIndex return handles.
  auto element = [&](const char* name, VYTIDOMNode_var parent) {
    VYTIDOMElement_var e;
    EXPECT_EQ(S_OK, doc->CreateElement(name, e));
    EXPECT_EQ(S_OK, parent->AppendChild(VYTIDOMNode_var(e)));
    return e;
  };
  VYTIDOMElement_var first = element("entry", VYTIDOMNode_var(root));
  EXPECT_EQ(S_OK, first->SetAttribute("id", "1"));
  VYTIDOMText_var alpha;
  EXPECT_EQ(S_OK, doc->CreateTextNode("alpha", alpha));
  EXPECT_EQ(S_OK, first->AppendChild(VYTIDOMNode_var(alpha)));
  EXPECT_EQ(S_OK, element("entry", VYTIDOMNode_var(root))->SetAttribute("id", "2"));
  // The nested call runs first: "group" is already under the root when "item" is made and put into
  // it.
  VYTIDOMElement_var item = element("item", VYTIDOMNode_var(element("group", VYTIDOMNode_var(root))));
  element("leaf", VYTIDOMNode_var(item));
  return doc;
}

TEST(XmlWrite, WithoutOptionsNothingIsAdded) {
  XmlService xml;
  VYTIDOMDocument_var doc = BuildIndex(xml);
  EXPECT_EQ(kDecl +
                "<index version=\"2\"><entry id=\"1\">alpha</entry><entry id=\"2\"/>"
                "<group><item><leaf/></item></group></index>",
            xml.Write(doc));
  // An explicit indentation of "0" must give the same bytes as leaving the option out.
  EXPECT_EQ(xml.Write(doc), xml.Write(doc, WriteOptions("0")));
  // An element gives its subtree alone.
  EXPECT_EQ(kDecl + "<entry id=\"1\">alpha</entry>", xml.Write(Children(Root(doc))[0]));
}

TEST(XmlWrite, IndentedFileHasOneElementPerLine) {
  XmlService xml;
  TempDir dir;
  const std::string path = dir.File("indented.xml");
  const WriteOptions two("2");
  ASSERT_EQ(S_OK, xml.builder->WriteToFile(BuildIndex(xml), U(path), two.names, two.values));
  // Depth times width gives the leading spaces: "leaf" is three levels down, so 6 here and 12 with
  // "4" below. An indented write also ends in a newline, which the plain form does not have.
  EXPECT_EQ(kDecl +
                "<index version=\"2\">\n"
                "  <entry id=\"1\">alpha</entry>\n"
                "  <entry id=\"2\"/>\n"
                "  <group>\n"
                "    <item>\n"
                "      <leaf/>\n"
                "    </item>\n"
                "  </group>\n"
                "</index>\n",
            ReadFile(path));
  EXPECT_EQ(kDecl +
                "<index version=\"2\">\n"
                "    <entry id=\"1\">alpha</entry>\n"
                "    <entry id=\"2\"/>\n"
                "    <group>\n"
                "        <item>\n"
                "            <leaf/>\n"
                "        </item>\n"
                "    </group>\n"
                "</index>\n",
            xml.Write(BuildIndex(xml), WriteOptions("4")));
}

TEST(XmlWrite, IndentationNeverChangesText) {
  XmlService xml;
  // Mixed content stays on its line; a document already laid out with white
  // space comes out as it went in, with nothing doubled.
  VYTIDOMDocument_var mixed = xml.Doc("<!--top--><r><!--c--><p>Hello <b>big</b> world</p><q><s/></q></r>");
  // "p" holds text, so its child "b" must not be moved to a line of its own, as that would add
  // white space to the content. "q" holds only an element and is laid out normally.
  EXPECT_EQ(kDecl +
                "<!--top-->\n"
                "<r>\n"
                "  <!--c-->\n"
                "  <p>Hello <b>big</b> world</p>\n"
                "  <q>\n"
                "    <s/>\n"
                "  </q>\n"
                "</r>\n",
            xml.Write(mixed, WriteOptions("2")));

  const std::string laidOut = "<r>\n  <a x=\"1\">\n    <b/>\n  </a>\n  <c>t</c>\n</r>";
  // The white space in the source is kept as text, so "r" and "a" count as mixed content and get
  // no second indentation. The only addition is the final newline, and without options even that
  // is absent.
  EXPECT_EQ(kDecl + laidOut + "\n", xml.Write(xml.Doc(laidOut), WriteOptions("2")));
  EXPECT_EQ(kDecl + laidOut, xml.Write(xml.Doc(laidOut)));
}

TEST(XmlWrite, EscapedFormsArePinnedAndReadBackUnchanged) {
  XmlService xml;
  // The bytes C2 85 are U+0085 in UTF-8, a line end in some standards. The letter after them has
  // to be one that is not a hex digit, or it would be taken into the \x85 escape.
  const std::string nasty = "a&b<c>d\"e'f\ng\th\ri\xC2\x85j";
  VYTIDOMDocument_var doc = xml.NewDocument("r");
  VYTIDOMElement_var root = Root(doc);
  ASSERT_EQ(S_OK, root->SetAttribute("v", U(nasty)));
  VYTIDOMText_var text;
  ASSERT_EQ(S_OK, doc->CreateTextNode(U(nasty), text));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(text)));

  const std::string written = xml.Write(doc);
  // The two forms differ on purpose. A parser turns a literal newline or tab in an attribute value
  // into a space, so both are written as references there but stay plain in text. A literal
  // carriage return would be read back as a newline in either place, so it is a reference in both.
  // The apostrophe needs nothing, since values are put in double quotes.
  EXPECT_EQ(kDecl + "<r v=\"a&amp;b&lt;c&gt;d&quot;e'f&#10;g&#9;h&#13;i\xC2\x85j\">"
                    "a&amp;b&lt;c&gt;d\"e'f\ng\th&#13;i\xC2\x85j</r>",
            written);

  // The document handle is a temporary that ends with this statement; the root handle alone keeps
  // the tree alive for the checks below.
  VYTIDOMElement_var back = Root(xml.Doc(written));
  VYTUnicodeString value;
  ASSERT_EQ(S_OK, back->GetAttribute("v", value));
  EXPECT_EQ(nasty, S(value));
  // The conversion gives an empty handle when the child is not text, which the next line checks;
  // at(0) throws rather than reading past the end if there is no child.
  VYTIDOMText_var backText = Children(back).at(0);
  ASSERT_TRUE(backText);
  VYTUnicodeString data;
  ASSERT_EQ(S_OK, backText->GetData(data));
  EXPECT_EQ(nasty, S(data));
}

TEST(XmlWrite, EscapingHoldsAtEveryPositionOfLongRuns) {
  // Plain runs are skipped in blocks; a character needing escape must be
  // caught wherever it falls relative to them, alone or next to another.
  XmlService xml;
  // Each row gives a character, its form in text and its form in an attribute value. The rows
  // where all three are equal guard against escaping too much, including UTF-8 sequences of two
  // and four bytes that must not be broken up.
  const struct {
    const char* c;
    const char* inText;
    const char* inAttribute;
  } specials[] = {
      {"&", "&amp;", "&amp;"},   {"<", "&lt;", "&lt;"},    {">", "&gt;", "&gt;"},     {"\"", "\"", "&quot;"},
      {"\n", "\n", "&#10;"},     {"\t", "\t", "&#9;"},     {"\r", "&#13;", "&#13;"},  {"'", "'", "'"},
      {"\x7F", "\x7F", "\x7F"},  {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x90\x8D\x88", "\xF0\x90\x8D\x88", "\xF0\x90\x8D\x88"},
  };
  VYTIDOMText_var text;
  for (const auto& sp : specials) {
    for (size_t at = 0; at < 40; ++at) {
      for (const size_t count : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(testing::Message() << Printable(sp.c) << " at " << at << " x" << count);
        std::string plain, inText, inAttribute;
        // Builds the input and both expected forms side by side: 39 plain letters with the special
        // at position "at". For "&" at 3 with count 2 the input is "xxx&&" and 36 more letters,
        // and both expected forms have "xxx&amp;&amp;" in front of them.
        for (size_t i = 0; i < 40; ++i) {
          if (i == at) {
            for (size_t k = 0; k < count; ++k) {
              plain += sp.c;
              inText += sp.inText;
              inAttribute += sp.inAttribute;
            }
          } else {
            plain += 'x';
            inText += 'x';
            inAttribute += 'x';
          }
        }
        VYTIDOMDocument_var one = xml.NewDocument("r");
        VYTIDOMElement_var r = Root(one);
        ASSERT_EQ(S_OK, r->SetAttribute("a", U(plain)));
        ASSERT_EQ(S_OK, one->CreateTextNode(U(plain), text));
        ASSERT_EQ(S_OK, r->AppendChild(VYTIDOMNode_var(text)));
        EXPECT_EQ(kDecl + "<r a=\"" + inAttribute + "\">" + inText + "</r>", xml.Write(one));
      }
    }
  }
}

TEST(XmlWrite, SectionsAndCommentsStayWellFormed) {
  XmlService xml;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // A CDATA section holding "]]>" is split so that it reads back whole.
      {"<r><![CDATA[x]]]]><![CDATA[>y]]></r>", "<r><![CDATA[x]]]]><![CDATA[>y]]></r>"},
      {"<r><![CDATA[]]></r>", "<r><![CDATA[]]></r>"},
      {"<r><?pi?><?pi with data?></r>", "<r><?pi?><?pi with data?></r>"},
      {"<r><!--a-b-c - --></r>", "<r><!--a-b-c - --></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string written = xml.Write(xml.Doc(c.in));
    EXPECT_EQ(kDecl + c.out, written);
    // Writing must be stable: parsing the output and writing it again gives the same bytes.
    EXPECT_EQ(written, xml.Write(xml.Doc(written)));
  }
  // The source is a section "a", the text "]]" and a section ">", so no single piece holds the
  // section end. Joining the values makes the check independent of how many nodes carry them.
  VYTIDOMDocument_var split = xml.Doc("<r><![CDATA[a]]>]]<![CDATA[>]]></r>");
  std::string joined;
  for (const VYTIDOMNode_var& n : Children(Root(split))) joined += Value(n);
  EXPECT_EQ("a]]>", joined);
}

TEST(XmlWrite, FileAndStringAgreeBeyondTheFileBuffer) {
  // Large enough to go through the file buffer many times, and with one
  // text bigger than it, which is written past the buffer.
  XmlService xml;
  VYTIDOMDocument_var doc = xml.NewDocument("big");
  VYTIDOMElement_var root = Root(doc);
  for (int i = 0; i < 5000; ++i) {
    VYTIDOMElement_var e;
    ASSERT_EQ(S_OK, doc->CreateElement("e", e));
    // The "&" forces an escape in every one of these values, so the output is made of many short
    // pieces, in contrast to the long runs below.
    ASSERT_EQ(S_OK, e->SetAttribute("n", U(std::to_string(i) + "&")));
    ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(e)));
  }
  VYTIDOMText_var text;
  ASSERT_EQ(S_OK, doc->CreateTextNode(U(std::string(200000, 'x') + "<"), text));
  VYTIDOMElement_var holder;
  ASSERT_EQ(S_OK, doc->CreateElement("t", holder));
  ASSERT_EQ(S_OK, holder->AppendChild(VYTIDOMNode_var(text)));
  ASSERT_EQ(S_OK, root->AppendChild(VYTIDOMNode_var(holder)));
  // And an attribute value with a long plain run between two quotes.
  const std::string longValue = "\"" + std::string(150000, 'v') + "\"";
  ASSERT_EQ(S_OK, holder->SetAttribute("long", U(longValue)));

  TempDir dir;
  for (const char* indent : {"0", "2"}) {
    SCOPED_TRACE(indent);
    const WriteOptions o(indent);
    const std::string path = dir.File(std::string("big-") + indent + ".xml");
    ASSERT_EQ(S_OK, xml.builder->WriteToFile(doc, U(path), o.names, o.values));
    const std::string fromString = xml.Write(doc, o);
    // The long text and the long attribute value make up 350000 bytes by themselves; the 5000
    // small elements come on top.
    EXPECT_GT(fromString.size(), 350000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which are
    // hundreds of kilobytes long.
    EXPECT_TRUE(ReadFile(path) == fromString);
    // What was written reads back whole.
    const VYTIDOMDocument_var back = xml.Doc(fromString);
    const std::vector<VYTIDOMElement_var> elements = ChildElements(VYTIDOMNode_var(Root(back)));
    // 5000 "e" elements and the one "t". With indentation "2" the root also gets white-space text
    // between them, so only elements are counted.
    ASSERT_EQ(5001u, elements.size());
    const VYTIDOMNode_var last(elements.back().get());
    EXPECT_EQ("t", Name(last));
    // "t" holds text, so indentation must leave its content exactly as it was, at this size too.
    EXPECT_TRUE(Value(Children(last).front()) == std::string(200000, 'x') + "<");
    VYTUnicodeString value;
    ASSERT_EQ(S_OK, VYTIDOMElement_var(last)->GetAttribute("long", value));
    EXPECT_TRUE(S(value) == longValue);
  }
}

TEST(XmlWrite, UnwritableFileFailsAndNamesIt) {
  XmlService xml;
  TempDir dir;
  VYTIDOMDocument_var doc = BuildIndex(xml);
  const WriteOptions none;
  for (const std::string& path : {dir.File("no-such-dir/out.xml"), dir.File("")}) {
    SCOPED_TRACE(path);
    // Cleared on each pass, so that the message checked below can only come from this write.
    VYTError::VYTCleanLastError();
    const HRESULT hr = xml.builder->WriteToFile(doc, U(path), none.names, none.values);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(std::string::npos, LastErrorMessage(hr).find("\"" + path + "\"")) << LastErrorMessage(hr);
  }
  // A failed write must not create the missing directory either.
  EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-dir")));
}

TEST(XmlWrite, RefusedWritesLeaveTheOutputAlone) {
  XmlService xml;
  VYTIDOMDocument_var doc = BuildIndex(xml);
  // The first child of the root is the first "entry", and its first child is the text "alpha".
  VYTIDOMNode_var text = Children(Children(Root(doc))[0])[0];
  VYTIDOMNamedNodeMap_var attrs;
  ASSERT_EQ(S_OK, Root(doc)->GetAttributes(attrs));
  VYTIDOMNode_var attr;
  ASSERT_EQ(S_OK, attrs->Item(0, attr));
  const WriteOptions none;

  // Each case breaks one thing only: the first three pair a good node with a bad indentation, the
  // last three pair a node that cannot be written with no options at all.
  const struct {
    const char* what;
    VYTIDOMNode_var node;
    WriteOptions options;
  } cases[] = {
      {"indentation not a number", VYTIDOMNode_var(doc), WriteOptions("two")},
      {"indentation too large", VYTIDOMNode_var(doc), WriteOptions("17")},
      {"negative indentation", VYTIDOMNode_var(doc), WriteOptions("-1")},
      {"text node", text, none},
      {"attribute node", attr, none},
      {"null node", VYTIDOMNode_var(), none},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand, so that clearing the output or writing part of it before the refusal
    // would show.
    VYTUnicodeString out("untouched");
    HRESULT hr = xml.builder->WriteToString(c.node, out, c.options.names, c.options.values);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ("untouched", S(out));
    EXPECT_NE("", LastErrorMessage(hr));
    const std::string path = dir.File("refused.xml");
    hr = xml.builder->WriteToFile(c.node, U(path), c.options.names, c.options.values);
    EXPECT_EQ(E_INVALIDARG, hr);
    // The arguments have to be checked before the file is opened. The path is the same for all
    // cases, so a file left by one would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  VYTListValVYTUnicodeString oneName;
  oneName.Append("VYTIndentation");
  VYTUnicodeString out("untouched");
  // One option name with no value to match: lists of unequal length are refused, not read as far
  // as they go.
  EXPECT_EQ(E_INVALIDARG, xml.builder->WriteToString(doc, out, oneName, VYTListValVYTUnicodeString()));
  EXPECT_EQ("untouched", S(out));
}

}  // namespace
