// Documents parsed, written back and parsed again give the same tree, and
// the text written is stable from then on.

#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

const struct Document {
  const char* what;
  std::string text;
  bool file = false;  // bytes in an encoding other than UTF-8: read as a file
} kDocuments[] = {
    {"elements, attributes and white space", "<r a='1' b=\"two\">\n  <e/>\n  <f g='h'>text</f>\n</r>"},
    {"CDATA sections", "<r><![CDATA[<not markup> & ]]><![CDATA[]]>x<![CDATA[y]]></r>"},
    {"CDATA holding ']]' next to its end", "<r><![CDATA[a]]]]><![CDATA[>b]]><![CDATA[]]]></r>"},
    {"comments inside and beside the root", "<!--before--><r><!-- in - side --></r><!--after-->"},
    {"processing instructions", "<?first?><r><?pi with data?><?empty?><?t a?b ?></r><?last x?>"},
    {"predefined and character references", "<r a='&lt;&amp;&gt;&quot;&apos;&#x10348;'>&lt;&amp;&gt;&#65;&#xE9;</r>"},
    {"']]>' in text", "<r>a]]&gt;b ]] > ]]&gt;</r>"},
    {"'>' and quotes in text and values", "<r a='\"&gt;' b=\"'\">'\"></r>"},
    {"CR in text by reference", "<r>line&#13;\nnext&#13;</r>"},
    {"CR, LF and tab in a value by reference", "<r a='a&#13;b&#10;c&#9;d'/>"},
    {"literal tab and newline in a value become spaces", "<r a='a\tb\nc\r\nd'/>"},
    {"CR LF and lone CR in text become LF", "<r>a\r\nb\rc</r>"},
    {"white space only text", "<r> <a>\t</a>\n\n<b>  </b> </r>"},
    {"internal entities", "<!DOCTYPE r [<!ENTITY e 'x<b>y</b>&#38;amp;z'>]><r a='&#38;'>[&e;]</r>"},
    {"nested entities in a value", "<!DOCTYPE r [<!ENTITY i 'I'><!ENTITY o '&i;&i;'>]><r a='&o;-&o;'>&o;</r>"},
    {"attribute defaults and typed values",
     "<!DOCTYPE r [<!ATTLIST r d CDATA 'dflt' t NMTOKENS #IMPLIED f CDATA #FIXED 'fx'>]><r t=' a  b '/>"},
    {"an entity holding a CR reference", "<!DOCTYPE r [<!ENTITY cr '&#38;#13;'>]><r a='x&cr;y'>x&cr;y</r>"},
    {"non-ASCII names and text", "<\xC3\xA9t\xC3\xA9 \xE6\x97\xA5='\xE2\x82\xAC'>\xF0\x90\x8D\x88</\xC3\xA9t\xC3\xA9>"},
    {"allowed edge characters", "<r a='\x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF'>"
                                "\x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80</r>"},
    {"a declaration with standalone", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r/>"},
    {"names with colons and dots", "<p:r xmlns:p='urn:p' p:a='1' a.b-c='2'><p:e/></p:r>"},
    {"an ISO-8859-1 document", "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xE9'>caf\xE9</r>", true},
    {"a windows-1252 document", "<?xml version='1.0' encoding='windows-1252'?><r a='\x80'>\x93q\x94</r>", true},
    {"a UTF-16 document",
     Raw("\xFF\xFE<\0r\0 \0a\0=\0'\0\xE9\0'\0>\0\x3C\xD8\x48\xDF<\0/\0r\0>\0"), true},
    {"mixed content", "<p>Hello <b>big</b> <i>wide</i> world<br/>!</p>"},
    {"deep nesting", [] {
       // Builds 200 nested `d` elements numbered 0 to 199 with `x` in the innermost. Both loops
       // need the same count, or the text is not well-formed.
       std::string s;
       for (int i = 0; i < 200; ++i) s += "<d i='" + std::to_string(i) + "'>";
       s += "x";
       for (int i = 0; i < 200; ++i) s += "</d>";
       return s;
     }()},
};

// Dump() of the tree with the text nodes that hold white space only left out.
void DumpWithoutBlankTextInto(const VYTIDOMNode_var& node, int depth, std::string& out) {
  // Only nodes of kind text are dropped, so a CDATA section holding blanks stays. An empty text is
  // dropped too, because the search finds nothing in it either.
  if (KindOf(node) == "text" && Value(node).find_first_not_of(" \t\r\n") == std::string::npos) return;
  // Unlike DumpInto, this prints name and value for every kind. In the first document, `f` is at
  // depth 2 and gives four spaces, then: element f "" @g=h. Printable turns a CR into \x0D, so a
  // CR that became LF shows up as a difference.
  out += std::string(2 * static_cast<size_t>(depth), ' ') + KindOf(node) + " " + Printable(Name(node)) + " \"" +
         Printable(Value(node)) + "\"";
  for (const std::string& a : AttributeList(node)) out += " @" + Printable(a);
  out += "\n";
  // A dropped text adds no line and does not shift the depth of its siblings, so added white space
  // leaves the rest of the dump unchanged.
  for (const VYTIDOMNode_var& c : Children(node)) DumpWithoutBlankTextInto(c, depth + 1, out);
}

std::string DumpWithoutBlankText(const VYTIDOMNode_var& node) {
  std::string out;
  DumpWithoutBlankTextInto(node, 0, out);
  return out;
}

// The document as first read: from a file when it is bytes of another
// encoding than UTF-8, from text otherwise.
VYTIDOMDocument_var Read(XmlService& xml, const Document& c) {
  if (!c.file) return xml.Doc(c.text);
  TempDir dir;
  VYTIDOMDocument_var doc;
  const HRESULT hr = xml.ParseFile(dir.Write("document.xml", c.text), doc);
  EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
  return doc;
}

TEST(XmlRoundTrip, WrittenDocumentsReadBackToTheSameTree) {
  XmlService xml;
  for (const auto& c : kDocuments) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var first = Read(xml, c);
    ASSERT_TRUE(first);
    const std::string tree = Dump(VYTIDOMNode_var(first));
    for (const char* indent : {"0", "2"}) {
      SCOPED_TRACE(std::string("indentation ") + indent);
      const WriteOptions options(indent);
      const std::string written = xml.Write(first, options);
      VYTIDOMDocument_var second = xml.Doc(written);
      ASSERT_TRUE(second) << Printable(written);
      if (std::string(indent) == "0") {
        EXPECT_EQ(tree, Dump(VYTIDOMNode_var(second))) << Printable(written);
      }
      // Written again, the text no longer changes.
      EXPECT_EQ(Printable(written), Printable(xml.Write(second, options)));
    }
  }
}

// Indentation only adds white space where there was none between elements:
// elements that hold text keep it exactly.
TEST(XmlRoundTrip, IndentationKeepsEveryText) {
  XmlService xml;
  for (const auto& c : kDocuments) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = Read(xml, c);
    ASSERT_TRUE(doc);
    VYTIDOMDocument_var indented = xml.Doc(xml.Write(doc, WriteOptions("2")));
    ASSERT_TRUE(indented);
    // Without the white-space-only texts of either, the trees agree.
    EXPECT_EQ(DumpWithoutBlankText(VYTIDOMNode_var(doc)), DumpWithoutBlankText(VYTIDOMNode_var(indented)));
  }
}

}  // namespace
