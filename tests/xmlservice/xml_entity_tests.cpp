// DOCTYPEs and entities: nothing is ever expanded and nothing outside the
// text is ever read.

#include "xml_test_support.h"

using namespace xmltest;

namespace {

// A classic expansion bomb: ten levels of ten references, 10^9 copies of
// "lol" once expanded.
std::string Bomb(const std::string& body) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    doc += " <!ENTITY lol" + std::to_string(level) + " \"";
    const std::string below = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    for (int i = 0; i < 10; ++i) doc += "&" + below + ";";
    doc += "\">\n";
  }
  return doc + "]>\n" + body;
}

TEST(XmlEntities, ExpansionBombIsRefusedWithoutExpanding) {
  XmlService xml;
  for (const char* body : {"<lolz>&lol9;</lolz>", "<lolz a=\"&lol9;\"/>"}) {
    SCOPED_TRACE(body);
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseText(Bomb(body), doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(doc);
    const std::string message = LastErrorMessage(hr);
    EXPECT_NE(std::string::npos, message.find("&lol9;")) << message;
    EXPECT_NE(std::string::npos, message.find("line 14")) << message;
  }
}

TEST(XmlEntities, DoctypeWithDeclarationsIsSkippedAndChangesNothing) {
  // The internal subset declares entities and an attribute default, and
  // holds '&', '>' and ']' in quoted text and comments; none of it may leak
  // into the tree or upset the reading of the root.
  XmlService xml;
  VYTIDOMDocument_var doc = xml.Doc(Bomb(
      "<!-- <!DOCTYPE in a comment> & -->\n"
      "<lolz>a<![CDATA[&lol9; ]]> &amp;lol9;</lolz>"));
  VYTIDOMElement_var root = Root(doc);
  EXPECT_EQ("lolz", Name(root));
  EXPECT_EQ("#comment,lolz", ChildNames(doc));
  std::string all;
  for (const VYTIDOMNode_var& c : Children(root)) all += Value(c);
  EXPECT_EQ("a&lol9;  &lol9;", all);

  VYTIDOMDocument_var withDefault =
      xml.Doc("<!DOCTYPE r [<!ATTLIST r fixed CDATA \"from-dtd\"> <!ENTITY e 'x>]'>]><r/>");
  EXPECT_TRUE(AttributeList(Root(withDefault)).empty());
}

TEST(XmlEntities, UndeclaredAndDeclaredEntitiesAreRefusedWhereTheyStand) {
  XmlService xml;
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"<a>&nbsp;</a>", "line 1, column 4"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]>\n<a>\n  <b t=\"&e;\"/></a>", "line 3, column 9"},
      {"<a>&amp;&unknown-entity.name;</a>", "line 1, column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseText(c.text, doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(doc);
    EXPECT_NE(std::string::npos, LastErrorMessage(hr).find(c.where)) << LastErrorMessage(hr);
  }
}

TEST(XmlEntities, ExternalFilesAreNeverRead) {
  XmlService xml;
  TempDir dir;
  const std::string secret = dir.Write("secret.txt", "TOP-SECRET-CONTENT");
  // An external DTD that, if loaded, would add an attribute and define the
  // entity the document uses.
  const std::string dtd =
      dir.Write("external.dtd", "<!ATTLIST r leaked CDATA \"TOP-SECRET-DEFAULT\">\n<!ENTITY ext \"TOP-SECRET\">");

  const std::string systemEntity =
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>";
  VYTIDOMDocument_var doc;
  HRESULT hr = xml.ParseText(systemEntity, doc);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(doc);
  EXPECT_EQ(std::string::npos, LastErrorMessage(hr).find("TOP-SECRET")) << LastErrorMessage(hr);

  // Declared but unused: the document reads, without the file's content.
  doc = xml.Doc("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret + "\">]><r/>");
  EXPECT_EQ(std::string::npos, xml.Write(doc).find("TOP-SECRET"));

  // The external DTD is not loaded: no attribute default appears, and its
  // entity stays unknown. The file is parsed by path, as a caller would.
  const std::string usesDtd = dir.Write("uses-dtd.xml", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r/>");
  ASSERT_EQ(S_OK, xml.ParseFile(usesDtd, doc)) << LastErrorMessage(E_FAIL);
  EXPECT_TRUE(AttributeList(Root(doc)).empty());
  EXPECT_EQ(std::string::npos, xml.Write(doc).find("TOP-SECRET"));

  const std::string usesEntity = dir.Write("uses-entity.xml", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&ext;</r>");
  hr = xml.ParseFile(usesEntity, doc);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(doc);
}

}  // namespace
