// Reading documents: from files and input sources, what the tree holds, and
// how failures are reported.

#include "XmlTestSupport.h"

#include <utility>

using namespace xmltest;

namespace {

// Checks what the XML service makes of a document: the nodes and values of its tree, or the
// failure code, null document and located message of a refusal. A test parses a literal, a
// generated text or a temporary file, then walks the tree through the helpers or compares its dump
// or written form with another parse. Refusals are driven by tables of texts, each with the
// position or words its message must hold. That message is read from a last error kept apart from
// the returned code, so it has to be taken before another call can replace it. The sample below
// serves three tests, whose expected values change with it.
const char kSample[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- before -->\n"
    "<root b=\"2\" a=\"1\" z=\"&lt;&amp;&gt;&quot;&apos;\">\n"
    "  <item id=\"x\">one</item>\n"
    "  <!-- note -->\n"
    "  <![CDATA[a < b && c]]>\n"
    "  <?target some data?>\n"
    "  <empty/>\n"
    "</root>\n";

TEST(XmlParse, ChildrenKeepDocumentOrderWithWhitespaceTextAndComments) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc(kSample);
  // Outside the root only the comment remains: the white space there is not
  // kept, and the declaration is not a node.
  EXPECT_EQ("#comment,root", ChildNames(doc));

  // Five nodes stand in the sample's root with white space before, between and after them, which
  // makes six texts and eleven children. The size is asserted first because the loop below indexes
  // the expected table by child, and a longer list would run past its end.
  const std::vector<VYTIDOMNode_var> kids = Children(Root(doc));
  ASSERT_EQ(11u, kids.size()) << ChildNames(Root(doc));
  const struct {
    const char* kind;
    const char* name;
    const char* value;
  } expected[] = {
      {"text", "#text", "\n  "},
      {"element", "item", ""},
      {"text", "#text", "\n  "},
      {"comment", "#comment", " note "},
      {"text", "#text", "\n  "},
      {"cdata", "#cdata-section", "a < b && c"},
      {"text", "#text", "\n  "},
      {"pi", "target", "some data"},
      {"text", "#text", "\n  "},
      {"element", "empty", ""},
      {"text", "#text", "\n"},
  };
  for (size_t i = 0; i < kids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].kind, KindOf(kids[i]));
    EXPECT_EQ(expected[i].name, Name(kids[i]));
    EXPECT_EQ(expected[i].value, Value(kids[i]));
  }
  // An element's own value is empty, as the table expects for "item"; its "one" is held by a text
  // child. "empty" has no child at all, not an empty text.
  EXPECT_EQ("#text", ChildNames(kids[1]));
  EXPECT_EQ("", ChildNames(kids[9]));
}

TEST(XmlParse, AttributesInDocumentOrderWithReferencesReplaced) {
  XmlService xml;
  VYTIDOMElement_var root = Root(xml.Doc(kSample));
  // The sample gives b before a so that a list sorted by name would fail here. The value of z
  // covers the five predefined entities in one go.
  EXPECT_EQ((std::vector<std::string>{"b=2", "a=1", "z=<&>\"'"}), AttributeList(root));

  VYTUnicodeString v;
  EXPECT_EQ(S_OK, root->GetAttribute("a", v));
  EXPECT_EQ("1", S(v));
  // An absent attribute is a success that says so: S_FALSE and no text.
  v = "stale";
  // The variable holds "stale" beforehand, so the empty text checked next shows that the call
  // cleared it and did not just leave it alone. A caller that tests only for failure takes S_FALSE
  // for a value found.
  EXPECT_EQ(S_FALSE, root->GetAttribute("missing", v));
  EXPECT_EQ("", S(v));
}

TEST(XmlParse, ReferencesAndLineEndsAreDecoded) {
  XmlService xml;
  // In the attribute, CR LF gives one space and the tab another, while &#10; stays a line feed: "x
  // y z", line feed, "w". In the content, CR LF and the lone CR before the last x each become one
  // line feed, and &#x10348; becomes the four UTF-8 bytes F0 90 8D 88.
  VYTIDOMDocument_var doc =
      xml.Doc("<a t='x\r\ny\tz&#10;w'>&#65;&#x42;&#x10348;&lt;&amp;&gt;&quot;&apos; \xC3\xA9\r\nend\rx</a>");
  VYTIDOMElement_var a = Root(doc);
  VYTUnicodeString t;
  ASSERT_EQ(S_OK, a->GetAttribute("t", t));
  // Literal white space in an attribute reads as spaces (CR LF as one);
  // a character reference keeps the character.
  EXPECT_EQ("x y z\nw", S(t));
  // The whole content is expected in the first child: references, literal characters and line ends
  // are joined into one text node, not split where a reference stood.
  VYTIDOMText_var text = Children(a).at(0);
  ASSERT_TRUE(text);
  VYTUnicodeString data;
  ASSERT_EQ(S_OK, text->GetData(data));
  EXPECT_EQ("AB\xF0\x90\x8D\x88<&>\"' \xC3\xA9\nend\nx", S(data));
}

TEST(XmlParse, FromFileAndFromInputSourceGiveTheSameTree) {
  XmlService xml;
  TempDir dir;
  const std::string path = dir.Write("sample.xml", kSample);
  VYTIDOMDocument_var fromFile;
  ASSERT_EQ(S_OK, xml.ParseFile(path, fromFile)) << LastErrorMessage(E_FAIL);
  ASSERT_TRUE(fromFile);
  VYTIDOMDocument_var fromMemory = xml.Doc(kSample);
  // The written forms are compared as well as the child names, so a difference in attributes,
  // values or deeper nodes shows too.
  EXPECT_EQ(xml.Write(fromMemory), xml.Write(fromFile));
  EXPECT_EQ(ChildNames(Root(fromMemory)), ChildNames(Root(fromFile)));
}

// A document of `size` bytes or a few more: markup, references and text
// up to its very end, where the parser has nothing more to look ahead at.
std::string DocumentOfSize(size_t size) {
  // Head and tail take 17 and 19 bytes, so 36 is the least this returns: any smaller size gives
  // the same 36-byte text.
  const std::string head = "<r a='1 &amp; 2'>";
  const std::string tail = "<e b='&#65;'/>z</r>";
  // Filled with single "x" bytes, except that a four-byte "<e/>" goes in whenever the length is 60
  // more than a multiple of 61. That step can overshoot by up to three bytes: for size 97 the body
  // stands at 60 and the text at 96, and the element takes it to 100.
  std::string body;
  while (head.size() + body.size() + tail.size() < size) body += body.size() % 61 == 60 ? "<e/>" : "x";
  return head + body + tail;
}

// A small text in memory is read where it lies, with nothing more to ask
// for, up to its last byte: texts of every size around the parser's
// look-ahead (250 bytes) and where it lets go of what it has read (500
// bytes), and around the size up to which a text is handed over whole,
// read as the same text from a file does (which is read in pieces), and so
// does a text cut one byte short, refused at the same place.
TEST(XmlParse, TextsInMemoryOfEverySizeReadAsTheSameFileDoes) {
  XmlService xml;
  TempDir dir;
  std::vector<size_t> sizes;
  // Every size is tried up to 1100, which takes in both the 250 and the 500 byte marks, then every
  // 37th up to 4172, then each one within 24 bytes of 65536. The generator can skip up to three
  // sizes in a row, so a narrow band around a mark could miss it.
  for (size_t n = 1; n <= 1100; ++n) sizes.push_back(n);
  for (size_t n = 1101; n <= 4200; n += 37) sizes.push_back(n);
  for (size_t n = 65536 - 24; n <= 65536 + 24; ++n) sizes.push_back(n);
  for (const size_t size : sizes) {
    const std::string text = DocumentOfSize(size);
    // The trace gives the real length, since the text may be a few bytes longer than the size
    // asked for.
    SCOPED_TRACE("a text of " + std::to_string(text.size()) + " bytes");
    const std::string path = dir.Write("sized.xml", text);
    VYTIDOMDocument_var fromFile;
    ASSERT_EQ(S_OK, xml.ParseFile(path, fromFile)) << LastErrorMessage(E_FAIL);
    const VYTIDOMDocument_var fromMemory = xml.Doc(text);
    ASSERT_TRUE(fromMemory);
    // Assertions that end the test are used in this loop, so a fault common to many sizes is
    // reported once and not over a thousand times.
    ASSERT_EQ(Dump(fromFile), Dump(fromMemory));

    // Dropping the last byte leaves the end tag as "</r" without its ">", so the text runs out
    // inside markup whatever the size.
    const std::string cut = text.substr(0, text.size() - 1);
    dir.Write("sized.xml", cut);
    VYTIDOMDocument_var refused;
    const HRESULT hr = xml.ParseFile(path, refused);
    ASSERT_TRUE(FAILED(hr));
    // The path is handed over as the name of the text in memory. Messages quote the name of their
    // source, so under another name the two could not be equal even with the same fault at the
    // same place.
    ASSERT_EQ(LastErrorMessage(hr), xml.Refusal(cut, path.c_str()));
  }
}

// A document's room for its tree is first sized by its text; a small text
// whose tree takes many times its size (elements of a few bytes, an
// entity's text repeated in a value) is read whole all the same.
TEST(XmlParse, ASmallTextWhoseTreeOutgrowsItsTextIsReadWhole) {
  XmlService xml;
  std::string text = "<r>";
  // Every third element is an "f" with its index as value, the others are bare "e" elements of
  // four bytes. Just under 2,000 bytes of text thus yield 300 elements and 100 attributes, and the
  // index in the value shows any element lost or out of order.
  for (int i = 0; i < 300; ++i) text += i % 3 ? "<e/>" : "<f a='" + std::to_string(i) + "'/>";
  text += "</r>";
  const VYTIDOMDocument_var doc = xml.Doc(text);
  ASSERT_TRUE(doc);
  const std::vector<VYTIDOMElement_var> elements = ChildElements(Root(doc));
  ASSERT_EQ(300u, elements.size());
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE("element " + std::to_string(i));
    EXPECT_EQ(i % 3 ? "e" : "f", Name(elements[i]));
    const std::vector<std::string> attributes = AttributeList(elements[i]);
    EXPECT_EQ(i % 3 ? std::vector<std::string>() : std::vector<std::string>{"a=" + std::to_string(i)}, attributes);
  }

  // One expansion is 100 characters, 97 letters and the three markup characters, so sixty
  // references make a value of 6,000 from a document of less than 350 bytes.
  const std::string word = std::string(97, 'w') + "<>&";
  std::string references;
  for (int i = 0; i < 60; ++i) references += "&e;";
  // The markup characters are escaped twice. Reading the declaration turns "&#38;#60;" into
  // "&#60;", and only the use in the attribute turns that into "<". Escaped once, the entity would
  // hold a bare "<", which an attribute value may not contain even through an entity.
  const VYTIDOMDocument_var expanded = xml.Doc("<!DOCTYPE r [<!ENTITY e '" + std::string(97, 'w') +
                                               "&#38;#60;&#38;#62;&#38;#38;'>]><r a='" + references + "'/>");
  ASSERT_TRUE(expanded);
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += word;
  EXPECT_EQ(std::vector<std::string>{"a=" + expected}, AttributeList(Root(expanded)));
}

TEST(XmlParse, InputSourceOwnsItsTextAndCanBeParsedAgain) {
  XmlService xml;
  // Both sources outlive the block below, where the strings they were made from are changed, moved
  // from and destroyed. A source that only pointed at its caller's text would then read freed
  // memory or the changed text.
  VYTISAXInputSource_var copied, moved;
  {
    VYTUnicodeString text("<a>copied</a>");
    ASSERT_EQ(S_OK, xml.factory->CreateInputSource(text, "copied.xml", copied));
    text = "<b>changed after the source was made</b>";
    VYTUnicodeString other("<a>moved</a>");
    ASSERT_EQ(S_OK, xml.factory->CreateInputSource(std::move(other), "moved.xml", moved));
  }
  VYTUnicodeString label;
  EXPECT_EQ(S_OK, copied->GetLabel(label));
  EXPECT_EQ("copied.xml", S(label));

  ParseOptions o;
  // The second round shows that parsing does not use a source up: each one starts again from the
  // beginning of its text.
  for (int round = 0; round < 2; ++round) {
    VYTIDOMDocument_var a, b;
    ASSERT_EQ(S_OK, xml.builder->Parse(copied, a, o.names, o.values, nullptr, nullptr));
    ASSERT_EQ(S_OK, xml.builder->Parse(moved, b, o.names, o.values, nullptr, nullptr));
    EXPECT_EQ(Value(Children(Root(a)).at(0)), "copied");
    EXPECT_EQ(Value(Children(Root(b)).at(0)), "moved");
  }
}

TEST(XmlParse, ByteOrderMarkIsSkipped) {
  XmlService xml;
  // The three bytes are the UTF-8 form of U+FEFF. Taken as content they would be text before the
  // root, which is refused, so a parse that succeeds shows they were dropped.
  VYTIDOMDocument_var doc = xml.Doc("\xEF\xBB\xBF<r>x</r>");
  EXPECT_EQ("r", Name(Root(doc)));
  EXPECT_EQ("#text", ChildNames(Root(doc)));
}

TEST(XmlParse, CastsGiveNullForOtherKinds) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r a='1'>t<!--c--><![CDATA[d]]><e/></r>");
  VYTIDOMNode_var docNode = doc;
  VYTIDOMElement_var root = Root(doc);
  const std::vector<VYTIDOMNode_var> kids = Children(root);
  ASSERT_EQ(4u, kids.size());
  VYTIDOMNamedNodeMap_var attrs;
  ASSERT_EQ(S_OK, root->GetAttributes(attrs));
  VYTIDOMNode_var attr;
  // The attribute is fetched through the map because it is not among the children: the four kids
  // are the text, comment, CDATA section and element.
  ASSERT_EQ(S_OK, attrs->Item(0, attr));

  // The flags follow the order of the casts in the loop. A CDATA section is the one case to watch:
  // it casts to text, so code that must tell the two apart cannot rely on that cast.
  const struct {
    const char* what;
    VYTIDOMNode_var node;
    bool element, text, comment, attr, document;
  } cases[] = {
      {"document", docNode, false, false, false, false, true},
      {"element", kids[3], true, false, false, false, false},
      {"text", kids[0], false, true, false, false, false},
      {"comment", kids[1], false, false, true, false, false},
      {"cdata", kids[2], false, true, false, false, false},
      {"attribute", attr, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.element, static_cast<bool>(VYTIDOMElement_var(c.node)));
    EXPECT_EQ(c.text, static_cast<bool>(VYTIDOMText_var(c.node)));
    EXPECT_EQ(c.comment, static_cast<bool>(VYTIDOMComment_var(c.node)));
    EXPECT_EQ(c.attr, static_cast<bool>(VYTIDOMAttr_var(c.node)));
    EXPECT_EQ(c.document, static_cast<bool>(VYTIDOMDocument_var(c.node)));
  }
  // By-name queries agree with the casts.
  EXPECT_TRUE(kids[3]->IsAKindOf("VYTIDOMElement"));
  // The query also answers to the name of the base interface, not just to the most derived one.
  EXPECT_TRUE(kids[3]->IsAKindOf("VYTIDOMNode"));
  EXPECT_FALSE(kids[0]->IsAKindOf("VYTIDOMElement"));
}

TEST(XmlParse, NodesWithoutChildrenOrAttributesAnswerEmpty) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<r a='1'>t<!--c--></r>");
  VYTIDOMNode_var docNode = doc;
  const std::vector<VYTIDOMNode_var> kids = Children(Root(doc));
  // For nodes that cannot have attributes the call succeeds and hands back a null map, so a caller
  // has to test the handle as well as the code before using it.
  for (const VYTIDOMNode_var& n : {docNode, kids[0], kids[1]}) {
    VYTIDOMNamedNodeMap_var map;
    EXPECT_EQ(S_OK, n->GetAttributes(map));
    EXPECT_FALSE(map);
  }
  EXPECT_TRUE(Children(kids[0]).empty());
  EXPECT_EQ("", Value(docNode));
  EXPECT_EQ("#document", Name(docNode));
}

TEST(XmlParse, ListItemOutOfRangeFailsWithNullHandle) {
  XmlService xml;
  VYTIDOMElement_var root = Root(xml.Doc("<r a='1'><x/></r>"));
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, root->GetChildNodes(list));
  VYTIDOMNamedNodeMap_var map;
  ASSERT_EQ(S_OK, root->GetAttributes(map));
  // With one child and one attribute, 1 is the first index out of range. The largest unsigned
  // value would catch a check done in signed numbers, where it becomes -1 and passes as less than
  // the length.
  for (unsigned int index : {1u, 2u, 0xFFFFFFFFu}) {
    VYTIDOMNode_var node = root;  // not null beforehand
    const HRESULT hr = list->Item(index, node);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(node);
    EXPECT_NE("", LastErrorMessage(hr));
    // The handle is filled again because the failed call on the list has just emptied it;
    // otherwise the check on the map would pass without the map doing anything.
    node = VYTIDOMNode_var(root);
    EXPECT_TRUE(FAILED(map->Item(index, node)));
    EXPECT_FALSE(node);
  }
}

// Documents that must be refused, with where the fault is and a word of
// what it is.
struct BadText {
  const char* what;
  // A C string ends at its first NUL, so texts that hold one cannot go in this table and have a
  // test of their own below.
  const char* text;
  // Both count from 1, and the column counts characters.
  int line, column;
  const char* mentions;
};

// The position is where reading stopped, often just past the fault. In "  <b></c>" the wrong end
// tag fills columns 6 to 9 and column 10 is reported; a repeated attribute is reported after its
// second value. In the row with two accented letters the "<" after "&x" is the 9th character but
// the 11th byte, and 9 is expected.
const BadText kBadTexts[] = {
    {"empty text", "", 1, 1, "empty"},
    {"white space only", "  \n ", 2, 2, "no root element"},
    {"comment only", "<!-- c -->", 1, 11, "no root element"},
    {"mismatched end tag", "<a>\n  <b></c>\n</a>", 2, 10, "does not match"},
    {"unclosed element", "<a><b>", 1, 7, "the text ends before the element <b> is closed"},
    {"text after the root", "<a/>\n  tail", 2, 3, "after the root element"},
    {"text before the root", "lead<a/>", 1, 1, "a start tag ('<') was expected"},
    {"second root element", "<a/>\n<b/>", 2, 1, "after the root element"},
    {"CDATA after the root", "<a/><![CDATA[x]]>", 1, 5, "after the root element"},
    {"bare ampersand", "<a>\n x & y</a>", 2, 5, "'&' is not followed by a name"},
    {"'<' in an attribute", "<a\n x=\"1<2\"/>", 2, 6, "'<'"},
    {"character reference to NUL", "<a>&#0;</a>", 1, 8, "names U+0000"},
    {"character reference past Unicode", "<a>&#x110000;</a>", 1, 14, "beyond U+10FFFF"},
    {"unterminated reference", "<a>&#65</a>", 1, 8, "decimal digits and ';' were expected"},
    {"columns count characters, not bytes", "<a>\xC3\xA9\xC3\xA9 &x</a>", 1, 9, "not closed by ';'"},
    {"duplicate attribute", "<spec a=\"1\" a=\"2\"/>", 1, 18, "the attribute \"a\" is given twice"},
    {"duplicate attribute, other values", "<spec\n  dim=\"1\" dim=\"2\"/>", 2, 18, "the attribute \"dim\" is given twice"},
    {"duplicate attribute far apart", "<e a='1' b='2' c='3' d='4' a='1'/>", 1, 33, "the attribute \"a\" is given twice"},
    {"declaration not at the start", " <?xml version='1.0'?><r/>", 1, 7, "an XML declaration may only stand at the very start"},
    {"instruction target xml", "<r><?xml x?></r>", 1, 9, "an XML declaration may only stand at the very start"},
    {"bad standalone value", "<?xml version='1.0' standalone='maybe'?><r/>", 1, 33, "standalone"},
    {"'--' in a comment", "<r><!-- a--b --></r>", 1, 10, "'--' is not allowed inside a comment"},
    {"']]>' in text", "<r>a]]>b</r>", 1, 5, "']]>'"},
    {"control character in text", "<r>\x01</r>", 1, 4, "the character U+0001 is not allowed"},
    {"name starting with a digit", "<r><1a/></r>", 1, 5, "an element name was expected after '<'"},
    {"undeclared entity", "<a>&nbsp;</a>", 1, 10, "the entity \"nbsp\" is not declared"},
    {"unknown declaration in the DTD", "<!DOCTYPE r [ <!FOO> ]><r/>", 1, 15, "a declaration in the DTD is not well-formed"},
    {"control character in a comment", "<r><!-- \x01 --></r>", 1, 9, "a comment holds U+0001"},
    {"start tag left open", "<r\n  a=\"1\"", 2, 8, "the start tag is not well-formed"},
    {"notation without identifier", "<!DOCTYPE r [ <!NOTATION n> ]><r/>", 1, 27, "after the notation name"},
    {"entity value left open", "<!DOCTYPE r [ <!ENTITY e \"abc> ]><r/>", 1, 38, "an entity's value is not enclosed"},
    {"element declaration without name", "<!DOCTYPE r [ <!ELEMENT> ]><r/>", 1, 24, "after '<!ELEMENT'"},
    {"DOCTYPE without name", "<!DOCTYPE [ ]><r/>", 1, 11, "the DOCTYPE declaration names no root element"},
    {"instruction without target", "<r><?  ?></r>", 1, 6, "a processing instruction has no target name"},
};

TEST(XmlParse, RefusedTextGivesFailureNullDocAndLocatedError) {
  XmlService xml;
  for (const BadText& c : kBadTexts) {
    SCOPED_TRACE(c.what);
    // Clears the message of the previous row, which could otherwise satisfy the checks if this
    // refusal set none.
    VYTError::VYTCleanLastError();
    // Starting from a real document makes the null check below mean something: a failed parse has
    // to empty the handle, not leave the earlier document in it.
    VYTIDOMDocument_var doc = xml.NewDocument("previous");
    const HRESULT hr = xml.ParseText(c.text, doc, "bad-input.xml");
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(doc);
    const std::string message = LastErrorMessage(hr);
    EXPECT_TRUE(Contains(message, "\"bad-input.xml\"")) << message;
    // The closing colon keeps a short number from matching a longer one: "column 1" would also be
    // found in "column 18".
    const std::string where = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ":";
    EXPECT_TRUE(Contains(message, where)) << message;
    EXPECT_TRUE(Contains(message, c.mentions)) << message;
    EXPECT_FALSE(NamesParserFunction(message)) << message;
  }
}

// Where a '<' may and may not stand. Quotes and '>' outside start tags, and
// markup that holds a '<' as text, must not mislead the reader.
struct LtCase {
  const char* what;
  const char* text;
  bool refused;
};

// The refused rows put things before the "<" that could throw off a reader that tracks quotes. In
// the row with "it's", the text holds three apostrophes, so counting them as delimiters would
// leave it out of step on reaching x='<'. The accepted rows hold a "<" that is no literal part of
// an attribute value, or a ">" inside one.
const LtCase kLtCases[] = {
    {"in a double-quoted value", "<r><e x=\"1<2\"/></r>", true},
    {"in a single-quoted value", "<r><e x='<'/></r>", true},
    {"after a '>' in the same value", "<r x=\"a > b < c\"/>", true},
    {"in a second attribute", "<r a='\"' b=\"'<'\"/>", true},
    {"after quotes in text", "<r>it's \"quoted\" > 'text'<e x='<'/></r>", true},
    {"after a comment holding quotes", "<!-- \" ' --><r><!-- x=\" --><e x='<'/></r>", true},
    {"after a comment holding '&'", "<!-- & --><r a='<'/>", true},
    {"after a CDATA section and an instruction", "<r><![CDATA[ \" ]]><?p ' ?><e a=\"<\"/></r>", true},
    {"in a document with a DOCTYPE", "<!DOCTYPE r [ <!ELEMENT r ANY> ]><r a='<'/>", true},
    {"after an end tag", "<r><a></a><b c='x<'/></r>", true},
    {"in a comment", "<r><!-- a=\"<\" --></r>", false},
    {"in a CDATA section", "<r><![CDATA[ x=\"<\" ]]></r>", false},
    {"in an instruction", "<?p a=\"<\"?><r><?q '<'?></r>", false},
    {"as markup after a '>' in a value", "<r a='>'><e b=\">\"/></r>", false},
    {"escaped", "<!-- & --><r a='&lt;'><!-- & --></r>", false},
    {"in an entity's text, escaped", "<!DOCTYPE r [ <!ENTITY e \"&#38;#60;\"> ]><r a='&e;'/>", false},
};

// The outcome of parsing `text` from memory and from a file: the code and
// the last error's message of each.
struct BothWays {
  HRESULT textCode, fileCode;
  std::string textMessage, fileMessage;
};

BothWays ParseBothWays(XmlService& xml, const TempDir& dir, const std::string& text) {
  BothWays out;
  VYTIDOMDocument_var fromText, fromFile;
  out.textCode = xml.ParseText(text, fromText);
  // Each message is taken straight after its own parse, since the next one may replace the last
  // error.
  out.textMessage = LastErrorMessage(out.textCode);
  out.fileCode = xml.ParseFile(dir.Write("both-ways.xml", text), fromFile);
  out.fileMessage = LastErrorMessage(out.fileCode);
  return out;
}

TEST(XmlParse, LtIsRefusedInAttributeValuesOnly) {
  XmlService xml;
  TempDir dir;
  for (const LtCase& c : kLtCases) {
    SCOPED_TRACE(c.what);
    const BothWays parsed = ParseBothWays(xml, dir, c.text);
    // Both ways are held to the same answer, so a check made only for texts in memory or only for
    // files would fail here.
    EXPECT_EQ(c.refused, FAILED(parsed.textCode)) << parsed.textMessage;
    EXPECT_EQ(c.refused, FAILED(parsed.fileCode)) << parsed.fileMessage;
    if (c.refused) {
      EXPECT_TRUE(Contains(parsed.textMessage, "'<' is not allowed in an attribute value")) << parsed.textMessage;
      EXPECT_TRUE(Contains(parsed.fileMessage, "'<' is not allowed in an attribute value")) << parsed.fileMessage;
    }
  }
}

// The first NUL byte is the fault reported, wherever it stands and
// whatever else the text holds before or after it.
TEST(XmlParse, TheFirstNulByteIsReportedWhereItStands) {
  struct NulCase {
    const char* what;
    // A std::string built from an "s" literal keeps its full length; built from a plain literal it
    // would stop at the NUL under test.
    std::string text;
    int column;
  };
  using namespace std::string_literals;
  // Several rows hold a second fault that must give way to the NUL. In "after a '<' in a value"
  // the "<" at column 7 would be refused on its own, yet the first of the two NULs, at column 10,
  // is expected. With "&bogus;" first, the undeclared entity at column 4 likewise yields to column
  // 11.
  const NulCase cases[] = {
      {"in text", "<r>x\0</r>"s, 5},
      {"in an attribute value", "<r a='\0'/>"s, 7},
      {"in a tag", "<r \0/>"s, 4},
      {"in a comment", "<r><!-- \0 --></r>"s, 9},
      {"in a CDATA section after a '&'", "<r><![CDATA[ & \0 ]]></r>"s, 16},
      {"after a reference", "<r a='&amp;'>\0</r>"s, 14},
      {"before a bad reference", "<r>\0&bogus;</r>"s, 4},
      {"after a bad reference", "<r>&bogus;\0</r>"s, 11},
      {"after a '<' in a value", "<r a='<'>\0\0</r>"s, 10},
      {"after a DOCTYPE", "<!DOCTYPE r><r>\0</r>"s, 16},
      {"alone", "\0"s, 1},
  };
  XmlService xml;
  TempDir dir;
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.what);
    const BothWays parsed = ParseBothWays(xml, dir, c.text);
    const std::string where = "line 1, column " + std::to_string(c.column) + ": NUL character";
    EXPECT_TRUE(FAILED(parsed.textCode));
    EXPECT_TRUE(FAILED(parsed.fileCode));
    EXPECT_TRUE(Contains(parsed.textMessage, where)) << parsed.textMessage;
    EXPECT_TRUE(Contains(parsed.fileMessage, where)) << parsed.fileMessage;
  }
}

TEST(XmlParse, RefusedFileIsLocatedInTheOriginalText) {
  // Positions count lines of the text as it was, CR LF pairs as one line
  // end: the fault here sits after a line break that ends an element name
  // and after CR LF pairs.
  XmlService xml;
  TempDir dir;
  // The text has five lines: "<a", the attribute, "<b", the rest of that tag with its content, and
  // the faulty one. There two spaces and "</c>" fill columns 1 to 6, so the report comes at 7.
  // Counting CR and LF apart would push the line number past 5.
  const std::string path = dir.Write("broken.xml", "<a\r\n x='1'>\r\n<b\n>&#65;</b>\r\n  </c></a>");
  VYTIDOMDocument_var doc;
  const HRESULT hr = xml.ParseFile(path, doc);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(doc);
  const std::string message = LastErrorMessage(hr);
  EXPECT_NE(std::string::npos, message.find(path)) << message;
  EXPECT_TRUE(Contains(message, "line 5, column 7:")) << message;
}

TEST(XmlParse, EmptyFileHasNoRootElement) {
  XmlService xml;
  TempDir dir;
  const std::string path = dir.Write("empty.xml", "");
  VYTIDOMDocument_var doc;
  const HRESULT hr = xml.ParseFile(path, doc);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(doc);
  const std::string message = LastErrorMessage(hr);
  EXPECT_NE(std::string::npos, message.find(path)) << message;
  // An empty file opens without trouble, so the refusal is a located one from reading, the same as
  // for an empty text in memory.
  EXPECT_TRUE(Contains(message, "line 1, column 1: the document is empty")) << message;
}

TEST(XmlParse, CommentsAndInstructionsMayStandBesideTheRoot) {
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc("<?p a?>\n<!DOCTYPE r>\n<!--x-->\n<r/>\n<!--y-->\n<?q?>\n");
  // The single "r" is the element: the DOCTYPE gives no child, and the line feeds between the
  // top-level nodes are dropped. The written form below shows both, with its only line feed after
  // the declaration.
  EXPECT_EQ("p,#comment,r,#comment,q", ChildNames(doc));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?p a?><!--x--><r/><!--y--><?q?>", xml.Write(doc));
}

TEST(XmlParse, MissingOrUnreadableFileNamesTheFile) {
  XmlService xml;
  TempDir dir;
  for (const std::string& path : {dir.File("absent.xml"), dir.File("")}) {
    SCOPED_TRACE(path);
    // The handle again starts out filled, to show that a failure to open the file empties it just
    // as a refused text does.
    VYTIDOMDocument_var doc = xml.NewDocument("previous");
    const HRESULT hr = xml.ParseFile(path, doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(doc);
    EXPECT_NE(std::string::npos, LastErrorMessage(hr).find("\"" + path + "\"")) << LastErrorMessage(hr);
  }
}

TEST(XmlParse, ArgumentsRefused) {
  XmlService xml;
  ParseOptions o;
  VYTIDOMDocument_var doc;
  EXPECT_EQ(E_INVALIDARG, xml.builder->Parse(VYTISAXInputSource_var(), doc, o.names, o.values, nullptr, nullptr));
  EXPECT_NE("", LastErrorMessage(E_INVALIDARG));

  VYTISAXInputSource_var source;
  ASSERT_EQ(S_OK, xml.factory->CreateInputSource("<a/>", "x", source));
  // Names and values are two lists matched by position, so one name with no value is refused as a
  // bad argument. The same source then parses without trouble, so the refusal does not spoil it.
  VYTListValVYTUnicodeString oneName;
  oneName.Append("VYTDoValidation");
  EXPECT_EQ(E_INVALIDARG, xml.builder->Parse(source, doc, oneName, VYTListValVYTUnicodeString(), nullptr, nullptr));
  EXPECT_FALSE(doc);

  // Options the builder does not know are accepted.
  VYTListValVYTUnicodeString names, values;
  names.Append("SomethingElse");
  values.Append("yes");
  EXPECT_EQ(S_OK, xml.builder->Parse(source, doc, names, values, nullptr, nullptr));
  EXPECT_TRUE(doc);
}

TEST(XmlParse, UnknownClassIdGivesNoComponent) {
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  VYTIXMLDOMDocumentBuilder_var builder;
  ASSERT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM));
  // The builder already holds the component made on the line before, so the null check shows that
  // a failed creation clears the handle and does not leave the old component in use. The factory
  // is checked the same way.
  EXPECT_EQ(E_FAIL, CreateVYTIXMLDOMDocumentBuilder(builder, other));
  EXPECT_FALSE(builder);
  VYTIXMLSAX2Factory_var factory;
  ASSERT_EQ(S_OK, CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX));
  EXPECT_EQ(E_FAIL, CreateVYTIXMLSAX2Factory(factory, other));
  EXPECT_FALSE(factory);
}

}  // namespace
