// The XML service's file layer, on every system: paths are UTF-8 whatever
// the system names files with (Windows opens them through its wide-character
// API); a file is replaced whole or not at all, with nothing left beside it;
// a path that names no file the service can use is refused with a message
// naming it; and the bytes written are the same everywhere, line feeds
// included. What the service cannot be made to do on purpose (a write that
// fails half way, or throws) is tried on ReplaceWholeFile itself.

#include "XmlFiles.h"
#include "XmlTestSupport.h"

#include <functional>
#include <new>

using namespace xmltest;

namespace {

namespace fs = std::filesystem;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char kGood[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<good>old content</good>";

// The entries of a folder given by its UTF-8 path, sorted, in UTF-8.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The reason a message gives after the path it names ("...\"path\": reason").
std::string ReasonAfter(const std::string& message, const std::string& path) {
  const std::string quoted = "\"" + path + "\": ";
  const size_t at = message.find(quoted);
  return at == std::string::npos ? std::string() : message.substr(at + quoted.size());
}

// Names no narrow code page holds all of: UTF-8 here, and the UTF-16 name
// Windows must show for them.
const struct {
  const char* what;
  const char* folder;  // made first when not null
  const char* name;
  const wchar_t* wide;
} kUnicodeNames[] = {
    {"Latin letters with marks", nullptr, "\xC3\x9Cn\xC3\xAF" "code.xml", L"\u00DCn\u00EFcode.xml"},
    {"in a folder of such a name", "\xC3\x9Cn\xC3\xAF" "code", "inner-\xC3\xA9t\xC3\xA9.xml",
     L"inner-\u00E9t\u00E9.xml"},
    {"CJK", nullptr, "\xE6\x96\x87\xE6\x9B\xB8.xml", L"\u6587\u66F8.xml"},
    {"outside the BMP (a surrogate pair in UTF-16)", nullptr, "clef-\xF0\x9D\x84\x9E.xml", L"clef-\U0001D11E.xml"},
};

TEST(XmlPaths, AUnicodePathIsWrittenAndReadBackUnderItsOwnName) {
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<r a=\"\xC3\x9C\">caf\xC3\xA9</r>");
  const std::string written = kDeclaration + "<r a=\"\xC3\x9C\">caf\xC3\xA9</r>";
  const VYTIDOMDocument_var second = xml.Doc("<second/>");
  for (const auto& c : kUnicodeNames) {
    SCOPED_TRACE(c.what);
    std::string folder = dir.Path().u8string();
    if (c.folder) {
      folder = dir.File(c.folder);
      ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
    }
    const std::string path = (fs::u8path(folder) / fs::u8path(c.name)).u8string();
    ASSERT_EQ(S_OK, xml.WriteFile(doc, path)) << LastErrorMessage(E_FAIL);
    // On disk under that very name, beside nothing else of the write.
    const std::vector<std::string> entries = EntriesOf(folder);
    EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), c.name)) << Printable(c.name);
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(path)));
#ifdef _WIN32
    bool found = false;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
      found |= entry.path().filename().wstring() == c.wide;
    }
    EXPECT_TRUE(found) << "no entry of the UTF-16 name";
#endif
    EXPECT_EQ(written, ReadFile(path));
    VYTIDOMDocument_var read;
    ASSERT_EQ(S_OK, xml.ParseFile(path, read)) << LastErrorMessage(E_FAIL);
    EXPECT_EQ(Dump(VYTIDOMNode_var(doc)), Dump(VYTIDOMNode_var(read)));
    // Replaced under the same name.
    ASSERT_EQ(S_OK, xml.WriteFile(second, path)) << LastErrorMessage(E_FAIL);
    EXPECT_EQ(kDeclaration + "<second/>", ReadFile(path));
    EXPECT_EQ(entries, EntriesOf(folder));
  }
  // A refusal names such a path as it was given.
  const std::string missing = dir.File("\xC3\x9Cn\xC3\xAF" "code-missing.xml");
  VYTIDOMDocument_var none;
  const HRESULT hr = xml.ParseFile(missing, none);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_TRUE(Contains(LastErrorMessage(hr), "\"" + missing + "\"")) << LastErrorMessage(hr);
}

// The bytes of a written file are the same on every system: line feeds
// alone (no carriage return is added on Windows), a carriage return in the
// text as a reference, and the same bytes as the text WriteToString gives.
TEST(XmlPaths, WrittenBytesAreTheSameOnEverySystem) {
  const char* const source =
      "<catalog version=\"2\"><item name=\"a&#9;b&#10;c\">line one\nline two&#13;</item>"
      "<empty/><!--note--><?pi data?><item name=\"\xC3\xA9\">\xE2\x82\xAC</item></catalog>";
  const struct {
    const char* indent;
    std::string fixture;
  } cases[] = {
      {"0",
       kDeclaration +
           "<catalog version=\"2\"><item name=\"a&#9;b&#10;c\">line one\nline two&#13;</item>"
           "<empty/><!--note--><?pi data?><item name=\"\xC3\xA9\">\xE2\x82\xAC</item></catalog>"},
      {"2",
       kDeclaration +
           "<catalog version=\"2\">\n"
           "  <item name=\"a&#9;b&#10;c\">line one\nline two&#13;</item>\n"
           "  <empty/>\n"
           "  <!--note-->\n"
           "  <?pi data?>\n"
           "  <item name=\"\xC3\xA9\">\xE2\x82\xAC</item>\n"
           "</catalog>\n"},
  };
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc(source);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("indentation ") + c.indent);
    const std::string path = dir.File("bytes.xml");
    ASSERT_EQ(S_OK, xml.WriteFile(doc, path, WriteOptions(c.indent))) << LastErrorMessage(E_FAIL);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(Printable(c.fixture), Printable(bytes));
    EXPECT_EQ(std::string::npos, bytes.find('\r'));
    EXPECT_EQ(Printable(xml.Write(doc, WriteOptions(c.indent))), Printable(bytes));
  }
}

TEST(XmlPaths, ReplacingAFileLeavesNothingBesideIt) {
  XmlService xml;
  TempDir dir;
  const std::string other = dir.Write("other.xml", "<other/>");
  const std::string path = dir.Write("target.xml", kGood);
  for (const char* text : {"<one/>", "<two>2</two>", "<three a=\"3\"/>"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(S_OK, xml.WriteFile(xml.Doc(text), path)) << LastErrorMessage(E_FAIL);
    EXPECT_EQ(kDeclaration + text, ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"other.xml", "target.xml"}), dir.Entries());
  }
  EXPECT_EQ("<other/>", ReadFile(other));
}

// Writes the service refuses before any file is touched, and one the system
// refuses: the old file stays as it was and nothing is left beside it.
TEST(XmlPaths, ARefusedWriteLeavesTheOldFileWhole) {
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<new>text</new>");
  VYTIDOMText_var text;
  ASSERT_EQ(S_OK, doc->CreateTextNode(U("loose"), text));
  const std::string path = dir.File("good.xml");
  const struct {
    const char* what;
    VYTIDOMNode_var node;
    WriteOptions options;
    std::string path;
    HRESULT code;
  } cases[] = {
      {"an indentation that is no number", VYTIDOMNode_var(doc), WriteOptions("x"), path, E_INVALIDARG},
      {"an indentation past 16", VYTIDOMNode_var(doc), WriteOptions("17"), path, E_INVALIDARG},
      {"a text node to write", VYTIDOMNode_var(text), WriteOptions(), path, E_INVALIDARG},
      {"no node", VYTIDOMNode_var(), WriteOptions(), path, E_INVALIDARG},
      {"the path cut by a NUL", VYTIDOMNode_var(doc), WriteOptions(), path + std::string(1, '\0') + ".new",
       E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("good.xml", kGood);
    const HRESULT hr = xml.WriteFile(c.node, c.path, c.options);
    EXPECT_EQ(c.code, hr);
    EXPECT_FALSE(LastErrorMessage(hr).empty());
    EXPECT_EQ(kGood, ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries());
  }
}

// A file another program has open, and a read-only one. Windows refuses to
// replace one held open (its handles share no deletion): the write fails,
// naming the file, and the old one stays whole. A POSIX system replaces it
// by renaming the new file over the old: the reader goes on reading the old
// file whole. A read-only file is refused everywhere, as a plain write
// would refuse it, even though a rename could take its place.
TEST(XmlPaths, AFileInUseOrReadOnlyIsReplacedOrKeptWholeAsTheSystemAllows) {
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<new/>");
  const std::string path = dir.File("good.xml");
  {
    SCOPED_TRACE("held open for reading");
    dir.Write("good.xml", kGood);
    std::ifstream reader(fs::u8path(path), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    const HRESULT hr = xml.WriteFile(doc, path);
#ifdef _WIN32
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_FALSE(ReasonAfter(LastErrorMessage(hr), path).empty()) << LastErrorMessage(hr);
    EXPECT_EQ(kGood, ReadFile(path));
#else
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
    EXPECT_EQ(kDeclaration + "<new/>", ReadFile(path));
#endif
    std::ostringstream held;
    held << reader.rdbuf();
    EXPECT_EQ(kGood, held.str());
    EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries());
  }
  {
    SCOPED_TRACE("read-only");
    dir.Write("good.xml", kGood);
    fs::permissions(fs::u8path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const HRESULT hr = xml.WriteFile(doc, path);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ("Permission denied", ReasonAfter(LastErrorMessage(hr), path)) << LastErrorMessage(hr);
    EXPECT_EQ(kGood, ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries());
    fs::permissions(fs::u8path(path), fs::perms::owner_write, fs::perm_options::add);
  }
}

// Paths that name no file to write or read: each refusal names the path as
// given and says why, and nothing is made anywhere.
TEST(XmlPaths, PathsThatNameNoUsableFileAreRefusedWithAMessage) {
  XmlService xml;
  TempDir dir;
  fs::create_directory(fs::u8path(dir.File("a-directory")));
  const std::string plain = dir.Write("plain.xml", kGood);
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  const struct {
    const char* what;
    std::string path;
    const char* reads;  // what reading it says; null: any reason
  } cases[] = {
      {"a directory", dir.File("a-directory"), "not a regular file (a directory)"},
      {"a directory, with a closing separator", dir.File("a-directory") + separator, nullptr},
      {"a file in a missing folder", dir.File("missing-folder") + separator + "file.xml", nullptr},
      {"a file under a regular file", plain + separator + "file.xml", nullptr},
  };
  const VYTIDOMDocument_var doc = xml.Doc("<r/>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HRESULT written = xml.WriteFile(doc, c.path);
    EXPECT_EQ(E_FAIL, written);
    const std::string writeMessage = LastErrorMessage(written);
    EXPECT_TRUE(Contains(writeMessage, "Cannot write XML file \"" + c.path + "\": ")) << writeMessage;
    EXPECT_FALSE(ReasonAfter(writeMessage, c.path).empty()) << writeMessage;
    // The reason is the system's; the new file it would have made is no
    // concern of the caller's.
    EXPECT_FALSE(Contains(writeMessage, ".vytxml-")) << writeMessage;

    VYTIDOMDocument_var read;
    const HRESULT hr = xml.ParseFile(c.path, read);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_FALSE(read);
    const std::string readMessage = LastErrorMessage(hr);
    EXPECT_TRUE(Contains(readMessage, "Cannot open XML file \"" + c.path + "\": ")) << readMessage;
    EXPECT_FALSE(ReasonAfter(readMessage, c.path).empty()) << readMessage;
    if (c.reads) {
      EXPECT_TRUE(Contains(readMessage, c.reads)) << readMessage;
    }
  }
  EXPECT_EQ((std::vector<std::string>{"a-directory", "plain.xml"}), dir.Entries());
  EXPECT_TRUE(fs::is_empty(fs::u8path(dir.File("a-directory"))));
  EXPECT_EQ(kGood, ReadFile(plain));
  // An empty path names nothing either.
  VYTIDOMDocument_var read;
  EXPECT_EQ(E_FAIL, xml.WriteFile(doc, ""));
  EXPECT_TRUE(Contains(LastErrorMessage(E_FAIL), "Cannot write XML file \"\": ")) << LastErrorMessage(E_FAIL);
  EXPECT_EQ(E_FAIL, xml.ParseFile("", read));
  EXPECT_TRUE(Contains(LastErrorMessage(E_FAIL), "Cannot open XML file \"\": ")) << LastErrorMessage(E_FAIL);
}

// Byte strings that are no UTF-8. Windows names files in UTF-16, which such
// a path has no form in: it is refused for writing and reading, and nothing
// is made. On Linux a path is bytes, and any bytes but "/" and NUL make a
// name: the file is written, listed under those bytes, and read back.
TEST(XmlPaths, APathThatIsNotUtf8IsRefusedOnWindowsOnly) {
  const struct {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"a byte that never starts a character", "\xFF"},
      {"a continuation byte alone", "\x80"},
      {"a sequence cut short", "\xC3"},
      {"an overlong form of '/'", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
  };
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<r/>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("bad-") + c.bytes + ".xml";
    const std::string path = dir.Path().u8string() + static_cast<char>(fs::path::preferred_separator) + name;
    const HRESULT written = xml.WriteFile(doc, path);
    VYTIDOMDocument_var read;
#ifdef _WIN32
    EXPECT_EQ(E_FAIL, written);
    EXPECT_TRUE(Contains(LastErrorMessage(written), "not valid UTF-8")) << Printable(LastErrorMessage(written));
    const HRESULT hr = xml.ParseFile(path, read);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(Contains(LastErrorMessage(hr), "not valid UTF-8")) << Printable(LastErrorMessage(hr));
    EXPECT_EQ(std::vector<std::string>{}, dir.Entries());
#else
    ASSERT_EQ(S_OK, written) << LastErrorMessage(written);
    EXPECT_EQ(std::vector<std::string>{name}, dir.Entries());
    ASSERT_EQ(S_OK, xml.ParseFile(path, read)) << LastErrorMessage(E_FAIL);
    EXPECT_EQ("r", Name(Root(read)));
    fs::remove(path);
#endif
  }
}

// ----- the layer itself -----

// What a failed or thrown write leaves: the old file byte for byte (or no
// file, where there was none) and nothing beside it.
TEST(XmlPaths, AWriteThatFailsOrThrowsLeavesTheOldFileWhole) {
  const std::string big(200000, 'n');  // past any buffer: some of it reaches the new file
  const struct {
    const char* what;
    std::function<bool(std::FILE*)> write;
    bool throws;
  } cases[] = {
      {"fails before writing", [](std::FILE*) { return false; }, false},
      {"fails half way",
       [&](std::FILE* f) {
         std::fwrite(big.data(), 1, big.size(), f);
         return false;
       },
       false},
      {"throws half way",
       [&](std::FILE* f) -> bool {
         std::fwrite(big.data(), 1, big.size(), f);
         throw std::bad_alloc();
       },
       true},
  };
  TempDir dir;
  for (const bool existing : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", a new file"));
      const std::string path = dir.File("target.xml");
      if (existing) dir.Write("target.xml", kGood);
      std::string reason;
      bool threw = false, replaced = false;
      try {
        replaced = vytxml::ReplaceWholeFile(path, c.write, reason);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      EXPECT_EQ(c.throws, threw);
      EXPECT_FALSE(replaced);
      if (!threw) {
        EXPECT_FALSE(reason.empty());
      }
      EXPECT_EQ(existing ? std::vector<std::string>{"target.xml"} : std::vector<std::string>{}, dir.Entries());
      if (existing) {
        EXPECT_EQ(kGood, ReadFile(path));
      }
      // The file can be replaced, so nothing holds it open.
      ASSERT_TRUE(vytxml::ReplaceWholeFile(path, [](std::FILE* f) { return std::fputs("<ok/>", f) >= 0; }, reason))
          << reason;
      EXPECT_EQ("<ok/>", ReadFile(path));
      fs::remove(fs::u8path(path));
    }
  }
}

}  // namespace
