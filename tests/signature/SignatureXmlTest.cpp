#include "PlatformText.h"
#include "ArrayAllocationHook.h"
#include "SignatureTestSupport.h"
#include "VYTError.h"
#include "VYTObjectModelerDiagnostics.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace sigtest;

namespace {

// Components alive now, not counting the thread's last-error record, which
// the XML service leaves behind after a failure.
int64_t LiveComponents() {
  VYTError::VYTCleanLastError();
  return om_LiveComponentCount();
}

// Each helper checks that the call gave back every component it took.
HRESULT ReadText(VYTIIndexSignature* s, const std::string& text) {
  const int64_t live = LiveComponents();
  VYTUnicodeString input = plm3dtest::StringOf(text);
  const HRESULT hr = s->FromXMLString(input);
  EXPECT_EQ(LiveComponents(), live) << "components leaked reading " << text;
  EXPECT_EQ(plm3dtest::TextOf(input), text) << "the text was changed";
  return hr;
}

HRESULT ReadFile(VYTIIndexSignature* s, const std::string& path) {
  const int64_t live = LiveComponents();
  const HRESULT hr = s->FromXMLFile(VYTUnicodeString(path.c_str()));
  EXPECT_EQ(LiveComponents(), live) << "components leaked reading " << path;
  return hr;
}

HRESULT WriteText(VYTIIndexSignature* s, std::string& text) {
  const int64_t live = LiveComponents();
  VYTUnicodeString out(text.c_str());
  const HRESULT hr = s->ToXMLString(out);
  EXPECT_EQ(LiveComponents(), live) << "components leaked writing";
  text = plm3dtest::TextOf(out);
  return hr;
}

HRESULT WriteFile(VYTIIndexSignature* s, const std::string& path) {
  const int64_t live = LiveComponents();
  const HRESULT hr = s->ToXMLFile(VYTUnicodeString(path.c_str()));
  EXPECT_EQ(LiveComponents(), live) << "components leaked writing " << path;
  return hr;
}

std::string WrittenText(VYTIIndexSignature* s) {
  std::string text;
  EXPECT_EQ(WriteText(s, text), S_OK);
  return text;
}

// The document text after the XML declaration.
std::string Body(const std::string& text) {
  const size_t end = text.find("?>");
  if (text.rfind("<?xml", 0) != 0 || end == std::string::npos) return "no declaration: " + text;
  size_t start = end + 2;
  if (start < text.size() && text[start] == '\n') ++start;
  return text.substr(start);
}

std::string Doc(const std::string& dim, const std::string& list) {
  return "<signature dim=\"" + dim + "\"><values>" + list + "</values></signature>";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

class SignatureXml : public testing::Test {
protected:
  std::string TempPath(const std::string& name) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = testing::TempDir() + "sigxml_" + info->name() + "_" + name;
    std::remove(path.c_str());
    paths.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  std::vector<std::string> paths;
};

TEST_F(SignatureXml, WorkedExample) {
  Signature s = MakeSignature({0.1f, -2.5f});
  const std::string text = WrittenText(s);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  EXPECT_EQ(Body(text), "<signature dim=\"2\"><values>CDCCCC3D 000020C0</values></signature>");
}

// Every bit pattern gets its own token, least significant byte first, and
// reads back unchanged.
TEST_F(SignatureXml, TokensOfBitPatterns) {
  struct Case {
    uint32_t bits;
    const char* token;
  };
  const Case cases[] = {
      {0x3F800000u, "0000803F"},  // 1.0
      {0x40000000u, "00000040"},  // 2.0
      {0x3DCCCCCDu, "CDCCCC3D"},  // 0.1
      {0xC0200000u, "000020C0"},  // -2.5
      {0x00000000u, "00000000"},  // 0.0
      {0x80000000u, "00000080"},  // -0.0
      {0x7F800000u, "0000807F"},  // +inf
      {0xFF800000u, "000080FF"},  // -inf
      {0x7FC00000u, "0000C07F"},  // quiet NaN
      {0x7F800001u, "0100807F"},  // signalling NaN
      {0xFFFFFFFFu, "FFFFFFFF"},  // NaN, all bits set
      {0x00000001u, "01000000"},  // smallest subnormal
      {0x12345678u, "78563412"},
  };
  std::vector<float> values;
  std::string list;
  for (const Case& c : cases) {
    values.push_back(FromBits(c.bits));
    list += (list.empty() ? "" : " ") + std::string(c.token);
  }
  Signature s = MakeSignature(values);
  const std::string text = WrittenText(s);
  EXPECT_EQ(Body(text), Doc(std::to_string(values.size()), list));

  Signature back = NewSignature();
  ASSERT_EQ(ReadText(back, text), S_OK);
  EXPECT_EQ(Capture(back).values, BitsOf(values));
}

TEST_F(SignatureXml, OneValueHasNoSeparator) {
  Signature s = MakeSignature({1.0f});
  EXPECT_EQ(Body(WrittenText(s)), Doc("1", "0000803F"));
}

TEST_F(SignatureXml, FileAndStringFormsReadBackTheSame) {
  const std::vector<float> values = {0.1f, -2.5f, FromBits(0x80000000u), FromBits(0x7FC00001u), 1e30f};
  Signature s = MakeSignature(values);
  const State before = Capture(s);
  const std::string path = TempPath("sig.xml");
  ASSERT_EQ(WriteFile(s, path), S_OK);
  const std::string text = WrittenText(s);
  EXPECT_EQ(Capture(s), before);

  // The file is laid out with indentation, the string is not; the value
  // list itself stands on one line in both.
  const std::string fileText = Slurp(path);
  EXPECT_NE(fileText, text);
  EXPECT_NE(fileText.find("<values>CDCCCC3D 000020C0 00000080 0100C07F"), std::string::npos) << fileText;

  Signature fromFile = NewSignature();
  Signature fromString = NewSignature();
  ASSERT_EQ(ReadFile(fromFile, path), S_OK);
  ASSERT_EQ(ReadText(fromString, text), S_OK);
  EXPECT_EQ(Capture(fromFile).values, BitsOf(values));
  EXPECT_EQ(Capture(fromString), Capture(fromFile));
  ASSERT_EQ(ReadText(fromString, fileText), S_OK);
  EXPECT_EQ(Capture(fromString), Capture(fromFile));
}

TEST_F(SignatureXml, WritingTwiceGivesTheSameText) {
  Signature s = MakeFullSignature();
  const State before = Capture(s);
  EXPECT_EQ(WrittenText(s), WrittenText(s));
  const std::string a = TempPath("a.xml"), b = TempPath("b.xml");
  ASSERT_EQ(WriteFile(s, a), S_OK);
  ASSERT_EQ(WriteFile(s, b), S_OK);
  EXPECT_EQ(Slurp(a), Slurp(b));
  EXPECT_EQ(Capture(s), before);
}

// Only the dimension and the values are stored: preconditioning values,
// norm and axes neither change the document nor come back from it.
TEST_F(SignatureXml, OnlyDimensionAndValuesAreStored) {
  Signature full = MakeFullSignature();
  Signature bare = MakeSignature({1.5f, -2.0f, 3.25f});
  const std::string text = WrittenText(full);
  EXPECT_EQ(text, WrittenText(bare));

  Signature back = NewSignature();
  ASSERT_EQ(ReadText(back, text), S_OK);
  EXPECT_EQ(Capture(back), Capture(bare));  // no preconditioning, norm 0, axes 0
}

TEST_F(SignatureXml, ReadingReplacesOnlyDimensionAndValues) {
  Signature s = MakeSignature({9, 9, 9, 9, 9}, {0.5f, 7.0f});
  ASSERT_EQ(s->SetNorm(4.0f), S_OK);
  ASSERT_EQ(s->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
  State expected = Capture(s);
  ASSERT_EQ(ReadText(s, Doc("3", "0000803F 00000040 000020C0")), S_OK);
  expected.dimension = 3;
  expected.values = BitsOf({1.0f, 2.0f, -2.5f});
  EXPECT_EQ(Capture(s), expected);
}

TEST_F(SignatureXml, WritersRefuseASignatureWithoutValues) {
  Signature empty = NewSignature();
  Signature zero = NewSignature();
  ASSERT_EQ(zero->SetDimension(0), S_OK);
  for (VYTIIndexSignature* s : {static_cast<VYTIIndexSignature*>(empty), static_cast<VYTIIndexSignature*>(zero)}) {
    std::string text = "kept";
    EXPECT_EQ(WriteText(s, text), E_FAIL);
    EXPECT_EQ(text, "kept");
    const std::string path = TempPath("none.xml");
    EXPECT_EQ(WriteFile(s, path), E_FAIL);
    EXPECT_FALSE(Exists(path));
  }
}

TEST_F(SignatureXml, FileThatCannotBeWrittenGivesTheServiceFailure) {
  Signature s = MakeSignature({1.0f});
  const std::string path = testing::TempDir() + "no_such_directory_for_signatures/sig.xml";
  const HRESULT hr = WriteFile(s, path);
  EXPECT_TRUE(FAILED(hr)) << hr;
  EXPECT_FALSE(Exists(path));
}

// How value lists read: one case per rule of splitting and decoding.
TEST_F(SignatureXml, ValueLists) {
  const float zero = 0.0f;
  struct Case {
    const char* dim;
    const char* list;
    bool reads;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"2", "0000803F 00000040", true, {1.0f, 2.0f}},
      {"2", "0000803f 00000040", true, {1.0f, 2.0f}},
      {"2", "cdcccc3d 000020c0", true, {0.1f, -2.5f}},
      {"2", "CdCcCc3D 000020c0", true, {0.1f, -2.5f}},
      {"2", "0000803F", false, {}},
      {"2", "0000803F 00000040 00000040", false, {}},
      {"3", "0000803F  00000040", true, {1.0f, zero, 2.0f}},  // two spaces: an empty token
      {"2", "0000803F  00000040", false, {}},
      {"2", "0000803F 00000040 ", true, {1.0f, 2.0f}},  // trailing space dropped
      {"3", "0000803F 00000040  ", true, {1.0f, 2.0f, zero}},  // only the last empty piece is dropped
      {"2", " 0000803F", true, {zero, 1.0f}},  // leading space: an empty first token
      {"1", " 0000803F", false, {}},
      {"1", " ", true, {zero}},
      {"1", "0000803", true, {zero}},     // 7 digits
      {"1", "0000803F00", true, {zero}},  // 10 digits
      {"1", "0000803G", true, {zero}},
      {"1", "0x00803F", true, {zero}},
      {"1", "+000803F", true, {zero}},
      {"1", "0000803F\t", true, {zero}},  // a tab belongs to its token
      {"2", "0000803F\t00000040", false, {}},
      {"1", "0000803F\n00000040", true, {zero}},
      {"3", "0000803G 00000040 zz", true, {zero, 2.0f, zero}},  // bad tokens do not stop the read
      {"1", "", false, {}},
      {"0", "", false, {}},
      {"0", "0000803F", false, {}},
  };
  for (const Case& c : cases) {
    const std::string text = Doc(c.dim, c.list);
    SCOPED_TRACE(text);
    Signature s = MakeFullSignature();
    State expected = Capture(s);
    const HRESULT hr = ReadText(s, text);
    if (c.reads) {
      EXPECT_EQ(hr, S_OK);
      expected.dimension = static_cast<unsigned>(c.values.size());
      expected.values = BitsOf(c.values);
    } else {
      EXPECT_EQ(hr, E_FAIL);
    }
    EXPECT_EQ(Capture(s), expected);
  }
}

// Every byte that can stand alone in a token, at every one of its eight
// places: the token reads as its bit pattern only when all eight are
// hexadecimal digits, and as 0.0 otherwise. (Space separates tokens; '<' and
// '&' cannot stand in the text as they are; a carriage return reads as a line
// feed; other control characters and bytes from 0x80 on are no XML text on
// their own.)
TEST_F(SignatureXml, EveryByteAtEveryPlaceOfAToken) {
  const auto digitValue = [](int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const std::string base = "9AbC0dEf";  // mixed cases
  std::string list = base;
  std::vector<uint32_t> expected = {0xEF0DBC9Au};
  for (int place = 0; place < 8; ++place) {
    for (int byte = 1; byte < 256; ++byte) {
      if (byte == ' ' || byte == '<' || byte == '&' || byte == '\r' || byte >= 0x80) continue;
      if (byte < 0x20 && byte != '\t' && byte != '\n') continue;
      std::string token = base;
      token[place] = static_cast<char>(byte);
      uint32_t bits = 0;
      bool hex = true;
      for (int k = 0; k < 8; ++k) {
        const int d = digitValue(static_cast<unsigned char>(token[k]));
        if (d < 0) hex = false;
        bits |= static_cast<uint32_t>(d & 0xF) << (k % 2 ? 4 * (k - 1) : 4 * (k + 1));
      }
      expected.push_back(hex ? bits : 0u);
      list += " " + token;
    }
  }
  Signature s = NewSignature();
  ASSERT_EQ(ReadText(s, Doc(std::to_string(expected.size()), list)), S_OK);
  EXPECT_EQ(Capture(s).values, expected);
}

// Documents that are not signature documents, or whose dimension is wrong,
// are refused and leave the signature as it was.
TEST_F(SignatureXml, RefusedDocuments) {
  const char* cases[] = {
      "",
      "not xml at all",
      "<signature dim=\"1\"><values>0000803F</values>",  // not well-formed
      "<simspecs dim=\"1\"><values>0000803F</values></simspecs>",
      "<Signature dim=\"1\"><values>0000803F</values></Signature>",
      "<signature><values>0000803F</values></signature>",
      "<signature Dim=\"1\"><values>0000803F</values></signature>",
      "<signature dim=\"\"><values>0000803F</values></signature>",
      "<signature dim=\"one\"><values>0000803F</values></signature>",
      "<signature dim=\"-1\"><values>0000803F</values></signature>",
      "<signature dim=\"1x\"><values>0000803F</values></signature>",
      "<signature dim=\"0x1\"><values>0000803F</values></signature>",
      "<signature dim=\"4294967296\"><values>0000803F</values></signature>",
      "<signature dim=\"1\"></signature>",
      "<signature dim=\"1\"><values/></signature>",
      "<signature dim=\"1\"><values><!-- 0000803F --></values></signature>",
      "<signature dim=\"1\"><Values>0000803F</Values></signature>",
      "<signature dim=\"1\"><x><values>0000803F</values></x></signature>",  // not a child of the root
      "<signature dim=\"1\">0000803F</signature>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Signature s = MakeFullSignature();
    const State before = Capture(s);
    EXPECT_EQ(ReadText(s, text), E_FAIL);
    EXPECT_EQ(Capture(s), before);
  }
}

// Whatever stands beside the value list is passed over.
TEST_F(SignatureXml, LayoutAroundTheValueListIsIgnored) {
  const char* cases[] = {
      "<signature dim=\"2\"><values>0000803F 00000040</values></signature>",
      "<?xml version=\"1.0\"?>\n<!-- a signature -->\n"
      "<signature version=\"7\" dim=\"2\" kind=\"x\">\n  <!-- c -->\n  <other a=\"b\">text</other>\n"
      "  <values>0000803F 00000040</values>\n  <after/>\n</signature>\n",
      "<signature dim=\"2\"><values/><values><!--c--><x/>0000803F 00000040</values></signature>",
      "<signature dim=\"2\"><values>0000803F 00000040</values><values>00000000</values></signature>",
      "<signature dim=\"2\"><values><![CDATA[0000803F 00000040]]></values></signature>",
      "<signature dim=\"2\"><values>0000803F&#32;00000040</values></signature>",
      "<signature dim=\" 2 \"><values>0000803F 00000040</values></signature>",
      "<signature dim=\"002\"><values>0000803F 00000040</values></signature>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Signature s = MakeSignature({5.0f});
    ASSERT_EQ(ReadText(s, text), S_OK);
    EXPECT_EQ(Capture(s).values, BitsOf({1.0f, 2.0f}));
  }
}

// A text is characters: whatever encoding its declaration names, it reads
// as the UTF-8 it is held in, and a byte order mark before it is skipped.
// Before, a declaration of UTF-16 or US-ASCII was refused.
TEST_F(SignatureXml, TextReadsWhateverEncodingItsDeclarationNames) {
  const std::string body = "<!-- caf\xC3\xA9 -->" + Doc("2", "0000803F 00000040");
  for (const char* encoding : {"UTF-16", "UTF-16BE", "US-ASCII", "ISO-8859-1", "windows-1252", "UTF-8"}) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(std::string(encoding) + (*mark ? " after a byte order mark" : ""));
      Signature s = MakeSignature({5.0f});
      ASSERT_EQ(ReadText(s, std::string(mark) + "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + body), S_OK);
      EXPECT_EQ(Capture(s).values, BitsOf({1.0f, 2.0f}));
    }
  }
  // Bytes that are not UTF-8 are no text of characters.
  Signature s = MakeFullSignature();
  const State before = Capture(s);
  EXPECT_EQ(
      ReadText(s, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- caf\xE9 -->" + Doc("2", "0000803F 00000040")),
      E_FAIL);
  EXPECT_EQ(Capture(s), before);
}

// A file is bytes, decoded by its byte order mark and declaration: when the
// two contradict each other it is refused (before, a UTF-16LE mark under
// encoding="UTF-8" was read); when they agree, it reads.
TEST_F(SignatureXml, FileWhoseByteOrderMarkContradictsItsDeclarationIsRefused) {
  const std::string body = Doc("2", "0000803F 00000040");
  auto utf16le = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::string contradicting = TempPath("contradicting.xml");
  const std::string agreeing = TempPath("agreeing.xml");
  std::ofstream(contradicting, std::ios::binary) << utf16le("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body);
  std::ofstream(agreeing, std::ios::binary) << utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
  Signature s = MakeFullSignature();
  const State before = Capture(s);
  EXPECT_EQ(ReadFile(s, contradicting), E_FAIL);
  EXPECT_EQ(Capture(s), before);
  ASSERT_EQ(ReadFile(s, agreeing), S_OK);
  EXPECT_EQ(Capture(s).values, BitsOf({1.0f, 2.0f}));
}

TEST_F(SignatureXml, FilesThatCannotBeReadAreRefused) {
  const std::string missing = TempPath("missing.xml");
  const std::string broken = TempPath("broken.xml");
  const std::string wrongRoot = TempPath("wrong_root.xml");
  std::ofstream(broken) << "<signature dim=\"1\"><values>0000803F</values>";
  std::ofstream(wrongRoot) << "<simspecs><spec a=\"1\"/></simspecs>";
  for (const std::string& path : {missing, broken, wrongRoot}) {
    SCOPED_TRACE(path);
    Signature s = MakeFullSignature();
    const State before = Capture(s);
    EXPECT_EQ(ReadFile(s, path), E_FAIL);
    EXPECT_EQ(Capture(s), before);
  }
}

// A dimension far beyond what the value list can hold is refused before any
// array is allocated.
TEST_F(SignatureXml, HugeDimensionIsRefusedWithoutAllocating) {
  Signature s = MakeFullSignature();
  const State before = Capture(s);
  const std::string text = Doc("4294967295", "0000803F 00000040");
  const int64_t allocations = ArrayAllocationHook::Count();
  EXPECT_EQ(ReadText(s, text), E_FAIL);
  if (ArrayAllocationHook::kSeesLibraryAllocations) { EXPECT_EQ(ArrayAllocationHook::Count(), allocations); }
  EXPECT_EQ(Capture(s), before);
}

// When the new value array cannot be had, the exception reaches the caller,
// the signature keeps what it held and every component is given back.
TEST_F(SignatureXml, AllocationFailureLeavesTheSignatureAlone) {
  if (!ArrayAllocationHook::kSeesLibraryAllocations)
    GTEST_SKIP() << "a replacement operator new[] in the executable does not reach a DLL's allocations";
  const std::string text = Doc("3", "0000803F 00000040 000020C0");
  Signature probe = NewSignature();
  const int64_t start = ArrayAllocationHook::Count();
  ASSERT_EQ(ReadText(probe, text), S_OK);
  const int64_t arrays = ArrayAllocationHook::Count() - start;
  ASSERT_GE(arrays, 1);

  Signature s = MakeFullSignature();
  const State before = Capture(s);
  const int64_t live = LiveComponents();
  VYTUnicodeString input(text.c_str());
  // The value array is the read's last array allocation.
  ArrayAllocationHook::FailAfter(static_cast<int>(arrays - 1));
  EXPECT_THROW(s->FromXMLString(input), std::bad_alloc);
  ArrayAllocationHook::Disarm();
  EXPECT_EQ(LiveComponents(), live);
  EXPECT_EQ(Capture(s), before);
}

}  // namespace
