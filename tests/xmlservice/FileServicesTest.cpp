// The shared file services themselves, for what neither the XML service nor
// the tool can be made to show: UTF-8 and UTF-16 text at the edges of
// validity, the names of new files and folders, a write killed half way,
// and a directory that cannot be flushed after the rename.

#include "FileServices.h"
#include "XmlTestSupport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#endif

#include <cstdlib>

using namespace xmltest;

namespace {

namespace fs = std::filesystem;

const char kGoodDocument[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<good>old content</good>";

TEST(FileServicesText, Utf8AndUtf16ConvertBothWaysAndInvalidTextIsRefusedOrReplaced) {
  const struct {
    const char* what;
    std::string utf8;
    std::wstring utf16;  // empty with valid = false: refused
    bool valid;
    std::wstring lossy;  // what the lossy conversion gives
  } cases[] = {
      {"empty", "", L"", true, L""},
      {"ASCII", "a/b.xml", L"a/b.xml", true, L"a/b.xml"},
      {"two bytes", "\xC3\xA9", {0x00E9}, true, {0x00E9}},
      {"three bytes", "\xE6\x96\x87", {0x6587}, true, {0x6587}},
      {"four bytes: a surrogate pair", "\xF0\x9D\x84\x9E", {0xD834, 0xDD1E}, true, {0xD834, 0xDD1E}},
      {"the last character", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, true, {0xDBFF, 0xDFFF}},
      {"a stray continuation byte", "a\x80" "b", L"", false, {L'a', 0xFFFD, L'b'}},
      {"an overlong form", "\xC0\xAF", L"", false, {0xFFFD, 0xFFFD}},
      {"an overlong three-byte form", "\xE0\x80\xAF", L"", false, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"an encoded surrogate", "\xED\xA0\x80", L"", false, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"", false, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"a cut sequence at the end", "x\xE6\x96", L"", false, {L'x', 0xFFFD}},
      {"a cut sequence before ASCII", "\xE6" "a", L"", false, {0xFFFD, L'a'}},
      {"a byte no UTF-8 has", "\xFF", L"", false, {0xFFFD}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring wide = L"left over";
    EXPECT_EQ(c.valid, filesvc::WidenUtf8(c.utf8, wide));
    EXPECT_EQ(c.utf16, wide);
    EXPECT_EQ(c.lossy, filesvc::WidenUtf8Lossy(c.utf8));
    if (c.valid) {
      EXPECT_EQ(c.utf8, filesvc::NarrowUtf16(c.utf16));
    }
  }
  // A lone surrogate, which no UTF-8 can hold, becomes U+FFFD.
  EXPECT_EQ("a\xEF\xBF\xBD" "b", filesvc::NarrowUtf16(std::wstring{L'a', 0xD800, L'b'}));
  EXPECT_EQ("\xEF\xBF\xBD", filesvc::NarrowUtf16(std::wstring{0xDC00}));
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", filesvc::NarrowUtf16(std::wstring{0xDC00, 0xD800}));
}

// The new file beside a target has a name that fits wherever the target's
// fits, cut between characters, and tells what it belongs to.
TEST(FileServicesNames, TheNewFilesNameFitsAndIsCutBetweenCharacters) {
  const std::string e = "\xC3\xA9";  // two bytes
  const struct {
    const char* what;
    std::string name;
    std::string stem;
  } cases[] = {
      {"short", "sig.xml", "sig.xml"},
      {"empty", "", ""},
      {"exactly the stem", std::string(filesvc::kStemBytes, 'n'), std::string(filesvc::kStemBytes, 'n')},
      {"255 bytes", std::string(251, 'n') + ".xml", std::string(filesvc::kStemBytes, 'n')},
      {"a character across the cut", std::string(filesvc::kStemBytes - 1, 'n') + e + "tail",
       std::string(filesvc::kStemBytes - 1, 'n')},
      {"a four-byte character across the cut", std::string(filesvc::kStemBytes - 2, 'n') + "\xF0\x9D\x84\x9E",
       std::string(filesvc::kStemBytes - 2, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = filesvc::TemporaryNameFor(c.name, 123456789);
    EXPECT_LE(name.size(), filesvc::kMaxTemporaryName);
    EXPECT_EQ("." + c.stem + ".", name.substr(0, c.stem.size() + 2));
    EXPECT_EQ(".tmp", name.substr(name.size() - 4));
    EXPECT_EQ(c.stem.size() + 2 + 8 + 4, name.size());
    std::wstring wide;
    EXPECT_TRUE(filesvc::WidenUtf8(name, wide)) << "cut inside a character";
  }
  EXPECT_NE(filesvc::TemporaryNameFor("a", 1), filesvc::TemporaryNameFor("a", 2));
}

TEST(FileServicesNames, APathsFolderAndNameAreFoundWhereTheSystemPutsThem) {
  const struct {
    const char* path;
    size_t nameStart;
    const char* directory;
  } cases[] = {
      {"name.xml", 0, "."},
      {"a/name.xml", 2, "a"},
      {"/name.xml", 1, "/"},
      {"a//name.xml", 3, "a"},
      {"/a/b/", 5, "/a/b"},
#ifdef _WIN32
      {"a\\name.xml", 2, "a"},
      {"C:name.xml", 2, "C:"},
      {"C:\\name.xml", 3, "C:\\"},
      {"C:\\a\\name.xml", 5, "C:\\a"},
#else
      {"a\\name.xml", 0, "."},  // a backslash is part of a POSIX name
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.nameStart, filesvc::NameStart(c.path));
    EXPECT_EQ(c.directory, filesvc::DirectoryOf(c.path));
  }
}

// A target named by a relative path is replaced however often it is
// written (Windows' ReplaceFileW, given relative names, fails once the
// target exists under wine).
TEST(FileServicesReplace, ARelativePathIsReplacedAgainAndAgain) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  for (const char* relative : {"target.xml", "sub/target.xml", "./sub/../target.xml"}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(relative) + ", round " + std::to_string(round));
      const std::string text = "<r n=\"" + std::to_string(round) + "\"/>";
      std::string reason;
      EXPECT_TRUE(filesvc::ReplaceWholeFile(relative, [&](std::FILE* f) { return std::fputs(text.c_str(), f) >= 0; },
                                            reason))
          << reason;
      EXPECT_EQ(text, ReadFile(relative));
    }
  }
  fs::current_path(before);
  EXPECT_EQ((std::vector<std::string>{"sub", "target.xml"}), dir.Entries());
  EXPECT_TRUE(fs::exists(dir.Path() / "sub" / "target.xml"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.Path() / "sub"), fs::directory_iterator()));
}

#ifndef _WIN32
// Whether the file system under `folder` makes unnamed files.
bool MakesUnnamedFiles(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::access("/proc/self/fd", X_OK) == 0;
#else
  (void)folder;
  return false;
#endif
}

#endif

// A write killed half way leaves the old file whole and nothing beside it:
// the new file has no name until it is whole (Linux), or is marked to be
// deleted when its process's handles close until then (Windows). The write
// is made in a child (a death test), which ends itself half way as a kill
// would end it: at once, nothing unwound, the system closing its files.
TEST(FileServicesReplace, AWriteKilledHalfWayLeavesNothingBehind) {
  constexpr int kKilledCode = 37;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again up to the write: the folder is one it
  // finds again (in the working folder, which is the build's own), made
  // again as it was.
  const fs::path folder = fs::current_path() / "killed-write";
  fs::remove_all(folder);
  fs::create_directory(folder);
  struct Removed {
    fs::path folder;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removed{folder};
#ifndef _WIN32
  if (!MakesUnnamedFiles(folder.string()))
    GTEST_SKIP() << "the file system here makes no unnamed files: a killed write leaves its new file";
#endif
  const std::string path = (folder / "target.xml").u8string();
  std::ofstream(fs::u8path(path), std::ios::binary) << kGoodDocument;
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().u8string());
    return names;
  };
  const std::string big(4 << 20, 'x');
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over a file" : "a new file");
    if (!existing) fs::remove(fs::u8path(path));
    EXPECT_EXIT(
        {
          std::string reason;
          filesvc::ReplaceWholeFile(path, [&](std::FILE* f) {
            std::fwrite(big.data(), 1, big.size(), f);
            std::fflush(f);
            std::_Exit(kKilledCode);
            return true;
          }, reason);
          std::exit(0);
        },
        testing::ExitedWithCode(kKilledCode), "");
    EXPECT_EQ(existing ? std::vector<std::string>{"target.xml"} : std::vector<std::string>{}, entries());
    if (existing) {
      EXPECT_EQ(kGoodDocument, ReadFile(path));
    }
  }
}

}  // namespace

#ifdef __linux__
// A directory that cannot be flushed: fsync is wrapped at link time
// (--wrap=fsync) in this test program, and fails for directories while
// armed.
std::atomic<int> g_DirectorySyncError{0};
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  struct stat st;
  const int error = g_DirectorySyncError.load();
  if (error && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

namespace {

// After the rename, the directory is flushed so that the rename is on the
// disk too; when that fails the write is no success: the caller hears that
// the new file is in place but not known to be kept.
TEST(FileServicesReplace, ADirectoryThatCannotBeFlushedIsReported) {
  TempDir dir;
  const std::string path = dir.Write("target.xml", kGoodDocument);
  g_DirectorySyncError = EIO;
  std::string reason;
  const bool replaced =
      filesvc::ReplaceWholeFile(path, [](std::FILE* f) { return std::fputs("<new/>", f) >= 0; }, reason);
  g_DirectorySyncError = 0;
  EXPECT_FALSE(replaced);
  EXPECT_EQ("the new file is in place, but its directory could not be flushed to the disk: " +
                std::string(std::strerror(EIO)),
            reason);
  EXPECT_EQ("<new/>", ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"target.xml"}, dir.Entries());
  // Flushed, it is a success.
  EXPECT_TRUE(filesvc::ReplaceWholeFile(path, [](std::FILE* f) { return std::fputs("<again/>", f) >= 0; }, reason))
      << reason;
}

}  // namespace

#else

namespace {

TEST(FileServicesReplace, ADirectoryThatCannotBeFlushedIsReported) {
  GTEST_SKIP() << "shown by wrapping fsync at link time, which is done on Linux only (Windows flushes no "
                  "directory: the move into place is written through)";
}

}  // namespace

#endif
