// The conformance driver's answers: the runner trusts its exit codes and its
// canonical dump, so a driver that accepted everything, or dumped two
// different trees alike, would make every figure of the suite wrong.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace {

class Scratch {
public:
  Scratch() {
    std::random_device rd;
    std::ostringstream name;
    name << "xml-conformance-driver-" << std::hex << rd() << rd();
    _Path = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(_Path);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(_Path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string File(const std::string& name) const { return (_Path / std::filesystem::u8path(name)).u8string(); }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << content;
    return path;
  }

private:
  std::filesystem::path _Path;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

#ifdef _WIN32
// `arg` as one argument of a command line, as the C runtime splits it:
// quoted, with backslashes doubled before a quote (escaped or closing).
std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// An inheritable handle on `path`, for a child's standard stream.
HANDLE StreamFile(const std::wstring& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The driver is built beside this program.
std::wstring DriverPath() {
  std::vector<wchar_t> self(MAX_PATH);
  DWORD n = 0;
  while ((n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) >= self.size()) {
    self.resize(self.size() * 2);
  }
  return (std::filesystem::path(std::wstring(self.data(), n)).parent_path() / XML_CONFORMANCE_DRIVER).wstring();
}

// Runs the driver with its output and errors in files and no input.
Outcome RunDriver(const Scratch& scratch, const std::vector<std::string>& args) {
  const std::wstring driver = DriverPath();
  std::wstring command = QuotedArgument(driver);
  for (const std::string& a : args) command += L" " + QuotedArgument(std::filesystem::u8path(a).wstring());
  const std::string out = scratch.File("stdout"), err = scratch.File("stderr");
  const HANDLE input = StreamFile(L"NUL", false);
  const HANDLE output = StreamFile(std::filesystem::u8path(out).wstring(), true);
  const HANDLE errors = StreamFile(std::filesystem::u8path(err).wstring(), true);
  Outcome o;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const bool ready = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE;
  if (ready && ::CreateProcessW(driver.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) o.code = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "the driver could not be started: Windows error " << ::GetLastError();
  }
  for (const HANDLE h : {input, output, errors}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  o.out = ReadAll(out);
  o.err = ReadAll(err);
  return o;
}
#else
// Single quotes for the shell; the scratch paths hold none.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Outcome RunDriver(const Scratch& scratch, const std::vector<std::string>& args) {
  std::string command = Quoted(XML_CONFORMANCE_DRIVER);
  for (const std::string& a : args) command += " " + Quoted(a);
  const std::string out = scratch.File("stdout"), err = scratch.File("stderr");
  command += " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null";
  const int status = std::system(command.c_str());
  Outcome o;
  if (status != -1 && WIFEXITED(status)) o.code = WEXITSTATUS(status);
  o.out = ReadAll(out);
  o.err = ReadAll(err);
  return o;
}
#endif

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
