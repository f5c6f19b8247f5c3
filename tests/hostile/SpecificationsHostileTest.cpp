// Hostile configuration documents and files: entities naming local files,
// expansion bombs, deep nesting, invalid UTF-8, NUL bytes, and paths that
// are directories, devices, pipes or cannot be opened. Text reading refuses
// with E_FAIL, prints nothing and leaves the set exactly as it was; file
// reading refuses with E_FAIL, prints its diagnostics and leaves the set
// without settings.

#include "PlatformText.h"
#include "HostileSupport.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hostile {
namespace {

const char kSecret[] = "TOP-SECRET-7f3a";

struct FileRead {
  HRESULT hr = S_OK;
  std::string printed;
  SpecsState state;
};

class SpecificationsHostile : public ::testing::Test {
protected:
  // FromXMLString on a filled set; a refusal must change nothing.
  HRESULT ReadText(const std::string& text, SpecsState* state = nullptr) {
    Specs set = FilledSpecs();
    const SpecsState before = Capture(set.get());
    HRESULT hr = S_OK;
    EXPECT_EQ("", Printed([&] { hr = set->FromXMLString(U(text)); }));
    const SpecsState after = Capture(set.get());
    if (FAILED(hr)) {
      EXPECT_EQ(before, after);
    }
    if (state) *state = after;
    return hr;
  }

  // FromXMLFile of `path` on a filled set.
  FileRead ReadPath(const std::string& path) {
    Specs set = FilledSpecs();
    FileRead r;
    r.printed = Printed([&] { r.hr = set->FromXMLFile(U(path)); });
    r.state = Capture(set.get());
    return r;
  }

  FileRead ReadFileNamed(const std::string& name, const std::string& text) {
    return ReadPath(_Dir.Write(name, text));
  }

  // A parse that fails: diagnostics printed, no settings, version and
  // number of steps as they were.
  static void ExpectParseFailure(const FileRead& r) {
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_NE(std::string::npos, r.printed.find("[VYTAdpSimilarSpecifications::FromXMLFile] parsing fail:\n"))
        << r.printed;
    EXPECT_NE(std::string::npos, r.printed.find("[VYTAdpSimilarSpecifications::FromXMLFile] failed Parse\n"))
        << r.printed;
    EXPECT_TRUE(r.state.settings.empty());
    EXPECT_EQ(0, r.state.sigs);
    EXPECT_EQ(5, r.state.version);
    EXPECT_EQ(1, r.state.steps);
  }

  NoComponentLeak _NoLeak;
  TempDir _Dir;
};

TEST_F(SpecificationsHostile, EntitiesNamingLocalFilesAreNeverRead) {
  const std::string secret = _Dir.Write("secret.txt", kSecret);
  const std::string dtd = _Dir.Write("evil.dtd", std::string("<!ENTITY s \"") + kSecret + "\">");
  const std::string declare = "<!DOCTYPE simspecs [<!ENTITY s SYSTEM \"file://" + secret + "\">]>";
  const std::string cases[] = {
      declare + "<simspecs><spec a=\"&s;\"/></simspecs>",
      declare + "<simspecs><spec a=\"1\">&s;</spec></simspecs>",
      declare + "<simspecs><signature><spec a=\"&s;\" b=\"1\"/></signature></simspecs>",
      "<!DOCTYPE simspecs [<!ENTITY s SYSTEM \"" + secret + "\">]><simspecs><spec a=\"&s;\"/></simspecs>",
      "<!DOCTYPE simspecs SYSTEM \"file://" + dtd + "\"><simspecs><spec a=\"&s;\"/></simspecs>",
      "<!DOCTYPE simspecs [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><simspecs><spec a=\"&s;\"/></simspecs>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(E_FAIL, ReadText(text));
    VYTComponent_var<VYTError> record;
    record.Attach(VYTError::VYTGetLastError(E_FAIL));
    if (record) {
      EXPECT_EQ(std::string::npos, plm3dtest::TextOf(record->GetNLSMessage()).find(kSecret));
    }
    for (const char* name : {"specs.xml", "Multi.xml"}) {
      SCOPED_TRACE(name);
      const FileRead r = ReadFileNamed(name, text);
      ExpectParseFailure(r);
      EXPECT_EQ(std::string::npos, r.printed.find(kSecret)) << r.printed;
    }
  }

  // An external subset that would add an attribute default is not loaded:
  // the document reads with its own attribute only.
  const std::string withDefaults = _Dir.Write(
      "defaults.dtd", std::string("<!ATTLIST spec leaked CDATA \"") + kSecret + "\">");
  SpecsState state;
  ASSERT_EQ(S_OK, ReadText("<!DOCTYPE simspecs SYSTEM \"file://" + withDefaults + "\"><simspecs><spec a=\"1\"/></simspecs>",
                           &state));
  ASSERT_EQ(3u, state.settings.size());
  EXPECT_EQ((std::pair<std::string, std::string>("a", "1")), state.settings[2]);
}

TEST_F(SpecificationsHostile, EntityBombsAreRefusedWithoutExpanding) {
  const std::string cases[] = {
      EntityBomb("simspecs") + "<simspecs><spec a=\"&lol9;\"/></simspecs>",
      EntityBomb("simspecs") + "<simspecs><signature><spec a=\"n\" b=\"&lol9;\"/></signature></simspecs>",
      EntityBomb("simspecs") + "<simspecs>&lol9;</simspecs>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(text.size() - 60));
    EXPECT_EQ(E_FAIL, ReadText(text));
    ExpectParseFailure(ReadFileNamed("specs.xml", text));
    ExpectParseFailure(ReadFileNamed("Multi.xml", text));
  }
}

TEST_F(SpecificationsHostile, DeepNestingIsPassedOver) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  const std::string single = "<simspecs><spec a=\"1\"/>" + Nested(kDeepestRead, "d", "<spec hidden=\"x\"/>") +
                             "<spec b=\"2\"/></simspecs>";
  SpecsState state;
  ASSERT_EQ(S_OK, ReadText(single, &state));
  EXPECT_EQ((Settings{{"Held", "1"}, {"Other", "two"}, {"a", "1"}, {"b", "2"}}), state.settings);
  FileRead r = ReadFileNamed("specs.xml", single);
  ASSERT_EQ(S_OK, r.hr) << r.printed;
  EXPECT_EQ((Settings{{"a", "1"}, {"b", "2"}}), r.state.settings);
  EXPECT_EQ(417, r.state.version);

  // The second signature nests signatures deep: only the outer one is a
  // signature of the document.
  const std::string multiple = "<simspecs><signature><spec n=\"a\" v=\"1\"/>" + Nested(kDeepestRead, "d") +
                               "</signature>" + Nested(kDeepestRead, "signature", "<spec n=\"x\" v=\"y\"/>") +
                               "</simspecs>";
  r = ReadFileNamed("Multi.xml", multiple);
  ASSERT_EQ(S_OK, r.hr) << r.printed;
  EXPECT_EQ((Settings{{"a", "1"}}), r.state.settings);
  EXPECT_EQ(2, r.state.sigs);
  EXPECT_EQ((std::vector<int>{1, 0}), r.state.specs);
  EXPECT_EQ(418, r.state.version);

  // Unclosed: not well-formed.
  std::string unclosed = "<simspecs><spec a=\"1\"/>";
  for (size_t i = 0; i < kDeep; ++i) unclosed += "<d>";
  EXPECT_EQ(E_FAIL, ReadText(unclosed));
  ExpectParseFailure(ReadFileNamed("specs.xml", unclosed));
}

TEST_F(SpecificationsHostile, InvalidUtf8IsReadAsItStandsOrRefused) {
  // Bytes that are no UTF-8 (a lone Latin-1 byte, FF FE, an overlong '<',
  // an encoded surrogate) in values and in names. If the service reads them
  // they arrive unchanged, and a set that can be written reads back the same.
  const std::string cases[] = {
      "<simspecs><spec Name=\"caf\xE9 \xFF\xFE\"/></simspecs>",
      "<simspecs><spec a=\"\xC0\xBC\" b=\"\xED\xA0\x80\"/></simspecs>",
      "<simspecs><spec b\xC3=\"x\"/></simspecs>",
      "<simspecs><spec \xFF=\"x\"/></simspecs>",
      "<simspecs><signature><spec a=\"\xFF\" b=\"\xC3\"/></signature></simspecs>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    Specs set = NewSpecs();
    const HRESULT hr = set->FromXMLString(U(text));
    if (FAILED(hr)) {
      EXPECT_EQ(E_FAIL, hr);
      EXPECT_EQ(Capture(NewSpecs().get()), Capture(set.get()));
      continue;
    }
    const SpecsState read = Capture(set.get());
    VYTUnicodeString written("untouched");
    const HRESULT wr = set->ToXMLString(written);
    if (FAILED(wr)) {
      EXPECT_EQ("untouched", plm3dtest::TextOf(written));
      continue;
    }
    SpecsState again;
    Specs other = NewSpecs();
    ASSERT_EQ(S_OK, other->FromXMLString(written)) << plm3dtest::TextOf(written);
    EXPECT_EQ(read.settings, Capture(other.get()).settings);
  }
}

TEST_F(SpecificationsHostile, NulByteInsideTheDocumentIsRefused) {
  const std::string cases[] = {
      WithNul("<simspecs><spec a=\"x", "y\"/></simspecs>"),
      WithNul("<simspecs><spec a=\"xy\"/>", "</simspecs>"),
      WithNul("<simspecs><sp", "ec a=\"1\"/></simspecs>"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(E_FAIL, ReadText(text));
    ExpectParseFailure(ReadFileNamed("specs.xml", text));
  }
}

// Text holding a NUL byte is refused, rather than read up to the NUL with
// the second setting below dropped.
TEST_F(SpecificationsHostile, NulByteAfterTheRootIsRefused) {
  const std::string text = WithNul("<simspecs><spec a=\"1\"/></simspecs>", "<simspecs><spec b=\"2\"/></simspecs>");
  EXPECT_EQ(E_FAIL, ReadText(text));
  ExpectParseFailure(ReadFileNamed("specs.xml", text));
}

// One stray character after the root element is refused from a file as it
// is from memory.
TEST_F(SpecificationsHostile, OneCharacterAfterTheRootIsRefusedFromAFile) {
  const std::string text = "<simspecs><spec a=\"1\"/></simspecs>x";
  EXPECT_EQ(E_FAIL, ReadText(text));
  ExpectParseFailure(ReadFileNamed("specs.xml", text));
  ExpectParseFailure(ReadFileNamed("Multi.xml", text));
}

TEST_F(SpecificationsHostile, PathsThatAreNoReadableFileAreRefusedAtOnce) {
  const std::string file = _Dir.Write("plain.xml", "<simspecs><spec a=\"1\"/></simspecs>");
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(_Dir.File("specs.xml"))));
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(_Dir.File("Multi.xml"))));
  std::vector<std::string> paths = {
      _Dir.File("specs.xml"),       // a directory, in either form
      _Dir.File("Multi.xml"),
      _Dir.File("missing.xml"),
      file + "/specs.xml",          // through a regular file
      _Dir.File(std::string(5000, 'n') + ".xml"),
      "",
  };
#ifdef _WIN32
  paths.push_back("NUL");
#else
  ASSERT_EQ(0, ::mkfifo(_Dir.File("fifo-specs.xml").c_str(), 0600));
  ASSERT_EQ(0, ::symlink(_Dir.File("missing.xml").c_str(), _Dir.File("dangling.xml").c_str()));
  paths.insert(paths.end(), {
      _Dir.File("fifo-specs.xml"),  // opening it would wait for a writer
      _Dir.File("dangling.xml"),
      "/dev/zero",                  // endless
      "/dev/null",
  });
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path.substr(0, 200));
    ExpectParseFailure(ReadPath(path));
  }
}

// Unreadable: without read permission on POSIX systems; on Windows held
// open by another with no sharing, as a program that has it open may.
TEST_F(SpecificationsHostile, UnreadableFileIsRefused) {
  const std::string path = _Dir.Write("specs.xml", "<simspecs><spec a=\"1\"/></simspecs>");
#ifdef _WIN32
  int held = -1;
  ASSERT_EQ(0, ::_wsopen_s(&held, std::filesystem::u8path(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW,
                           _S_IREAD));
  ExpectParseFailure(ReadPath(path));
  ::_close(held);
#else
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop the superuser";
  ASSERT_EQ(0, ::chmod(path.c_str(), 0));
  ExpectParseFailure(ReadPath(path));
#endif
}

// A path holding a NUL byte is refused for reading and writing: the system
// would cut it there and use the file before the NUL (here in the multiple
// form, chosen by the marker behind the NUL).
TEST_F(SpecificationsHostile, PathsHoldingANulByteAreRefused) {
  const std::string path = _Dir.Write("specs.xml", "<simspecs><signature><spec a=\"n\" b=\"v\"/></signature></simspecs>");
  ExpectParseFailure(ReadPath(WithNul(path, "Multi")));

  Specs set = FilledSpecs();
  const std::string target = _Dir.File("written.xml");
  EXPECT_TRUE(FAILED(set->ToXMLFile(U(WithNul(target, ".txt")))));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(target))) << "a file was written under the cut path";
}

}  // namespace
}  // namespace hostile
