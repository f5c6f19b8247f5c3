// The conformance driver's answers: the runner trusts its exit codes and its
// canonical dump, so a driver that accepted everything, or dumped two
// different trees alike, would make every figure of the suite wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"
#ifdef _WIN32
#include "WindowsHandle.h"  // <windows.h>, for the program's own path
#endif

namespace {

// A scratch folder (on Windows its removal waits a moment for the driver's
// handles on its output files, let go a moment after its end is seen).
using Scratch = plm3dtest::TempDir;

std::string ReadAll(const std::string& path) { return plm3dtest::ReadFile(path); }

struct Outcome {
  int code = -1;
  std::string out, err;
};

#ifdef _WIN32
// The driver is built beside this program.
std::string DriverPath() {
  std::vector<wchar_t> self(MAX_PATH);
  DWORD n = 0;
  while ((n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) >= self.size()) {
    self.resize(self.size() * 2);
  }
  return (std::filesystem::path(std::wstring(self.data(), n)).parent_path() / XML_CONFORMANCE_DRIVER).u8string();
}
#else
std::string DriverPath() { return XML_CONFORMANCE_DRIVER; }
#endif

// Runs the driver with its output and errors in files and no input.
Outcome RunDriver(const Scratch& scratch, const std::vector<std::string>& args) {
  plm3dtest::ChildLaunch launch;
  launch.program = DriverPath();
  launch.args = args;
  launch.in = plm3dtest::kNullDevice;
  launch.out = scratch.File("stdout");
  launch.err = scratch.File("stderr");
  // A driver that hangs ends instead of the test.
  const plm3dtest::ChildEnding ending = plm3dtest::RunChild(launch, 60000);
  Outcome o;
  if (!ending.started) {
    ADD_FAILURE() << "the driver could not be started: " << ending.problem;
  } else if (ending.timedOut) {
    ADD_FAILURE() << "the driver ran for a minute and was stopped";
  } else {
    o.code = ending.exitCode;
  }
  o.out = ReadAll(launch.out);
  o.err = ReadAll(launch.err);
  return o;
}

// Every kind of node the dump tells apart, with the escapes of its quoting;
// the attributes out of name order.
const char* const kAllKinds =
    "<?first?><a y=\"&lt;&quot;2\" x=\"1\">t\n<!--c--><?p d?><![CDATA[z\\]]><b/></a>";
const char* const kAllKindsDump =
    "document\n"
    "  pi first \"\"\n"
    "  element a\n"
    "    @y=\"<\\\"2\"\n"
    "    @x=\"1\"\n"
    "    text \"t\\n\"\n"
    "    comment \"c\"\n"
    "    pi p \"d\"\n"
    "    cdata \"z\\\\\"\n"
    "    element b\n";

TEST(XmlConformanceDriver, DumpsEveryKindOfNodeInOrder) {
  Scratch scratch;
  const Outcome o = RunDriver(scratch, {"--dump", scratch.Write("all.xml", kAllKinds)});
  EXPECT_EQ(0, o.code) << o.err;
  EXPECT_EQ(kAllKindsDump, o.out);
}

// The form of the suite's OUTPUT files: attributes by name, no comment,
// CDATA as text, start and end tags, a space after a PI target.
TEST(XmlConformanceDriver, WritesTheCanonicalForm) {
  Scratch scratch;
  struct Case {
    const char* document;
    const char* canonical;
  };
  const Case cases[] = {
      {kAllKinds, "<?first ?><a x=\"1\" y=\"&lt;&quot;2\">t&#10;<?p d?>z\\<b></b></a>"},
      {"<a>&amp;&lt;&gt;\"\t\r\n&#13;</a>", "<a>&amp;&lt;&gt;&quot;&#9;&#10;&#13;</a>"},
      {"<a v=\"&#9;&#10;&#13;&amp;\"/>", "<a v=\"&#9;&#10;&#13;&amp;\"></a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const Outcome o = RunDriver(scratch, {"--canonical", scratch.Write("c.xml", c.document)});
    EXPECT_EQ(0, o.code) << o.err;
    EXPECT_EQ(c.canonical, o.out);
  }
}

TEST(XmlConformanceDriver, ExitCodes) {
  Scratch scratch;
  const std::string good = scratch.Write("good.xml", kAllKinds);
  const std::string unclosed = scratch.Write("unclosed.xml", "<a><b></a>");
  const std::string twoRoots = scratch.Write("two.xml", "<a/><b/>");
  // Its name is UTF-8 to the service however the system passes arguments.
  const std::string unicode = scratch.Write("\xC3\x9Cn\xC3\xAF" "code.xml", kAllKinds);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* errorStart;  // what standard error begins with; null: empty
  };
  const Case cases[] = {
      {"accepted", {good}, 0, nullptr},
      {"accepted from a path holding non-ASCII letters", {unicode}, 0, nullptr},
      {"accepted, written back and read back the same", {"--roundtrip", good}, 0, nullptr},
      {"options in any order", {"--dump", "--roundtrip", "--", good}, 0, nullptr},
      {"mismatched end tag", {unclosed}, 1, "refused: "},
      {"mismatched end tag, round trip asked", {"--roundtrip", unclosed}, 1, "refused: "},
      {"two root elements", {twoRoots}, 1, "refused: "},
      {"missing file", {scratch.File("absent.xml")}, 1, "refused: "},
      {"no file", {}, 2, "usage: "},
      {"unknown option", {"--fast", good}, 2, "usage: "},
      {"two files", {good, good}, 2, "usage: "},
      {"dump and canonical form at once", {"--dump", "--canonical", good}, 2, "usage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = RunDriver(scratch, c.args);
    EXPECT_EQ(c.code, o.code) << o.err;
    if (c.errorStart == nullptr) {
      EXPECT_EQ("", o.err);
    } else {
      EXPECT_EQ(0u, o.err.rfind(c.errorStart, 0)) << o.err;
      // A refusal names what is wrong: more than the prefix alone.
      EXPECT_GT(o.err.size(), std::string(c.errorStart).size() + 2) << o.err;
    }
  }
}

}  // namespace
