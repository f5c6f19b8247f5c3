// The service's bounds: what the writers write, the reader reads (values
// past 10 MB, names past 50 000 bytes), and what would not read back is
// refused before anything is written; the budget on entity expansion and the
// separate bound on declared defaults; the attribute count before parsing;
// places in texts whose lines end in a carriage return.

#include "XmlTestSupport.h"

#include <fstream>
#include <functional>

using namespace xmltest;

namespace {

// A document built through the API: a root with one element child, which
// carries the given attribute and text.
VYTIDOMDocument_var Built(XmlService& xml, const std::string& root, const std::string& child,
                          const std::string& attrName, const std::string& attrValue, const std::string& text) {
  VYTIDOMDocument_var doc = xml.NewDocument(root.c_str());
  EXPECT_TRUE(doc);
  if (!doc) return doc;
  VYTIDOMElement_var e;
  EXPECT_EQ(S_OK, doc->CreateElement(U(child), e));
  EXPECT_EQ(S_OK, e->SetAttribute(U(attrName), U(attrValue)));
  VYTIDOMText_var t;
  EXPECT_EQ(S_OK, doc->CreateTextNode(U(text), t));
  EXPECT_EQ(S_OK, e->AppendChild(VYTIDOMNode_var(t)));
  EXPECT_EQ(S_OK, Root(doc)->AppendChild(VYTIDOMNode_var(e)));
  return doc;
}

// Appends to `parent` a chain of `levels` elements named `name`, each the
// only child of the one before; returns the deepest.
VYTIDOMElement_var Chain(VYTIDOMDocument_var& doc, VYTIDOMElement_var parent, int levels, const char* name) {
  for (int i = 0; i < levels; ++i) {
    VYTIDOMElement_var e;
    EXPECT_EQ(S_OK, doc->CreateElement(name, e));
    EXPECT_EQ(S_OK, parent->AppendChild(VYTIDOMNode_var(e)));
    parent = e;
  }
  return parent;
}

// Every document a writer accepts reads back to the same tree, at the sizes
// where the parser's limits for ordinary texts would refuse it: a value of
// 10 MB, two million '&' (10 MB escaped), names past 50 000 bytes up to the
// 10 000 000 that names may have. Written to a string and to a file.
TEST(XmlBounds, WhatTheWritersWriteReadsBackAtHugeSizes) {
  XmlService xml;
  const std::string amps(2000000, '&');
  const struct {
    const char* what;
    std::string root, child, attrName, attrValue, text;
  } cases[] = {
      {"a value of 10 000 000 bytes", "r", "e", "v", std::string(10000000, 'v'), "t"},
      {"two million '&' in a value and in a text", "r", "e", "v", amps, amps},
      {"an element name of 50 001 bytes", "r", std::string(50001, 'n'), "v", "1", "t"},
      {"an attribute name of 60 000 bytes", "r", "e", std::string(60000, 'a'), "1", "t"},
      {"a root name of 10 000 000 bytes", std::string(10000000, 'r'), "e", "v", "1", "t"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = Built(xml, c.root, c.child, c.attrName, c.attrValue, c.text);
    ASSERT_TRUE(doc);
    const std::string tree = Dump(VYTIDOMNode_var(doc));

    const std::string written = xml.Write(VYTIDOMNode_var(doc));
    ASSERT_FALSE(written.empty());
    VYTIDOMDocument_var fromString;
    const HRESULT read = xml.ParseText(written, fromString);
    ASSERT_EQ(S_OK, read) << LastErrorMessage(read);
    EXPECT_TRUE(Dump(VYTIDOMNode_var(fromString)) == tree);

    // The file form, without indentation (which adds white space text to
    // the tree) and with it.
    const std::string path = dir.File("huge.xml");
    ASSERT_EQ(S_OK, xml.WriteFile(VYTIDOMNode_var(doc), path));
    VYTIDOMDocument_var fromFile;
    const HRESULT readFile = xml.ParseFile(path, fromFile);
    ASSERT_EQ(S_OK, readFile) << LastErrorMessage(readFile);
    EXPECT_TRUE(Dump(VYTIDOMNode_var(fromFile)) == tree);
    ASSERT_EQ(S_OK, xml.WriteFile(VYTIDOMNode_var(doc), path, WriteOptions("2")));
    const HRESULT readIndented = xml.ParseFile(path, fromFile);
    ASSERT_EQ(S_OK, readIndented) << LastErrorMessage(readIndented);
    const VYTIDOMNode_var child(ChildElements(VYTIDOMNode_var(Root(doc))).at(0));
    const VYTIDOMNode_var childRead(ChildElements(VYTIDOMNode_var(Root(fromFile))).at(0));
    EXPECT_TRUE(Dump(childRead) == Dump(child));
  }
}

// What reading would refuse, the writers refuse before they write anything:
// the string is left as it was and no file is made.
TEST(XmlBounds, WritersRefuseWhatReadingWouldRefuse) {
  XmlService xml;
  const struct {
    const char* what;
    std::function<VYTIDOMDocument_var()> build;
    const char* says;
  } cases[] = {
      {"a name one byte past the 10 000 000 that are read",
       [&] { return Built(xml, "r", std::string(10000001, 'n'), "v", "1", "t"); }, "longer than the 10000000"},
      {"an attribute name past the limit",
       [&] { return Built(xml, "r", "e", std::string(10000001, 'a'), "1", "t"); }, "longer than the 10000000"},
      {"1025 attributes on an element",
       [&] {
         VYTIDOMDocument_var doc = xml.NewDocument("r");
         for (int i = 0; i < 1025; ++i) EXPECT_EQ(S_OK, Root(doc)->SetAttribute(U("a" + std::to_string(i)), "x"));
         return doc;
       },
       "more than 1024 attributes"},
      {"257 levels of elements",
       [&] {
         VYTIDOMDocument_var doc = xml.NewDocument("r");
         VYTIDOMElement_var parent = Root(doc);
         for (int i = 1; i < 257; ++i) {
           VYTIDOMElement_var e;
           EXPECT_EQ(S_OK, doc->CreateElement("d", e));
           EXPECT_EQ(S_OK, parent->AppendChild(VYTIDOMNode_var(e)));
           parent = e;
         }
         return doc;
       },
       "deeper than 256 levels"},
      // The check walks down and back up again: what follows a finished
      // subtree is checked at its own depth.
      {"257 levels in the second child, after a first one 255 levels deep",
       [&] {
         VYTIDOMDocument_var doc = xml.NewDocument("r");
         Chain(doc, Root(doc), 255, "a");
         Chain(doc, Root(doc), 256, "b");
         return doc;
       },
       "deeper than 256 levels"},
      {"1025 attributes on an element after a finished subtree",
       [&] {
         VYTIDOMDocument_var doc = xml.NewDocument("r");
         Chain(doc, Root(doc), 3, "a");
         VYTIDOMElement_var crowded = Chain(doc, Chain(doc, Root(doc), 2, "b"), 1, "c");
         for (int i = 0; i < 1025; ++i) EXPECT_EQ(S_OK, crowded->SetAttribute(U("a" + std::to_string(i)), "x"));
         Chain(doc, Root(doc), 2, "d");
         return doc;
       },
       "more than 1024 attributes"},
      {"a name past the limit on the last of many siblings",
       [&] {
         VYTIDOMDocument_var doc = xml.NewDocument("r");
         for (int i = 0; i < 100; ++i) Chain(doc, Root(doc), 2, "s");
         Chain(doc, Root(doc), 1, "s")->SetAttribute(U(std::string(10000001, 'n')), "1");
         return doc;
       },
       "longer than the 10000000"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = c.build();
    ASSERT_TRUE(doc);
    VYTUnicodeString out("untouched");
    WriteOptions none;
    const HRESULT toString = xml.builder->WriteToString(VYTIDOMNode_var(doc), out, none.names, none.values);
    EXPECT_EQ(E_FAIL, toString);
    EXPECT_TRUE(Contains(LastErrorMessage(toString), c.says)) << LastErrorMessage(toString);
    EXPECT_TRUE(out == "untouched");
    const std::string path = dir.File("refused.xml");
    const HRESULT toFile = xml.WriteFile(VYTIDOMNode_var(doc), path, WriteOptions("2"));
    EXPECT_EQ(E_FAIL, toFile);
    EXPECT_TRUE(Contains(LastErrorMessage(toFile), "would not read back")) << LastErrorMessage(toFile);
    EXPECT_FALSE(std::ifstream(path).good());
  }
  // One level less reads back.
  VYTIDOMDocument_var deep = xml.Doc("<r>" + [] {
    std::string open, close;
    for (int i = 1; i < 256; ++i) open += "<d>", close += "</d>";
    return open + close;
  }() + "</r>");
  ASSERT_TRUE(deep);
  EXPECT_TRUE(Dump(VYTIDOMNode_var(xml.Doc(xml.Write(VYTIDOMNode_var(deep))))) == Dump(VYTIDOMNode_var(deep)));
  // So do many chains that each go down to the last level read.
  VYTIDOMDocument_var wide = xml.NewDocument("r");
  for (int i = 0; i < 3; ++i) Chain(wide, Root(wide), 255, "d");
  const std::string written = xml.Write(VYTIDOMNode_var(wide));
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(Dump(VYTIDOMNode_var(xml.Doc(written))) == Dump(VYTIDOMNode_var(wide)));
}

std::string Nested(int levels, int fanOut, const std::string& leaf, const std::string& body) {
  std::string s = "<!DOCTYPE r [<!ENTITY l0 \"" + leaf + "\">";
  for (int i = 1; i <= levels; ++i) {
    s += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < fanOut; ++k) s += "&l" + std::to_string(i - 1) + ";";
    s += "\">";
  }
  return s + "]>" + body;
}

// The parser reads texts of any size here, and its own guard against entity
// bombs is off with that: the service's budget stops every bomb, in content,
// in attribute values and their declared defaults, in the DTD, and bombs
// that expand to nothing, before it is built.
TEST(XmlBounds, EntityBombsAreStoppedByTheServicesBudget) {
  XmlService xml;
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"nine levels of ten in content", Nested(9, 10, "lol", "<r>&l9;</r>"), "bomb"},
      {"nine levels of ten in an attribute value", Nested(9, 10, "lol", "<r a=\"&l9;\"/>"), "bomb"},
      {"in a declared default", [] {
         std::string s = Nested(9, 10, "lol", "");
         s.insert(s.size() - 2, "<!ATTLIST r a CDATA \"&l9;\">");
         return s + "<r/>";
       }(), "bomb"},
      {"nine levels of ten that expand to nothing", Nested(9, 10, "", "<r>&l9;</r>"), "bomb"},
      {"nine levels of ten that expand to nothing, in a value", Nested(9, 10, "", "<r a=\"&l9;\"/>"), "bomb"},
      {"parameter entities, nine levels of ten", [] {
         std::string s = "<!DOCTYPE r [<!ENTITY % p0 \"<!-- x -->\">";
         for (int i = 1; i <= 9; ++i) {
           s += "<!ENTITY % p" + std::to_string(i) + " \"";
           for (int k = 0; k < 10; ++k) s += "&#37;p" + std::to_string(i - 1) + ";";
           s += "\">";
         }
         return s + "%p9;]><r/>";
       }(), ""},
      {"fifty levels of one", Nested(50, 1, "x", "<r>&l50;</r>"), "nest deeper than 40"},
      {"fifty levels of one in a value", Nested(50, 1, "x", "<r a=\"&l50;\"/>"), "nest deeper than 40"},
      {"a loop", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", ""},
      {"a loop in a value", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r v=\"&a;\"/>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, c.says)) << message;
  }
  // Within the budget, nested expansion reads, in content and in values.
  VYTIDOMDocument_var doc = xml.Doc(Nested(3, 10, std::string(10, 'y'), "<r a=\"&l3;\">&l3;</r>"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(std::vector<std::string>{"a=" + std::string(10000, 'y')} == AttributeList(VYTIDOMNode_var(Root(doc))));
  EXPECT_TRUE(Value(Children(VYTIDOMNode_var(Root(doc)))[0]) == std::string(10000, 'y'));
}

// The DTD keeps the parser's limits for ordinary texts: a content model
// that nests past 128 levels, which the parser would read by recursion (as
// deep as the stack allows under the limits for huge texts), is refused.
TEST(XmlBounds, ContentModelsNestAtMost128Levels) {
  XmlService xml;
  auto model = [](int depth) {
    return "<!DOCTYPE a [<!ELEMENT a " + std::string(static_cast<size_t>(depth), '(') + "a" +
           std::string(static_cast<size_t>(depth), ')') + ">]><a/>";
  };
  EXPECT_TRUE(xml.Doc(model(100)));
  for (const int depth : {130, 2000, 100000}) {
    SCOPED_TRACE(depth);
    EXPECT_FALSE(xml.Refusal(model(depth)).empty());
  }
}

// Literals, comments and instructions hold no attributes: 1 100 '=' in an
// entity's text, a declared default, a SYSTEM literal, a comment or an
// instruction of the DOCTYPE are read. A crowded start tag in an entity's
// text, literal or made with character references, is refused where the
// entity is used (and only there), before the parser spends the square of
// its attribute count on it.
TEST(XmlBounds, OnlyStartTagsCountAgainstTheAttributeLimit) {
  XmlService xml;
  const std::string equals(1100, '=');
  std::string equalRefs;
  for (int i = 0; i < 1100; ++i) equalRefs += "&#61;";
  for (const std::string& text : {
           "<!DOCTYPE r [<!ENTITY e \"" + equals + "\">]><r>&e;</r>",
           "<!DOCTYPE r [<!ATTLIST r a CDATA \"" + equals + "\">]><r/>",
           "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + equals + "\">]><r/>",
           "<!DOCTYPE r SYSTEM \"" + equals + "\" [<!ENTITY e \"e\">]><r/>",
           "<!DOCTYPE r [<!-- " + equals + " --><?pi " + equals + "?>]><r/>",
           "<!DOCTYPE r [<!ENTITY e \"" + equalRefs + "\">]><r>&e;</r>",
       }) {
    SCOPED_TRACE(text.substr(0, 40));
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseText(text, doc);
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
  }
  std::string attrs, refs;
  for (int i = 0; i < 1025; ++i) {
    attrs += " a" + std::to_string(i) + "='1'";
    refs += " a" + std::to_string(i) + "&#61;&#39;1&#39;";
  }
  const struct {
    const char* what;
    std::string text;
  } crowded[] = {
      {"a literal tag", "<!DOCTYPE r [<!ENTITY e \"<t" + attrs + "/>\">]>\n<r>&e;</r>"},
      {"a tag made by character references", "<!DOCTYPE r [<!ENTITY e \"&#60;t" + refs + "/>\">]>\n<r>&e;</r>"},
      {"used in another entity", "<!DOCTYPE r [<!ENTITY e \"<t" + attrs + "/>\"><!ENTITY f \"&e;\">]>\n<r>&f;</r>"},
  };
  for (const auto& c : crowded) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, "entity \"e\" has more than 1024 attributes")) << message;
    EXPECT_TRUE(Contains(message, "line 2")) << message;
  }
  // Declared and never used, it is no trouble.
  VYTIDOMDocument_var unused;
  EXPECT_EQ(S_OK, xml.ParseText("<!DOCTYPE r [<!ENTITY e \"<t" + attrs + "/>\">]><r/>", unused));
}

// After an error the parser reads on, and takes a '<' further on for
// markup: a crowded tag where it stops a value, an end tag, an instruction
// without a target, a "<!" that is no comment, or the DOCTYPE, is refused
// before the parser spends the square of its attribute count on it.
TEST(XmlBounds, ACrowdedTagReadAfterAnErrorIsRefused) {
  XmlService xml;
  std::string crowded = "<b";
  for (int i = 0; i < 1025; ++i) crowded += " a" + std::to_string(i) + "='1'";
  crowded += "/>";
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"in a value", "<r><a x=\"", "\"/></r>"},
      {"after an end tag cut short", "<r><a></a ", "</r>"},
      {"after an end tag holding more than its name", "<r><a></a x ", "</r>"},
      {"after \"<?\" without a target", "<r><? ", "?></r>"},
      {"as the root, after \"<?\" without a target", "<? ", ""},
      {"after \"<!\" in content", "<r><!x '", "'</r>"},
      {"after a DOCTYPE in content", "<r><!DOCTYPE x [ ", "]></r>"},
      {"as the root, after a DOCTYPE ended in error", "<!DOCTYPE r j", ""},
      {"as the root, after an internal subset ended in error", "<!DOCTYPE r []", ""},
      {"as the root, after a quote in the DOCTYPE", "<!DOCTYPE r \"", ""},
      {"as the root, after a DOCTYPE without a name", "<!DOCTYPE '", ""},
      {"as the root, after a literal too many", "<!DOCTYPE r SYSTEM 'a' '", ""},
      {"as the root, after a public identifier holding what it may not", "<!DOCTYPE r PUBLIC \"a{", ""},
      {"as the root, after a notation's public identifier holding ']'", "<!DOCTYPE r [<!NOTATION n PUBLIC 'a]>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.before + crowded + c.after);
    EXPECT_TRUE(Contains(message, "line 1, column " + std::to_string(c.before.size() + 1) +
                                      ": an element has more than 1024 attributes"))
        << message;
  }
  const std::string message = xml.Refusal("<!DOCTYPE r [<!ENTITY e \"<!x '" + crowded + "'\">]>\n<r>&e;</r>");
  EXPECT_TRUE(Contains(message, "entity \"e\" has more than 1024 attributes")) << message;
}

// Declared defaults are no entity expansion: 100 000 elements with a
// 200-byte default read. Defaults have a bound of their own, which a tag
// with a thousand long defaults, used a hundred thousand times, meets.
TEST(XmlBounds, DeclaredDefaultsHaveABoundOfTheirOwn) {
  XmlService xml;
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "<a/>";
  VYTIDOMDocument_var doc =
      xml.Doc("<!DOCTYPE r [<!ATTLIST a d CDATA \"" + std::string(200, 'd') + "\">]><r>" + many + "</r>");
  ASSERT_TRUE(doc);
  const std::vector<VYTIDOMElement_var> elements = ChildElements(VYTIDOMNode_var(Root(doc)));
  ASSERT_EQ(100000u, elements.size());
  EXPECT_TRUE(std::vector<std::string>{"d=" + std::string(200, 'd')} ==
              AttributeList(VYTIDOMNode_var(elements.back())));

  std::string declared = "<!DOCTYPE r [<!ATTLIST a";
  for (int i = 0; i < 1000; ++i) declared += " d" + std::to_string(i) + " CDATA \"" + std::string(100, 'd') + "\"";
  const std::string message = xml.Refusal(declared + ">]><r>" + many + "</r>");
  EXPECT_TRUE(Contains(message, "declared attribute defaults make the document more than 64 times larger"))
      << message;
}

// Lines end at a line feed, a carriage return or the two together, for the
// parser's places and for the quick pass before it alike, and a carriage
// return reads as a line feed.
TEST(XmlBounds, PlacesCountEveryKindOfLineEnd) {
  XmlService xml;
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "x\r\n";
  std::string wide;
  for (int i = 0; i < 1025; ++i) wide += " a" + std::to_string(i) + "=''";
  const struct {
    const char* what;
    std::string text;
    const char* where;
  } cases[] = {
      {"lone carriage returns", "<r>\r\r\r  <b x=\"1\" x=\"2\"/></r>", "line 4,"},
      {"carriage return and line feed", "<r>\r\n\r\n\r\n  <b x=\"1\" x=\"2\"/></r>", "line 4,"},
      {"mixed", "<r>\n\r\r\n\n\r<b x=\"1\" x=\"2\"/></r>", "line 6,"},
      {"in a tag", "<r>\r<b\rx=\"1\"\rx=\"2\"/></r>", "line 4,"},
      {"ten thousand, across the parser's reads", "<r>" + many + "<b x=\"1\" x=\"2\"/></r>", "line 10001,"},
      {"before a crowded tag", "<r>\r\r\r<b" + wide + "/></r>", "line 4, column 1:"},
      {"before a NUL", std::string("<r>\r\r\r  \0</r>", 13), "line 4, column 3:"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, c.where)) << message;
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseFile(dir.Write("lines.xml", c.text), doc);
    EXPECT_TRUE(Contains(LastErrorMessage(hr), c.where)) << LastErrorMessage(hr);
  }
  VYTIDOMDocument_var doc = xml.Doc("<r a=\"1\r2\r\n3\">a\rb\r\nc\n\rd\r</r>");
  ASSERT_TRUE(doc);
  EXPECT_EQ("a\nb\nc\n\nd\n", Value(Children(VYTIDOMNode_var(Root(doc)))[0]));
  EXPECT_TRUE(std::vector<std::string>{"a=1 2 3"} == AttributeList(VYTIDOMNode_var(Root(doc))));
}

}  // namespace
