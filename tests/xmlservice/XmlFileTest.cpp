// Files: WriteToFile replaces a file durably (a failure leaves the old one
// byte for byte), keeps modes and follows links; Parse reads regular files
// of bounded size only, refusing anything else before reading it. What needs
// POSIX file system features (file size limits, permission bits, symbolic
// links, FIFOs) is skipped on Windows; XmlPathTest.cpp covers the file layer
// on both systems.

#include "XmlTestSupport.h"

#ifndef _WIN32
#include <grp.h>
#endif

using namespace xmltest;

namespace {

const char kGood[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<good>old content</good>";

#ifndef _WIN32
// A document whose text is about `bytes` long.
VYTIDOMDocument_var LargeDocument(XmlService& xml, size_t bytes) {
  VYTIDOMDocument_var doc = xml.NewDocument("large");
  VYTIDOMText_var text;
  EXPECT_EQ(S_OK, doc->CreateTextNode(U(std::string(bytes, 'x')), text));
  EXPECT_EQ(S_OK, Root(doc)->AppendChild(VYTIDOMNode_var(text)));
  return doc;
}

// Writes `doc` over `path` in a child whose files may not grow past
// `limit` bytes; the child reports the code and message.
ChildOutcome WriteUnderFileSizeLimit(XmlService& xml, const VYTIDOMDocument_var& doc, const std::string& path,
                                     size_t limit, const WriteOptions& options = WriteOptions()) {
  ChildLimits limits;
  limits.fileSize = limit;
  return RunInChild(limits, [&](std::string& report) {
    const HRESULT hr = xml.WriteFile(doc, path, options);
    report = (SUCCEEDED(hr) ? "written" : "failed: " + LastErrorMessage(hr));
    return 0;
  });
}
#endif

TEST(XmlFiles, FailedOverwriteKeepsTheOldFileByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make a write fail part way";
#else
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var large = LargeDocument(xml, 1 << 20);
  // One long text, and many elements written through the file buffer.
  VYTIDOMDocument_var wide = xml.NewDocument("wide");
  for (int i = 0; i < 20000; ++i) {
    VYTIDOMElement_var e;
    ASSERT_EQ(S_OK, wide->CreateElement("element", e));
    ASSERT_EQ(S_OK, Root(wide)->AppendChild(VYTIDOMNode_var(e)));
  }
  const struct {
    const char* what;
    VYTIDOMDocument_var doc;
    const char* indent;
  } cases[] = {{"a long text", large, "0"}, {"many elements", wide, "0"}, {"many elements, indented", wide, "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("good.xml", kGood);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    const ChildOutcome child = WriteUnderFileSizeLimit(xml, c.doc, path, 64 * 1024, WriteOptions(c.indent));
    ASSERT_TRUE(child.Succeeded()) << child.Describe();
    EXPECT_TRUE(Contains(child.report, "failed: ")) << child.report;
    EXPECT_TRUE(Contains(child.report, "\"" + path + "\"")) << child.report;
    EXPECT_TRUE(Contains(child.report, std::strerror(EFBIG))) << child.report;
    EXPECT_EQ(kGood, ReadFile(path));
    EXPECT_EQ(0640u, ModeOf(path));
    EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries()) << "a temporary file was left";
  }
  // A failed write to a new file leaves nothing.
  const std::string fresh = dir.File("fresh.xml");
  const ChildOutcome child = WriteUnderFileSizeLimit(xml, large, fresh, 64 * 1024);
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_TRUE(Contains(child.report, "failed: ")) << child.report;
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries());

  // Under the limit the same write replaces the file.
  const VYTIDOMDocument_var small = xml.Doc("<small>new</small>");
  const std::string path = dir.File("good.xml");
  const ChildOutcome fits = WriteUnderFileSizeLimit(xml, small, path, 64 * 1024);
  ASSERT_TRUE(fits.Succeeded()) << fits.Describe();
  EXPECT_EQ("written", fits.report);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<small>new</small>", ReadFile(path));
  EXPECT_EQ(0640u, ModeOf(path));
  EXPECT_EQ(std::vector<std::string>{"good.xml"}, dir.Entries());
#endif
}

TEST(XmlFiles, FullDeviceFailsAndNamesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full";
#else
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  XmlService xml;
  const VYTIDOMDocument_var doc = LargeDocument(xml, 100000);
  const HRESULT hr = xml.WriteFile(doc, "/dev/full");
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_TRUE(Contains(LastErrorMessage(hr), "\"/dev/full\"")) << LastErrorMessage(hr);
  EXPECT_TRUE(Contains(LastErrorMessage(hr), std::strerror(ENOSPC))) << LastErrorMessage(hr);
#endif
}

// The null device is written as it is: it stays a device (POSIX), and
// nothing is made beside it (Windows, where "NUL" names it in any folder).
TEST(XmlFiles, DevicesAreWrittenInPlace) {
  XmlService xml;
#ifdef _WIN32
  TempDir dir;
  // Written from the scratch folder, a temporary file or a file named NUL
  // would show there.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const HRESULT hr = xml.WriteFile(xml.Doc("<r/>"), "NUL");
  std::filesystem::current_path(here);
  EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
  EXPECT_EQ(std::vector<std::string>{}, dir.Entries());
#else
  EXPECT_EQ(S_OK, xml.WriteFile(xml.Doc("<r/>"), "/dev/null")) << LastErrorMessage(E_FAIL);
  struct stat st;
  ASSERT_EQ(0, ::stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
}

TEST(XmlFiles, ANewFileGetsTheUmasksModeAndAnOldOneKeepsItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no POSIX permission bits or umask";
#else
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<r/>");
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    const std::string path = dir.File("new-" + std::to_string(mask) + ".xml");
    {
      ScopedUmask umask(mask);
      ASSERT_EQ(S_OK, xml.WriteFile(doc, path)) << LastErrorMessage(E_FAIL);
    }
    EXPECT_EQ(0666u & ~static_cast<unsigned>(mask), ModeOf(path));
  }
  for (const unsigned mode : {0640u, 0600u, 0604u, 0644u, 0755u}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
    const std::string path = dir.Write("old.xml", kGood);
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    ScopedUmask umask(077);
    ASSERT_EQ(S_OK, xml.WriteFile(doc, path)) << LastErrorMessage(E_FAIL);
    EXPECT_EQ(mode, ModeOf(path));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", ReadFile(path));
  }
#endif
}

// A file the caller may not write is refused before anything is written,
// as a plain write would refuse it, though the directory would let a new
// file be renamed over it; one it may write is replaced, keeping its owner.
// Other users are the test's own when it runs as root (a child takes the
// other user's ids); a privileged writer is held to a file that no one may
// write. Windows has no owners and mode bits (XmlPathTest.cpp refuses a
// read-only file there).
TEST(XmlFiles, AFileTheCallerMayNotWriteIsRefusedAndOneItMayIsReplacedKeepingItsOwner) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no owner and mode bits";
#else
  XmlService xml;
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0777));  // anyone may make and rename files here
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOther = 65534;  // nobody
  const uid_t me = ::geteuid();
  const struct {
    const char* what;
    bool needsRoot;
    uid_t owner;
    unsigned mode;
    bool writerIsOther;  // written by a child with the other user's ids
    bool replaced;
  } cases[] = {
      {"my read-only file", false, me, 0444, false, false},
      {"another's read-only file, written by root", true, kOther, 0444, false, false},
      {"another's file that root may write", true, kOther, 0644, false, true},
      {"another's file that anyone may write, written by root", true, kOther, 0666, false, true},
      {"root's file, written by another", true, 0, 0644, true, false},
      {"root's file that anyone may write, written by another", true, 0, 0666, true, true},
      {"root's file that root's group may write, written by another", true, 0, 0664, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // only root can give a file another owner
    const std::string path = dir.Write("target.xml", kGood);
    ASSERT_EQ(0, ::chown(path.c_str(), c.owner, c.owner));
    ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
    std::string outcome;
    if (c.writerIsOther) {
      const ChildOutcome child = RunInChild(ChildLimits(), [&](std::string& report) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0) {
          report = "cannot take the other user's ids";
          return 2;
        }
        const HRESULT hr = xml.WriteFile(xml.Doc("<new/>"), path);
        report = SUCCEEDED(hr) ? "written" : LastErrorMessage(hr);
        return 0;
      });
      ASSERT_TRUE(child.Succeeded()) << child.Describe();
      outcome = child.report;
    } else {
      const HRESULT hr = xml.WriteFile(xml.Doc("<new/>"), path);
      outcome = SUCCEEDED(hr) ? "written" : LastErrorMessage(hr);
    }
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    if (c.replaced) {
      EXPECT_EQ("written", outcome);
      EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<new/>", ReadFile(path));
      // Kept: the owner, where the writer may give the file one, and the mode.
      if (root && !c.writerIsOther) {
        EXPECT_EQ(c.owner, st.st_uid);
      }
      EXPECT_EQ(c.mode, st.st_mode & 07777);
    } else {
      EXPECT_EQ("Cannot write XML file \"" + path + "\": Permission denied", outcome);
      EXPECT_EQ(kGood, ReadFile(path));
      EXPECT_EQ(c.owner, st.st_uid);
    }
    EXPECT_EQ(std::vector<std::string>{"target.xml"}, dir.Entries());
    ::chmod(path.c_str(), 0644);
  }
#endif
}

TEST(XmlFiles, WritingThroughALinkReplacesItsTargetAndKeepsTheLink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and wine makes none (its CreateSymbolicLinkW is a stub)";
#else
  XmlService xml;
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "sub");
  const VYTIDOMDocument_var doc = xml.Doc("<replaced/>");
  const std::string written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<replaced/>";
  const struct {
    const char* what;
    const char* link;
    const char* linkText;    // what the link holds
    const char* target;      // the file it leads to, in the directory
    const char* secondLink;  // a link to the link, or null
  } cases[] = {
      {"absolute link", "abs.xml", nullptr, "sub/abs-target.xml", nullptr},
      {"relative link", "rel.xml", "sub/rel-target.xml", "sub/rel-target.xml", nullptr},
      {"relative link from a subdirectory", "sub/up.xml", "../up-target.xml", "up-target.xml", nullptr},
      {"chain of two links", "chain.xml", "sub/chain-middle.xml", "sub/chain-target.xml", "sub/chain-middle.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.Write(c.target, kGood);
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    const std::string link = dir.File(c.link);
    if (c.secondLink) {
      // link -> middle -> target
      ASSERT_EQ(0, ::symlink("chain-target.xml", dir.File(c.secondLink).c_str()));
      ASSERT_EQ(0, ::symlink(c.linkText, link.c_str()));
    } else {
      ASSERT_EQ(0, ::symlink(c.linkText ? c.linkText : target.c_str(), link.c_str()));
    }
    ASSERT_EQ(S_OK, xml.WriteFile(doc, link)) << LastErrorMessage(E_FAIL);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(written, ReadFile(target));
    EXPECT_EQ(0640u, ModeOf(target));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
  }
  // A link to a file not there yet makes the file.
  const std::string dangling = dir.File("dangling.xml");
  ASSERT_EQ(0, ::symlink("sub/made.xml", dangling.c_str()));
  ASSERT_EQ(S_OK, xml.WriteFile(doc, dangling)) << LastErrorMessage(E_FAIL);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(written, ReadFile(dir.File("sub/made.xml")));
  // No temporary file is left anywhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    EXPECT_FALSE(Contains(entry.path().filename().string(), ".tmp")) << entry.path();
  }
#endif
}

// A directory, and on POSIX systems a loop of links, cannot be written: the
// refusal names the path and nothing is changed or left beside it.
TEST(XmlFiles, LinkLoopsAndDirectoriesAreRefusedAndLeftAlone) {
  XmlService xml;
  TempDir dir;
  const VYTIDOMDocument_var doc = xml.Doc("<r/>");
  std::filesystem::create_directories(dir.Path() / "a-directory");
  std::vector<std::string> refused = {dir.File("a-directory")};
  std::vector<std::string> entries = {"a-directory"};
#ifndef _WIN32
  ASSERT_EQ(0, ::symlink("loop-b.xml", dir.File("loop-a.xml").c_str()));
  ASSERT_EQ(0, ::symlink("loop-a.xml", dir.File("loop-b.xml").c_str()));
  refused.insert(refused.begin(), dir.File("loop-a.xml"));
  entries = {"a-directory", "loop-a.xml", "loop-b.xml"};
#endif
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    const HRESULT hr = xml.WriteFile(doc, path);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(Contains(LastErrorMessage(hr), "\"" + path + "\"")) << LastErrorMessage(hr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a-directory"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "a-directory"));
  EXPECT_EQ(entries, dir.Entries());
}

// A name as long as the file system allows is written like any other: the
// new file gets a short name of its own beside the target, never one made
// longer from the target's name.
TEST(XmlFiles, AFileNameOfTheLongestLengthCanBeWritten) {
  XmlService xml;
  TempDir dir;
  const std::string path = dir.File(std::string(251, 'n') + ".xml");
  const HRESULT hr = xml.WriteFile(xml.Doc("<r/>"), path);
  EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", ReadFile(path));
}

// ----- bounded reading -----

TEST(XmlFiles, ParseRefusesWhatIsNotABoundedRegularFileAtOnce) {
  TempDir dir;
  const std::string sparse = dir.File("sparse.xml");
  std::filesystem::resize_file(dir.Write("sparse.xml", ""), (std::uintmax_t{1} << 30) + 1);

  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a directory", dir.Path().u8string(), "directory"},
      {"a sparse file of 1 GiB and a byte", sparse, "larger than the 1 GiB"},
  };
#ifdef _WIN32
  cases.push_back({"the null device", "NUL", "not a regular file"});
#else
  const std::string fifo = dir.File("pipe.xml");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string link = dir.File("link-to-pipe.xml");
  ASSERT_EQ(0, ::symlink(fifo.c_str(), link.c_str()));
  cases.insert(cases.end(), {{"a FIFO without a writer", fifo, "not a regular file"},
                             {"a link to a FIFO", link, "not a regular file"},
                             {"/dev/zero", "/dev/zero", "not a regular file"},
                             {"/dev/null", "/dev/null", "not a regular file"}});
#endif
  ChildLimits limits;
  limits.extraAddressSpace = size_t{256} << 20;  // far below what reading any of them would take
  limits.hangGuardSeconds = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome child = RunTaskInChild(limits, ChildTask::ParseFile(c.path));
    ASSERT_TRUE(child.Succeeded()) << "the parse blocked or read the file: " << child.Describe();
    EXPECT_TRUE(Contains(child.report, "refused: ")) << child.report;
    EXPECT_TRUE(Contains(child.report, "\"" + c.path + "\"")) << child.report;
    EXPECT_TRUE(Contains(child.report, c.reason)) << child.report;
    EXPECT_LT(child.memoryGrowthKb, 32 * 1024) << child.Describe();
  }
}

TEST(XmlFiles, ParseReadsARegularFileThroughALink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and wine makes none (its CreateSymbolicLinkW is a stub)";
#else
  XmlService xml;
  TempDir dir;
  const std::string target = dir.Write("target.xml", "<linked/>");
  const std::string link = dir.File("link.xml");
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  VYTIDOMDocument_var doc;
  ASSERT_EQ(S_OK, xml.ParseFile(link, doc)) << LastErrorMessage(E_FAIL);
  EXPECT_EQ("linked", Name(Root(doc)));
#endif
}

}  // namespace
