// Encodings: a file's byte order mark and declaration tell how its bytes are
// read, and must not contradict each other; a text in memory is characters,
// read as the UTF-8 it is held in whatever its declaration names. The tree
// holds UTF-8 and the writer writes UTF-8 that reads back the same; bytes
// not valid in the encoding and unknown encodings are refused.

#include "XmlTestSupport.h"

using namespace xmltest;

namespace {

// The message of a file that must be refused.
std::string FileRefusal(XmlService& xml, const TempDir& dir, const std::string& bytes) {
  VYTIDOMDocument_var doc;
  const std::string path = dir.Write("refused.xml", bytes);
  const HRESULT hr = xml.ParseFile(path, doc);
  EXPECT_TRUE(FAILED(hr)) << "accepted: " << testing::PrintToString(bytes.substr(0, 200));
  EXPECT_FALSE(doc);
  const std::string message = FAILED(hr) ? LastErrorMessage(hr) : std::string();
  EXPECT_TRUE(Contains(message, "\"" + path + "\"")) << message;
  return message;
}

// `utf8` (ASCII markup, any characters in text) as UTF-16 code units of the
// given byte order, with a byte order mark when asked.
std::string Utf16(const std::string& utf8, bool bigEndian, bool bom) {
  std::u32string chars;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    chars.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  std::string out;
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  };
  if (bom) unit(0xFEFF);
  for (const char32_t c : chars) {
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// A document with text and an attribute beyond ASCII, a comment, a CDATA
// section and an astral character: é, €, 日本, U+10348.
const char kBody[] =
    "<r a=\"caf\xC3\xA9 \xE2\x82\xAC\">\n  <t>\xE6\x97\xA5\xE6\x9C\xAC \xF0\x90\x8D\x88</t>\n"
    "  <!-- \xC3\xA9 --><![CDATA[\xC3\xA9<]]>\n</r>";

// The tree every encoding of kBody must give.
std::string ExpectedDump() {
  XmlService xml;
  return Dump(VYTIDOMNode_var(xml.Doc(kBody)));
}

TEST(XmlEncoding, Utf16BothByteOrdersFromFiles) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"LE with a BOM", Utf16(kBody, false, true)},
      {"BE with a BOM", Utf16(kBody, true, true)},
      {"LE with a BOM and a declaration", Utf16(decl + kBody, false, true)},
      {"BE with a BOM and a declaration", Utf16(decl + kBody, true, true)},
      {"LE without a BOM, with a declaration", Utf16(decl + kBody, false, false)},
      {"BE without a BOM, with a declaration", Utf16(decl + kBody, true, false)},
      {"LE without a BOM, declared UTF-16LE",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>" + std::string(kBody), false, false)},
      {"BE without a BOM, declared UTF-16BE",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>" + std::string(kBody), true, false)},
  };
  const std::string expected = ExpectedDump();
  XmlService xml;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var fromFile;
    const HRESULT hr = xml.ParseFile(dir.Write("utf16.xml", c.bytes), fromFile);
    ASSERT_EQ(S_OK, hr) << LastErrorMessage(hr);
    EXPECT_EQ(expected, Dump(VYTIDOMNode_var(fromFile)));
    // Written back as UTF-8, it reads back the same.
    const std::string written = xml.Write(fromFile);
    EXPECT_EQ(0u, written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0));
    EXPECT_EQ(expected, Dump(VYTIDOMNode_var(xml.Doc(written))));
  }
}

TEST(XmlEncoding, Utf16WithoutBomOrDeclarationIsRefused) {
  // Without either, a file is UTF-8; the zero bytes of UTF-16 are then not
  // characters. A text is UTF-8 always.
  XmlService xml;
  TempDir dir;
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "BE" : "LE");
    const std::string bytes = Utf16("<r>x</r>", bigEndian, false);
    EXPECT_TRUE(Contains(xml.Refusal(bytes), "line 1")) << xml.Refusal(bytes);
    EXPECT_TRUE(Contains(FileRefusal(xml, dir, bytes), "line 1"));
  }
}

// A text is characters, as a host's Unicode string holds them: the encoding
// its declaration names is not applied to them (nor refused), and a byte
// order mark before it is skipped. Before, "caf\xC3\xA9" under a
// declaration of ISO-8859-1 or windows-1252 read as "caf\xC3\x83\xC2\xA9",
// and a declaration of UTF-16 or US-ASCII was refused.
TEST(XmlEncoding, TextIsReadAsItsCharactersWhateverItsDeclarationNames) {
  const char* const declarations[] = {
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
      "<?xml version='1.0' encoding='windows-1252'?>",
      "<?xml version='1.0' encoding='US-ASCII'?>",
      "<?xml version='1.0' encoding='UTF-16'?>",
      "<?xml version='1.0' encoding='UTF-16LE'?>",
      "<?xml version='1.0' encoding='UTF-8'?>",
      "<?xml version='1.0' encoding='X-NO-SUCH-ENCODING'?>",
      "<?xml version='1.0'?>",
      "",
  };
  XmlService xml;
  for (const char* declaration : declarations) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      const std::string text = std::string(mark) + declaration +
                               "<simspecs><spec Name=\"caf\xC3\xA9\"/>\xE2\x82\xAC \xF0\x90\x8D\x88</simspecs>";
      SCOPED_TRACE(Printable(text));
      VYTIDOMDocument_var doc = xml.Doc(text);
      ASSERT_TRUE(doc);
      VYTIDOMElement_var root = Root(doc);
      const std::vector<VYTIDOMElement_var> specs = ChildElements(VYTIDOMNode_var(root));
      ASSERT_EQ(1u, specs.size());
      VYTUnicodeString name;
      EXPECT_EQ(S_OK, specs[0]->GetAttribute("Name", name));
      EXPECT_EQ(Printable("caf\xC3\xA9"), Printable(S(name)));
      EXPECT_EQ(Printable("\xE2\x82\xAC \xF0\x90\x8D\x88"), Printable(Value(Children(VYTIDOMNode_var(root)).back())));
    }
  }
}

// One byte order mark before a document is no part of it; a second is a
// character where the document may have none, in a text as in a file.
TEST(XmlEncoding, OneByteOrderMarkIsSkippedAndASecondIsRefused) {
  XmlService xml;
  TempDir dir;
  for (const std::string& body : {std::string("<r/>"), std::string("<?xml version='1.0'?><r/>"),
                                  std::string("<?pi?><r/>")}) {
    SCOPED_TRACE(body);
    const std::string once = "\xEF\xBB\xBF" + body;
    const std::string twice = "\xEF\xBB\xBF" + once;
    VYTIDOMDocument_var doc;
    EXPECT_EQ(S_OK, xml.ParseText(once, doc));
    EXPECT_EQ(S_OK, xml.ParseFile(dir.Write("once.xml", once), doc));
    EXPECT_TRUE(Contains(xml.Refusal(twice), "line 1, column 1: a second byte order mark")) << xml.Refusal(twice);
    FileRefusal(xml, dir, twice);
  }
}

// Bytes that are not UTF-8 are no characters: a text holding them is
// refused where they stand, naming them, whatever its declaration names.
TEST(XmlEncoding, TextHoldingBytesThatAreNotUtf8IsRefusedWhereTheyStand) {
  const struct {
    const char* what;
    std::string text;
    const char* where;
    const char* bytes;
  } cases[] = {
      {"Latin-1 under a Latin-1 declaration", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a='caf\xE9'/>",
       "line 2, column 10", "0xE9"},
      {"windows-1252 under its declaration", "<?xml version='1.0' encoding='windows-1252'?><r>\n\x93q\x94</r>",
       "line 2, column 1", "0x93"},
      {"after non-ASCII characters", "<r>\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88\xC3</r>", "line 1, column 7",
       "0xC3"},
      {"a sequence cut short at the end", "<r/>\n\xE2\x82", "line 2, column 1", "0xE2 0x82"},
      {"after the root, in a comment", "<r/><!-- \xFF -->", "line 1, column 10", "0xFF"},
      {"a surrogate", "<r>\xED\xB0\x80</r>", "line 1, column 4", "0xED"},
      {"after a byte order mark", "\xEF\xBB\xBF<r>\x80</r>", "line 1, column 4", "0x80"},
      {"a UTF-16 byte order mark", "\xFF\xFE<r/>", "line 1, column 1", "0xFF"},
      {"after long runs of ASCII", "<r>" + std::string(200, 'x') + "\n" + std::string(130, 'y') + "\xE9</r>",
       "line 2, column 131", "0xE9"},
      {"after long runs of other characters",
       "<r>" + std::string(100, 'x') + [] {
         std::string e;
         for (int i = 0; i < 40; ++i) e += "\xC3\xA9";
         return e;
       }() + std::string(100, 'x') + "\xC3\x28</r>",
       "line 1, column 244", "0xC3"},
  };
  XmlService xml;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, std::string("at ") + c.where + ":")) << message;
    EXPECT_TRUE(Contains(message, c.bytes)) << message;
    EXPECT_TRUE(Contains(message, "UTF-8")) << message;
  }
}

// A file whose byte order mark contradicts its declaration is refused, both
// named. Before, a UTF-8 mark under encoding="ISO-8859-1" read "caf\xC3\xA9"
// as "caf\xC3\x83\xC2\xA9", and a UTF-16LE mark under encoding="UTF-8"
// was read.
TEST(XmlEncoding, FileWhoseByteOrderMarkContradictsItsDeclarationIsRefused) {
  const struct {
    const char* what;
    std::string bytes;
    const char* where;
    const char* mark;
    const char* declared;
  } cases[] = {
      {"UTF-8 mark, ISO-8859-1 declared",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xC3\xA9\"/>", "line 1, column 31",
       "UTF-8", "ISO-8859-1"},
      {"UTF-8 mark, windows-1252 declared", "\xEF\xBB\xBF<?xml version='1.0'\tencoding = 'windows-1252' ?><r/>",
       "line 1, column 33", "UTF-8", "windows-1252"},
      {"UTF-8 mark, US-ASCII declared", "\xEF\xBB\xBF<?xml version='1.0' encoding='US-ASCII'?><r/>",
       "line 1, column 31", "UTF-8", "US-ASCII"},
      {"UTF-8 mark, UTF-16 declared", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-16'?><r/>", "line 1, column 31",
       "UTF-8", "UTF-16"},
      {"UTF-16LE mark, UTF-8 declared", Utf16("<?xml version='1.0' encoding='UTF-8'?><r/>", false, true),
       "line 1, column 31", "UTF-16LE", "UTF-8"},
      {"UTF-16BE mark, utf-8 declared", Utf16("<?xml version='1.0' encoding='utf-8'?><r/>", true, true),
       "line 1, column 31", "UTF-16BE", "utf-8"},
      {"UTF-16LE mark, UTF-16BE declared", Utf16("<?xml version='1.0' encoding='UTF-16BE'?><r/>", false, true),
       "line 1, column 31", "UTF-16LE", "UTF-16BE"},
      {"UTF-16BE mark, ISO-8859-1 declared", Utf16("<?xml version='1.0' encoding='ISO-8859-1'?><r/>", true, true),
       "line 1, column 31", "UTF-16BE", "ISO-8859-1"},
  };
  XmlService xml;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = FileRefusal(xml, dir, c.bytes);
    EXPECT_TRUE(Contains(message, std::string("at ") + c.where + ":")) << message;
    EXPECT_TRUE(Contains(message, std::string("(") + c.mark + ")")) << message;
    EXPECT_TRUE(Contains(message, std::string("\"") + c.declared + "\"")) << message;
  }
}

// A mark and a declaration that agree (names compared without case) read.
TEST(XmlEncoding, FileWhoseByteOrderMarkAgreesWithItsDeclarationIsRead) {
  const std::string body = "<r a=\"caf\xC3\xA9\">\xE2\x82\xAC</r>";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 mark, UTF-8 declared", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>" + body},
      {"UTF-8 mark, utf-8 declared", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>" + body},
      {"UTF-8 mark, no encoding declared", "\xEF\xBB\xBF<?xml version='1.0' standalone='yes'?>" + body},
      {"UTF-8 mark, a processing instruction first", "\xEF\xBB\xBF<?xml-stylesheet href='encoding=\"x\"'?>" + body},
      {"UTF-16LE mark, UTF-16 declared", Utf16("<?xml version='1.0' encoding='UTF-16'?>" + body, false, true)},
      {"UTF-16LE mark, utf-16le declared", Utf16("<?xml version='1.0' encoding='utf-16le'?>" + body, false, true)},
      {"UTF-16BE mark, UTF-16BE declared", Utf16("<?xml version='1.0' encoding='UTF-16BE'?>" + body, true, true)},
      {"UTF-16BE mark, no declaration", Utf16(body, true, true)},
  };
  XmlService xml;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseFile(dir.Write("agrees.xml", c.bytes), doc);
    ASSERT_EQ(S_OK, hr) << LastErrorMessage(hr);
    VYTUnicodeString a;
    EXPECT_EQ(S_OK, Root(doc)->GetAttribute("a", a));
    EXPECT_EQ(Printable("caf\xC3\xA9"), Printable(S(a)));
    EXPECT_EQ(Printable("\xE2\x82\xAC"), Printable(Value(Children(VYTIDOMNode_var(Root(doc))).back())));
  }
}

TEST(XmlEncoding, SingleByteEncodingsOfFilesAreReadIntoUtf8) {
  const struct {
    const char* what;
    std::string bytes;
    const char* text;        // the root's text, UTF-8
    const char* attribute;  // its attribute a, UTF-8
  } cases[] = {
      {"ISO-8859-1 caf\xC3\xA9", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xE9\">caf\xE9</r>",
       "caf\xC3\xA9", "caf\xC3\xA9"},
      {"ISO-8859-1, lower case name", "<?xml version='1.0' encoding='iso-8859-1'?><r a='\xFF'>\xA0\xE9</r>",
       "\xC2\xA0\xC3\xA9", "\xC3\xBF"},
      {"latin1 alias", "<?xml version='1.0' encoding='latin1'?><r a='\xC9'>\xE9</r>", "\xC3\xA9", "\xC3\x89"},
      {"windows-1252 euro and quotes", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\x80\">\x93x\x94</r>",
       "\xE2\x80\x9Cx\xE2\x80\x9D", "\xE2\x82\xAC"},
      {"windows-1252 shares Latin-1's upper half", "<?xml version='1.0' encoding='windows-1252'?><r a='\xE9'>\xFC</r>",
       "\xC3\xBC", "\xC3\xA9"},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r a=\"plain\">text ~</r>", "text ~", "plain"},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xC3\xA9\">\xE2\x82\xAC</r>",
       "\xE2\x82\xAC", "\xC3\xA9"},
      {"UTF-8 with a BOM and no declaration", "\xEF\xBB\xBF<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>", "\xE2\x82\xAC",
       "\xC3\xA9"},
  };
  XmlService xml;
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseFile(dir.Write("single.xml", c.bytes), doc);
    ASSERT_EQ(S_OK, hr) << LastErrorMessage(hr);
    VYTIDOMElement_var root = Root(doc);
    VYTUnicodeString a;
    EXPECT_EQ(S_OK, root->GetAttribute("a", a));
    EXPECT_EQ(Printable(c.attribute), Printable(S(a)));
    EXPECT_EQ(Printable(c.text), Printable(Value(Children(VYTIDOMNode_var(root)).at(0))));
  }
}

// Reading an ISO-8859-1 file and writing it back over itself gives a UTF-8
// file that reads back the same: a read-modify-write cycle corrupts nothing.
TEST(XmlEncoding, Latin1FileWrittenBackIsUtf8ThatReadsTheSame) {
  XmlService xml;
  TempDir dir;
  const std::string path =
      dir.Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"caf\xE9\">caf\xE9</r>\n");
  VYTIDOMDocument_var doc;
  ASSERT_EQ(S_OK, xml.ParseFile(path, doc)) << LastErrorMessage(E_FAIL);
  const std::string before = Dump(VYTIDOMNode_var(doc));
  ASSERT_EQ(S_OK, Root(doc)->SetAttribute("b", "\xC3\xA9t\xC3\xA9"));
  ASSERT_EQ(S_OK, xml.WriteFile(doc, path)) << LastErrorMessage(E_FAIL);

  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"caf\xC3\xA9\" b=\"\xC3\xA9t\xC3\xA9\">caf\xC3\xA9</r>",
      ReadFile(path));
  VYTIDOMDocument_var again;
  ASSERT_EQ(S_OK, xml.ParseFile(path, again)) << LastErrorMessage(E_FAIL);
  EXPECT_EQ(Dump(VYTIDOMNode_var(doc)), Dump(VYTIDOMNode_var(again)));
  EXPECT_NE(before, Dump(VYTIDOMNode_var(again)));  // the change made it
}

// Bytes that are not valid in the encoding the text is read in, within the
// root element.
const struct BadBytes {
  const char* what;
  std::string bytes;
} kBadBytes[] = {
    {"UTF-8: a lone continuation byte", "<r>a\x80</r>"},
    {"UTF-8: a truncated sequence", "<r>a\xC3</r>"},
    {"UTF-8: a lead byte without its continuation", "<r>\xC3\x28</r>"},
    {"UTF-8: an overlong form", "<r>\xC0\xAF</r>"},
    {"UTF-8: an encoded surrogate", "<r>\xED\xA0\x80</r>"},
    {"UTF-8: past U+10FFFF", "<r>\xF4\x90\x80\x80</r>"},
    {"UTF-8: byte FF", "<r a='\xFF'/>"},
    {"UTF-8 declared: Latin-1 bytes", "<?xml version='1.0' encoding='UTF-8'?><r>caf\xE9</r>"},
    {"UTF-8 after a BOM: Latin-1 bytes", "\xEF\xBB\xBF<r>caf\xE9</r>"},
    {"windows-1252: undefined byte 81", "<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>"},
    {"windows-1252: undefined byte 9D in a value", "<?xml version='1.0' encoding='windows-1252'?><r a='\x9D'/>"},
    {"US-ASCII: a byte past 7F in text", "<?xml version='1.0' encoding='US-ASCII'?><r>caf\xE9</r>"},
    {"US-ASCII: a byte past 7F in a value", "<?xml version='1.0' encoding='US-ASCII'?><r a='\xE9'/>"},
    {"UTF-16LE: a lone high surrogate", Raw("\xFF\xFE<\0r\0>\0\x00\xD8" "A\0<\0/\0r\0>\0")},
    {"UTF-16BE: a lone low surrogate", Raw("\xFE\xFF\0<\0r\0>\xDC\x00\0<\0/\0r\0>")},
};

TEST(XmlEncoding, BytesNotValidInTheEncodingAreRefused) {
  XmlService xml;
  TempDir dir;
  for (const BadBytes& c : kBadBytes) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.bytes);
    EXPECT_TRUE(Contains(message, "line 1, column")) << message;
    VYTIDOMDocument_var doc;
    const std::string path = dir.Write("bad-bytes.xml", c.bytes);
    const HRESULT hr = xml.ParseFile(path, doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(Contains(LastErrorMessage(hr), "\"" + path + "\"")) << LastErrorMessage(hr);
  }
}

// The refusal of bytes the encoding does not allow says that the encoding
// is the trouble. For US-ASCII it does not: the parser's ASCII decoder takes
// a byte past 7F for the end of the input, so the message is "Premature end
// of data in tag r" or "AttValue: ' expected", which sends the reader
// looking for a missing end tag.
TEST(XmlEncoding, UsAsciiRefusalSaysTheEncodingIsTheTrouble) {
  XmlService xml;
  TempDir dir;
  for (const char* text : {"<?xml version='1.0' encoding='US-ASCII'?>\n<r>caf\xE9</r>",
                           "<?xml version='1.0' encoding='US-ASCII'?>\n<r a='\xE9'/>"}) {
    SCOPED_TRACE(text);
    const std::string message = FileRefusal(xml, dir, text);
    EXPECT_TRUE(Contains(message, "encoding") || Contains(message, "0xE9")) << message;
    EXPECT_TRUE(Contains(message, "line 2, column")) << message;
  }
}

TEST(XmlEncoding, EncodingRefusalsSayWhatAndWhere) {
  XmlService xml;
  const struct {
    const char* what;
    std::string bytes;
    const char* where;
    const char* mentions;
  } cases[] = {
      {"UTF-8", "<r>\n ok \xC3\x28</r>", "line 2, column 5", "UTF-8"},
      {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?>\n<r>\x81</r>", "line 2", "0x81"},
      {"UTF-16LE", Raw("\xFF\xFE<\0r\0>\0\x00\xD8" "A\0<\0/\0r\0>\0"), "line 1", "0xD8"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = FileRefusal(xml, dir, c.bytes);
    EXPECT_TRUE(Contains(message, c.where)) << message;
    EXPECT_TRUE(Contains(message, c.mentions)) << message;
  }
}

// Bytes not valid in the encoding after the root element (in a comment or
// white space that follows it) must fail the parse as they do inside it.
// They do not: the decoder stops at them, the parser sees the end of the
// text and accepts the document, dropping everything from the bad byte on,
// even text that is not well-formed ("\xE9 garbage <<<"). Seen for US-ASCII,
// windows-1252 and UTF-16; UTF-8 is refused.
TEST(XmlEncoding, BytesNotValidInTheEncodingAfterTheRootAreRefused) {
  XmlService xml;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"US-ASCII, a byte past 7F", "<?xml version='1.0' encoding='US-ASCII'?><r/>\xE9"},
      {"US-ASCII, then text that is not well-formed", "<?xml version='1.0' encoding='US-ASCII'?><r/>\n\xE9 garbage <<<"},
      {"windows-1252, undefined byte 81", "<?xml version='1.0' encoding='windows-1252'?><r/>\x81"},
      {"UTF-16LE, a lone surrogate", Raw("\xFF\xFE<\0r\0/\0>\0\x00\xD8")},
      {"UTF-16LE, an odd byte at the end", Raw("\xFF\xFE<\0r\0/\0>\0A")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileRefusal(xml, dir, c.bytes);
    xml.Refusal(c.bytes);  // as text: bytes that are not UTF-8, or NUL
  }
}

// A conversion failure is told once, with the encoding it happened in. The
// message now repeats the converter's words with nothing between them and
// ends with the parser's consequence, which misleads:
//   input conversion failed due to input error, bytes 0x81 0x3C 0x2F 0x72input
//   conversion failed due to input error, bytes 0x81 0x3C 0x2F 0x72encoder
//   error (Premature end of data in tag r line 1)
TEST(XmlEncoding, ConversionFailureIsToldOnceWithItsEncoding) {
  XmlService xml;
  TempDir dir;
  const std::string message = FileRefusal(xml, dir, "<?xml version='1.0' encoding='windows-1252'?>\n<r>\x81</r>");
  EXPECT_TRUE(Contains(message, "windows-1252")) << message;
  const size_t first = message.find("conversion failed");
  EXPECT_EQ(std::string::npos, message.find("conversion failed", first + 1)) << message;
  EXPECT_FALSE(Contains(message, "Premature end")) << message;
}

TEST(XmlEncoding, UnknownOrContradictoryEncodingsAreRefused) {
  XmlService xml;
  const struct {
    const char* what;
    std::string bytes;
    const char* mentions;
  } cases[] = {
      {"unknown name", "<?xml version=\"1.0\" encoding=\"X-NO-SUCH-ENCODING\"?><r/>", "X-NO-SUCH-ENCODING"},
      {"made-up name", "<?xml version='1.0' encoding='UTF-9'?><r/>", "UTF-9"},
      {"not an encoding name", "<?xml version='1.0' encoding='1252'?><r/>", "encoding"},
      {"empty name", "<?xml version='1.0' encoding=''?><r/>", "encoding"},
      {"UTF-16 declared over UTF-8 bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", "UTF-16"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = FileRefusal(xml, dir, c.bytes);
    EXPECT_TRUE(Contains(message, c.mentions)) << message;
    EXPECT_TRUE(Contains(message, "line 1, column")) << message;
  }
}

}  // namespace
