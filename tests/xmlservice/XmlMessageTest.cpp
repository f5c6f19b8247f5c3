// Refusals say what is wrong and where: the source, the line and the column
// (columns count characters from 1), and a word of what.

#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

std::string Attributes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=''";
  return out;
}

std::string Nested(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<d>";
  for (int i = 0; i < depth; ++i) out += "</d>";
  return out;
}

struct MessageCase {
  const char* what;
  std::string text;
  const char* where;  // "line L, column C"
  std::vector<const char*> says;
  bool fileOnly = false;  // a text is characters: its declaration names no encoding for it
};

void ExpectMessages(const std::vector<MessageCase>& cases) {
  XmlService xml;
  TempDir dir;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fromText = c.fileOnly ? std::string() : xml.Refusal(c.text, "the-label.xml");
    VYTIDOMDocument_var doc;
    const std::string path = dir.Write("messages.xml", c.text);
    const HRESULT hr = xml.ParseFile(path, doc);
    EXPECT_TRUE(FAILED(hr));
    const std::string fromFile = LastErrorMessage(hr);
    std::vector<std::string> messages{fromFile};
    if (!c.fileOnly) messages.push_back(fromText);
    for (const std::string& message : messages) {
      EXPECT_TRUE(Contains(message, std::string("at ") + c.where + ":")) << message;
      for (const char* word : c.says) EXPECT_TRUE(Contains(message, word)) << message;
    }
    if (!c.fileOnly) {
      EXPECT_TRUE(Contains(fromText, "\"the-label.xml\"")) << fromText;
    }
    EXPECT_TRUE(Contains(fromFile, "\"" + path + "\"")) << fromFile;
  }
}

TEST(XmlMessages, RefusalsSayWhatAndWhere) {
  ExpectMessages({
      {"not well-formed: mismatched end tag", "<a>\n  <b></c>\n</a>", "line 2, column 10", {"does not match", "<b>", "</c>"}},
      {"not well-formed: unclosed element", "<a>\n<b>", "line 2, column 4", {"the text ends before the element <b> is closed"}},
      {"not well-formed: after non-ASCII text", "<a>\xC3\xA9\xE2\x82\xAC\n\xC3\xA9 < </a>", "line 2, column 4",
       {"name"}},
      {"not well-formed: duplicate attribute", "<r>\n  <spec a=\"1\" a=\"2\"/></r>", "line 2, column 20",
       {"the attribute \"a\" is given twice in one start tag"}},
      {"encoding: bad UTF-8", "<r>\n\n  \xC3\x28</r>", "line 3, column 3", {"UTF-8", "0xC3"}},
      {"encoding: unknown name", "<?xml version='1.0'\n encoding='X-NO-SUCH'?><r/>", "line 2, column 22",
       {"X-NO-SUCH"}, true},
      {"encoding: a byte order mark that contradicts the declaration",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><r/>", "line 1, column 31",
       {"UTF-8", "ISO-8859-1"}, true},
      {"external entity", "<!DOCTYPE r [\n<!ENTITY x SYSTEM 'x.ent'>\n]>\n<r>\n  &x;</r>", "line 5, column 6",
       {"entity \"x\"", "external"}},
      {"external parameter entity", "<!DOCTYPE r [\n<!ENTITY % p SYSTEM 'p.ent'>\n  %p;\n]><r/>", "line 3, column 6",
       {"parameter entity \"p\"", "external"}},
      {"too many attributes", "<r>\n  <e" + Attributes(1025) + "/></r>", "line 2, column 3",
       {"more than 1024 attributes"}},
      {"too deep", "<r>\n" + Nested(300) + "</r>", "line 2, column 768", {"deeper than 256 levels"}},
      {"NUL character", std::string("<r>\n ab\0</r>", 12), "line 2, column 4", {"NUL"}},
  });
}

// The place of a refusal counts characters, as the other messages do, when
// the text before it holds characters of more than one byte. The service's
// own checks that run before the parser (too many attributes, NUL) count
// bytes instead: here they say columns 8 and 6 for characters 6 and 5.
TEST(XmlMessages, ChecksBeforeParsingCountColumnsInCharacters) {
  ExpectMessages({
      {"too many attributes after non-ASCII text", "<r>\xC3\xA9\xC3\xA9<e" + Attributes(1025) + "/></r>",
       "line 1, column 6", {"more than 1024 attributes"}},
      {"NUL after non-ASCII text", std::string("<r>\xC3\xA9\0</r>", 9), "line 1, column 5", {"NUL"}},
  });
}

// A file is read in pieces of 1 MiB; the checks before parsing see across
// the seams: a start tag that begins in one piece and has its attributes in
// the next, a NUL that is the first byte of a piece, and the line and column
// of each counted over the pieces before.
TEST(XmlMessages, ChecksBeforeParsingSeeAcrossTheFilesPieces) {
  constexpr size_t kPiece = size_t{1} << 20;
  const std::string padding = "<r>\n<!--" + std::string(kPiece - 14, 'x') + "-->\n";  // kPiece - 2 bytes
  ExpectMessages({
      {"a tag across the seam", padding + "<e" + Attributes(1025) + "/></r>", "line 3, column 1",
       {"more than 1024 attributes"}},
      {"a NUL opening a piece", padding + std::string("ab\0</r>", 6), "line 3, column 3", {"NUL"}},
      {"a NUL in the third piece", padding + std::string(kPiece, ' ') + std::string("\n  \0</r>", 8), "line 4, column 3",
       {"NUL"}},
  });
}

// A mismatched end tag is told with the line of its start tag as "line 0"
// ("Opening and ending tag mismatch: b line 0 and c"): the event interface
// the service reads through does not keep the start tags' lines. The
// message should not name a line that does not exist.
TEST(XmlMessages, MismatchedEndTagNamesNoLineZero) {
  XmlService xml;
  const std::string message = xml.Refusal("<a>\n  <b></c>\n</a>");
  EXPECT_TRUE(Contains(message, "line 2, column 10:")) << message;
  EXPECT_FALSE(Contains(message, "line 0")) << message;
}

std::string Laughs(const std::string& body) {
  std::string doc = "<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    doc += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) doc += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
    doc += "\">\n";
  }
  return doc + "]>\n" + body;
}

// An entity bomb in text is refused at the reference that sets it off,
// placed in the document (not inside the entity's replacement text).
TEST(XmlMessages, EntityBombsInTextAreLocatedAtTheReference) {
  ExpectMessages({
      {"nested, in text", Laughs("<lolz>\n  &lol9;</lolz>"), "line 14, column 9", {"bomb"}},
  });
  // A quadratic one is refused at the reference that goes past the bound,
  // somewhere along line 2.
  std::string refs;
  for (int i = 0; i < 1000; ++i) refs += "&a;";
  XmlService xml;
  const std::string message =
      xml.Refusal("<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'x') + "\">]>\n<r>" + refs + "</r>");
  EXPECT_TRUE(Contains(message, "at line 2, column ")) << message;
  EXPECT_TRUE(Contains(message, "bomb")) << message;
}

TEST(XmlMessages, EntityBombsInValuesAreLocatedAtTheReference) {
  ExpectMessages({
      {"nested, in a value", Laughs("<lolz\n a=\"&lol9;\"/>"), "line 14, column 11", {"bomb"}},
  });
}

}  // namespace
