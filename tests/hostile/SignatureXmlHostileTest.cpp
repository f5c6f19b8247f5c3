// Hostile signature documents, read from text and from a file: entities
// that name local files, expansion bombs, deep nesting, invalid UTF-8, NUL
// bytes, absurd dimensions. Each is refused with E_FAIL and leaves the
// signature exactly as it was, or reads as the token rules say.

#include "PlatformText.h"
#include "AllocationWatch.h"
#include "HostileSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace hostile {
namespace {

const std::string kOneValue = "<signature dim=\"1\"><values>0000803F</values></signature>";
constexpr uint32_t kOne = 0x3F800000u;

class SignatureXmlHostile : public ::testing::Test {
protected:
  // Reads `text` from memory and from a file into a filled signature each;
  // expects `code` from both and, on a refusal, the signature unchanged.
  // Returns the values read from memory.
  std::vector<uint32_t> ReadBoth(const std::string& text, HRESULT code) {
    std::vector<uint32_t> values;
    const std::string path = _Dir.Write("signature.xml", text);
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
      SCOPED_TRACE(fromFile ? "FromXMLFile" : "FromXMLString");
      Signature sig = FullSignature();
      const SigState before = Capture(sig.get());
      VYTUnicodeString input = plm3dtest::StringOf(text);
      const HRESULT hr = fromFile ? sig->FromXMLFile(U(path)) : sig->FromXMLString(input);
      EXPECT_EQ(code, hr);
      const SigState after = Capture(sig.get());
      if (FAILED(hr)) {
        EXPECT_EQ(before, after);
      } else {
        EXPECT_EQ(before.preCond, after.preCond);
        EXPECT_EQ(before.norm, after.norm);
        EXPECT_EQ(before.axes, after.axes);
      }
      if (!fromFile) values = after.values;
    }
    return values;
  }

  NoComponentLeak _NoLeak;
  TempDir _Dir;
};

TEST_F(SignatureXmlHostile, EntitiesNamingLocalFilesAreNeverRead) {
  // Each file holds what would make the document read if it were included.
  const std::string values = _Dir.Write("values.txt", "0000803F");
  const std::string dim = _Dir.Write("dim.txt", "1");
  const std::string dtd = _Dir.Write("evil.dtd", "<!ENTITY v \"0000803F\">");
  const std::string cases[] = {
      "<!DOCTYPE signature [<!ENTITY v SYSTEM \"file://" + values + "\">]>"
      "<signature dim=\"1\"><values>&v;</values></signature>",
      "<!DOCTYPE signature [<!ENTITY v SYSTEM \"" + values + "\">]>"
      "<signature dim=\"1\"><values>&v;</values></signature>",
      "<!DOCTYPE signature [<!ENTITY d SYSTEM \"file://" + dim + "\">]>"
      "<signature dim=\"&d;\"><values>0000803F</values></signature>",
      "<!DOCTYPE signature SYSTEM \"file://" + dtd + "\"><signature dim=\"1\"><values>&v;</values></signature>",
      "<!DOCTYPE signature [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>"
      "<signature dim=\"1\"><values>&v;</values></signature>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ReadBoth(text, E_FAIL);
  }
  // Declared and never used: the document reads, the file is not looked at.
  EXPECT_EQ(std::vector<uint32_t>{kOne},
            ReadBoth("<!DOCTYPE signature [<!ENTITY v SYSTEM \"file://" + values + "\">]>" + kOneValue, S_OK));
}

TEST_F(SignatureXmlHostile, EntityExpansionIsBounded) {
  const std::string big(100000, 'A');
  std::string quadratic = "<!DOCTYPE signature [<!ENTITY a \"" + big + "\">]><signature dim=\"1\"><values>";
  for (int i = 0; i < 10000; ++i) quadratic += "&a;";
  quadratic += "</values></signature>";
  const std::string cases[] = {
      EntityBomb("signature") + "<signature dim=\"1\"><values>&lol9;</values></signature>",
      EntityBomb("signature") + "<signature dim=\"&lol9;\"><values>0000803F</values></signature>",
      quadratic,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    AllocationWatch::Reset();
    ReadBoth(text, E_FAIL);
    // Expansion stops at 8 times the text plus 4 MiB; a growing text holds
    // at most twice what it has.
    EXPECT_LT(AllocationWatch::Largest(), 2 * ((4u << 20) + 8u * text.size()) + (1u << 20));
  }
}

TEST_F(SignatureXmlHostile, DeepNestingReadsOrIsRefused) {
  // Beside the value list or after its text: passed over, the value reads.
  EXPECT_EQ(std::vector<uint32_t>{kOne},
            ReadBoth("<signature dim=\"1\">" + Nested(kDeepestRead, "x") + "<values>0000803F</values></signature>",
                     S_OK));
  EXPECT_EQ(std::vector<uint32_t>{kOne},
            ReadBoth("<signature dim=\"1\"><values>0000803F" + Nested(kDeepestRead, "x") + "</values></signature>",
                     S_OK));
  // The deep part holds the only text: no value list.
  ReadBoth("<signature dim=\"1\"><values>" + Nested(kDeepestRead, "x", "0000803F") + "</values></signature>",
           E_FAIL);
  // Past the service's nesting limit the document is refused, closed or not.
  ReadBoth("<signature dim=\"1\">" + Nested(kDeep, "x") + "<values>0000803F</values></signature>", E_FAIL);
  ReadBoth(Nested(kDeep, "signature", "<values>0000803F</values>"), E_FAIL);
  std::string unclosed = "<signature dim=\"1\"><values>0000803F</values>";
  for (size_t i = 0; i < kDeep; ++i) unclosed += "<x>";
  ReadBoth(unclosed, E_FAIL);
}

TEST_F(SignatureXmlHostile, InvalidUtf8IsRefused) {
  // A document in UTF-8 holds only valid UTF-8: in a value list, a name or
  // anywhere else, a byte that is not is refused, as a conforming parser does.
  ReadBoth("<signature dim=\"3\"><values>0000803F \xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8 0000\xC0\xBC"
           "803F</values></signature>",
           E_FAIL);
  ReadBoth("<signa\xFFture dim=\"1\"><values>0000803F</values></signa\xFFture>", E_FAIL);
  ReadBoth("<signature dim=\"1\"><val\xC3ues>0000803F</val\xC3ues></signature>", E_FAIL);
  // Characters that are no hexadecimal digit make a token that reads as 0.0.
  EXPECT_EQ((std::vector<uint32_t>{kOne, 0, 0}),
            ReadBoth("<signature dim=\"3\"><values>0000803F \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 0000zz3F"
                     "</values></signature>",
                     S_OK));
  // A byte-order mark in front is skipped.
  EXPECT_EQ(std::vector<uint32_t>{kOne}, ReadBoth("\xEF\xBB\xBF" + kOneValue, S_OK));
}

TEST_F(SignatureXmlHostile, NulByteInsideTheDocumentIsRefused) {
  const std::string cases[] = {
      WithNul("<signature dim=\"1\"><values>0000", "803F</values></signature>"),
      WithNul("<signature dim=\"1\"><values>0000803F", "</values></signature>"),
      WithNul("<signature dim=\"1", "\"><values>0000803F</values></signature>"),
      WithNul("", kOneValue),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    ReadBoth(text, E_FAIL);
  }
}

// A NUL byte is not allowed in XML: the text is refused, rather than read up
// to the NUL with what follows it (here a second root element) dropped.
TEST_F(SignatureXmlHostile, NulByteAfterTheRootIsRefused) {
  ReadBoth(WithNul(kOneValue, "<signature dim=\"2\"/>"), E_FAIL);
  ReadBoth(WithNul(kOneValue, ""), E_FAIL);
}

// One stray character after the root element is refused from a file as it
// is from text: the file's last byte is parsed like every other.
TEST_F(SignatureXmlHostile, OneCharacterAfterTheRootIsRefusedFromAFile) {
  for (const char* tail : {"x", ">", "]"}) {
    SCOPED_TRACE(tail);
    ReadBoth(kOneValue + tail, E_FAIL);
  }
}

// A path holding a NUL byte is refused: the system would cut it there and
// read or write the file named by the part before the NUL.
TEST_F(SignatureXmlHostile, PathsHoldingANulByteAreRefused) {
  const std::string path = _Dir.Write("signature.xml", kOneValue);
  Signature sig = FullSignature();
  const SigState before = Capture(sig.get());
  EXPECT_EQ(E_FAIL, sig->FromXMLFile(U(WithNul(path, ".other"))));
  EXPECT_EQ(before, Capture(sig.get()));

  const std::string target = _Dir.File("written.xml");
  EXPECT_TRUE(FAILED(sig->ToXMLFile(U(WithNul(target, ".txt")))));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(target))) << "a file was written under the cut path";
}

TEST_F(SignatureXmlHostile, DirectoriesAndDevicesAreNoSignatureFile) {
#ifdef _WIN32
  const std::vector<std::string> paths = {_Dir.File(""), "NUL", _Dir.File("missing.xml")};
#else
  ASSERT_EQ(0, ::mkfifo(_Dir.File("fifo.xml").c_str(), 0600));
  const std::vector<std::string> paths = {_Dir.File(""), _Dir.File("fifo.xml"), "/dev/zero", _Dir.File("missing.xml")};
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Signature sig = FullSignature();
    const SigState before = Capture(sig.get());
    EXPECT_EQ(E_FAIL, sig->FromXMLFile(U(path)));
    EXPECT_EQ(before, Capture(sig.get()));
  }
  // Writing into a directory or a pipe fails and leaves them as they were.
  Signature sig = FullSignature();
  EXPECT_EQ(E_FAIL, sig->ToXMLFile(U(_Dir.File(""))));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(_Dir.File(""))));
}

TEST_F(SignatureXmlHostile, AbsurdDimensionsAreRefusedBeforeAnythingIsAllocated) {
  const char* dims[] = {"4294967295", "4294967294", "4294967296", "99999999999999999999", "-1", "0x2", "2.0", ""};
  for (const char* dim : dims) {
    SCOPED_TRACE(dim);
    AllocationWatch::Reset();
    ReadBoth(std::string("<signature dim=\"") + dim + "\"><values>0000803F 00000040</values></signature>", E_FAIL);
    EXPECT_LT(AllocationWatch::Largest(), 1u << 20);
  }
  // Far more tokens than announced: refused once the count is passed.
  std::string many = "<signature dim=\"1\"><values>0000803F";
  for (int i = 0; i < 100000; ++i) many += " 0000803F";
  ReadBoth(many + "</values></signature>", E_FAIL);
  ReadBoth("<signature><values>0000803F</values></signature>", E_FAIL);
  ReadBoth("<signature dim=\"0\"><values></values></signature>", E_FAIL);
}

TEST(AllocationWatchCheck, SeesTheLibrariesRequests) {
  if (!AllocationWatch::Active()) GTEST_SKIP() << "allocation functions are substituted (memory checker)";
  Signature sig = NewSignature();
  AllocationWatch::Reset();
  ASSERT_EQ(S_OK, sig->SetDimension(1 << 18));
  EXPECT_GE(AllocationWatch::Largest(), 4u << 18);
}

}  // namespace
}  // namespace hostile
