#ifndef XMLSERVICE_TEST_SUPPORT_H
#define XMLSERVICE_TEST_SUPPORT_H
// Helpers shared by the XML service tests: a builder and factory pair, short
// forms of the calls, last-error lookup, a printable form of a whole tree, a
// scratch directory and a way to run a call in a child process under limits.

#include "VYTError.h"
#include "VYTIDOMAttr.h"
#include "VYTIDOMComment.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMText.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTObjectModelerDiagnostics.h"
#include "VYTStringsExtras.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "XmlChildProcess.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace xmltest {

inline std::string S(const VYTUnicodeString& s) { return std::string(VYTStringView(s)); }
// The bytes of a literal, NUL bytes included.
template <size_t N>
std::string Raw(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}
inline VYTUnicodeString U(std::string text) { return VYTStringAdopt(std::move(text)); }

// The options the index code passes to Parse.
struct ParseOptions {
  VYTListValVYTUnicodeString names, values;
  ParseOptions() {
    names.Append("VYTDoValidation");
    values.Append("false");
    names.Append("VYTEnableNameSpaces");
    values.Append("false");
  }
};

struct WriteOptions {
  VYTListValVYTUnicodeString names, values;
  WriteOptions() = default;
  explicit WriteOptions(const char* indentation) {
    names.Append("VYTIndentation");
    values.Append(indentation);
  }
};

// The message of this thread's last error when it was recorded for `code`;
// empty otherwise.
inline std::string LastErrorMessage(HRESULT code) {
  VYTComponent_var<VYTError> record;
  record.Attach(VYTError::VYTGetLastError(code));
  return record ? S(record->GetNLSMessage()) : std::string();
}

class XmlService {
public:
  XmlService() {
    EXPECT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM));
    EXPECT_EQ(S_OK, CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX));
  }

  HRESULT ParseText(const std::string& text, VYTIDOMDocument_var& doc, const char* label = "memory.xml") {
    VYTISAXInputSource_var source;
    const HRESULT hr = factory->CreateInputSource(U(text), label, source);
    if (FAILED(hr)) return hr;
    ParseOptions o;
    return builder->Parse(source, doc, o.names, o.values, nullptr, nullptr);
  }

  HRESULT ParseFile(const std::string& path, VYTIDOMDocument_var& doc) {
    ParseOptions o;
    return builder->Parse(U(path), doc, o.names, o.values, nullptr, nullptr);
  }

  // Parses text that must be well-formed.
  VYTIDOMDocument_var Doc(const std::string& text) {
    VYTIDOMDocument_var doc;
    const HRESULT hr = ParseText(text, doc);
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
    EXPECT_TRUE(doc);
    return doc;
  }

  // The message of a parse that must fail (empty when it did not).
  std::string Refusal(const std::string& text, const char* label = "memory.xml") {
    VYTIDOMDocument_var doc;
    const HRESULT hr = ParseText(text, doc, label);
    EXPECT_TRUE(FAILED(hr)) << "accepted: " << testing::PrintToString(text.substr(0, 200));
    EXPECT_FALSE(doc);
    return FAILED(hr) ? LastErrorMessage(hr) : std::string();
  }

  std::string Write(const VYTIDOMNode_var& node, const WriteOptions& o = WriteOptions()) {
    VYTUnicodeString out;
    const HRESULT hr = builder->WriteToString(node, out, o.names, o.values);
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
    return S(out);
  }

  HRESULT WriteFile(const VYTIDOMNode_var& node, const std::string& path, const WriteOptions& o = WriteOptions()) {
    return builder->WriteToFile(node, U(path), o.names, o.values);
  }

  VYTIDOMDocument_var NewDocument(const char* rootName) {
    VYTIDOMImplementation_var impl;
    EXPECT_EQ(S_OK, builder->GetDOMImplementation(impl));
    VYTIDOMDocument_var doc;
    EXPECT_EQ(S_OK, impl->CreateDocument("", rootName, nullptr, doc));
    return doc;
  }

  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
};

inline VYTIDOMElement_var Root(const VYTIDOMDocument_var& doc) {
  VYTIDOMElement_var root;
  EXPECT_EQ(S_OK, doc->GetDocumentElement(root));
  return root;
}

inline std::vector<VYTIDOMNode_var> Children(const VYTIDOMNode_var& node) {
  VYTIDOMNodeList_var list;
  EXPECT_EQ(S_OK, node->GetChildNodes(list));
  std::vector<VYTIDOMNode_var> out;
  unsigned int n = 0;
  EXPECT_EQ(S_OK, list->GetLength(n));
  for (unsigned int i = 0; i < n; ++i) {
    VYTIDOMNode_var child;
    EXPECT_EQ(S_OK, list->Item(i, child));
    out.push_back(child);
  }
  return out;
}

// The element children alone, in order.
inline std::vector<VYTIDOMElement_var> ChildElements(const VYTIDOMNode_var& node) {
  std::vector<VYTIDOMElement_var> out;
  for (const VYTIDOMNode_var& c : Children(node)) {
    VYTIDOMElement_var e = c;
    if (e) out.push_back(e);
  }
  return out;
}

inline std::string Name(const VYTIDOMNode_var& node) {
  VYTUnicodeString s;
  EXPECT_EQ(S_OK, node->GetNodeName(s));
  return S(s);
}

inline std::string Value(const VYTIDOMNode_var& node) {
  VYTUnicodeString s;
  EXPECT_EQ(S_OK, node->GetNodeValue(s));
  return S(s);
}

// The kind of a node, told as a caller of the service tells it: by casting
// the handle, and by the name for the kinds that share an interface.
inline std::string KindOf(const VYTIDOMNode_var& node) {
  if (VYTIDOMDocument_var(node)) return "document";
  if (VYTIDOMElement_var(node)) return "element";
  if (VYTIDOMAttr_var(node)) return "attribute";
  if (VYTIDOMComment_var(node)) return "comment";
  if (VYTIDOMText_var(node)) return Name(node) == "#cdata-section" ? "cdata" : "text";
  return "pi";
}

// "name=value" of each attribute, in order.
inline std::vector<std::string> AttributeList(const VYTIDOMNode_var& node) {
  VYTIDOMNamedNodeMap_var map;
  EXPECT_EQ(S_OK, node->GetAttributes(map));
  std::vector<std::string> out;
  if (!map) return out;
  unsigned int n = 0;
  EXPECT_EQ(S_OK, map->GetLength(n));
  for (unsigned int i = 0; i < n; ++i) {
    VYTIDOMNode_var a;
    EXPECT_EQ(S_OK, map->Item(i, a));
    out.push_back(Name(a) + "=" + Value(a));
  }
  return out;
}

// Serialised form of a node list's kinds, e.g. "#text,b,#comment".
inline std::string ChildNames(const VYTIDOMNode_var& node) {
  std::string out;
  for (const VYTIDOMNode_var& c : Children(node)) out += (out.empty() ? "" : ",") + Name(c);
  return out;
}

// `text` with every byte outside printable ASCII as \xNN, so that trees that
// differ by a control character or an encoding show it in a failure.
inline std::string Printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The whole tree under `node`, one node a line, indented by depth: kind,
// name, value and attributes. Two trees are the same when their dumps are.
inline void DumpInto(const VYTIDOMNode_var& node, int depth, std::string& out) {
  const std::string kind = KindOf(node);
  out += std::string(2 * static_cast<size_t>(depth), ' ') + kind;
  if (kind == "element" || kind == "pi") out += " " + Printable(Name(node));
  if (kind != "element" && kind != "document") out += " \"" + Printable(Value(node)) + "\"";
  for (const std::string& a : AttributeList(node)) out += " @" + Printable(a);
  out += "\n";
  for (const VYTIDOMNode_var& c : Children(node)) DumpInto(c, depth + 1, out);
}

inline std::string Dump(const VYTIDOMNode_var& node) {
  std::string out;
  DumpInto(node, 0, out);
  return out;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether a message names a function of the parser underneath
// ("xmlParseCharRef: ...", "SAX.xmlSAX2NotationDecl(...)") or says "internal
// error": the service words every refusal itself.
inline bool NamesParserFunction(const std::string& message) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (const char* prefix : {"xml", "html"}) {
    const size_t n = std::strlen(prefix);
    for (size_t at = message.find(prefix); at != std::string::npos; at = message.find(prefix, at + 1)) {
      if (at > 0 && word(message[at - 1])) continue;
      size_t end = at + n;
      if (end >= message.size() || !std::isupper(static_cast<unsigned char>(message[end]))) continue;
      while (end < message.size() && word(message[end])) ++end;
      while (end < message.size() && message[end] == ' ') ++end;
      if (end < message.size() && (message[end] == ':' || message[end] == '(')) return true;
    }
  }
  for (const char* sign : {"SAX.", "SAX2.", "internal error", "Internal error"}) {
    if (message.find(sign) != std::string::npos) return true;
  }
  return false;
}

// A fresh directory under the system temp folder, removed at the end.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    std::ostringstream name;
    name << "vytxml-test-" << std::hex << rd() << rd();
    _Path = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(_Path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return _Path; }
  // The UTF-8 path of `name` (UTF-8) in the directory.
  std::string File(const std::string& name) const { return (_Path / std::filesystem::u8path(name)).u8string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << content;
    return path;
  }

  // The names in the directory (UTF-8), sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_Path)) {
      names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::filesystem::path _Path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifndef _WIN32
// The permission bits of the file at `path` (links followed).
inline unsigned ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return static_cast<unsigned>(st.st_mode & 07777);
}

// Sets the process's umask for the scope.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask) : _Old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(_Old); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  const mode_t _Old;
};
#endif

// ----- running a call in a child process -----

// What a child process did: how it ended, what it reported, and how much its
// resident memory grew above what it had when it started.
struct ChildOutcome {
  bool exited = false;
  int exitCode = -1;
  std::string stop;  // how a child that did not exit was stopped
  long memoryGrowthKb = -1;
  std::string report;

  bool Succeeded() const { return exited && exitCode == 0; }
  std::string Describe() const {
    std::ostringstream s;
    if (exited) s << "exit code " << exitCode;
    else s << "stopped: " << stop;
    s << ", memory growth " << memoryGrowthKb << " KiB, report: " << report;
    return s.str();
  }
};

struct ChildLimits {
  // Address space the child may add to what it has at the start (0: none
  // set). Allocations past it fail instead of taking the machine's memory
  // (under wine, which does not enforce that on Windows programs, the child
  // is stopped once past it).
  size_t extraAddressSpace = 0;
  // Largest file the child may write (0: none set); SIGXFSZ is then ignored
  // so that a write past it fails with EFBIG. POSIX systems only.
  size_t fileSize = 0;
  // The child is killed after this many seconds: a guard against a call that
  // blocks or loops, never a measure of speed.
  unsigned hangGuardSeconds = 120;
  // Working directory of the child (empty: unchanged).
  std::string directory;
};

// A call made in a child process: a text or a file is parsed. The report is
// "accepted" (followed by ": " and the tree as written when `showTree`), or
// "refused: " and the message. The child exits with 1 when the parse failed
// and still gave a document, with 0 otherwise.
struct ChildTask {
  enum class Kind { ParseText = 1, ParseFile = 2 };
  Kind kind = Kind::ParseText;
  std::string input;  // the text, or the file's path
  bool showTree = false;

  static ChildTask ParseText(std::string text, bool showTree = false) {
    return ChildTask{Kind::ParseText, std::move(text), showTree};
  }
  static ChildTask ParseFile(std::string path, bool showTree = false) {
    return ChildTask{Kind::ParseFile, std::move(path), showTree};
  }

  int Run(std::string& report) const {
    XmlService xml;
    VYTIDOMDocument_var doc;
    const HRESULT hr = kind == Kind::ParseFile ? xml.ParseFile(input, doc) : xml.ParseText(input, doc);
    if (FAILED(hr)) {
      report = "refused: " + LastErrorMessage(hr);
      return doc ? 1 : 0;
    }
    report = showTree ? "accepted: " + xml.Write(doc) : "accepted";
    return 0;
  }
};

#ifndef _WIN32

namespace detail {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "VmSize"); -1 when
// absent.
inline long StatusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace detail

// Runs `body(report)` in a forked child under `limits`. The body returns the
// child's exit code (0 for success) and may append to `report`, which the
// parent receives. Nothing of the child's state comes back otherwise, so the
// body checks what it needs itself. Only call this while no other thread
// runs. POSIX systems only: RunTaskInChild runs a task on every system.
template <class F>
ChildOutcome RunInChild(const ChildLimits& limits, F&& body) {
  ChildOutcome out;
  int channel[2];
  if (::pipe(channel) != 0) {
    out.report = std::string("pipe: ") + std::strerror(errno);
    return out;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.report = std::string("fork: ") + std::strerror(errno);
    ::close(channel[0]);
    ::close(channel[1]);
    return out;
  }
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(limits.hangGuardSeconds);
    std::string report;
    int code = 0;
    if (!limits.directory.empty() && ::chdir(limits.directory.c_str()) != 0) {
      report = std::string("chdir: ") + std::strerror(errno);
      code = 97;
    }
    if (code == 0 && limits.fileSize) {
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit fsize = {limits.fileSize, limits.fileSize};
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) code = 96;
    }
    if (code == 0 && limits.extraAddressSpace) {
      const rlim_t now = static_cast<rlim_t>(detail::StatusKb("VmSize")) * 1024;
      const struct rlimit as = {now + limits.extraAddressSpace, now + limits.extraAddressSpace};
      if (::setrlimit(RLIMIT_AS, &as) != 0) code = 95;
    }
    const long before = detail::StatusKb("VmRSS");
    if (code == 0) {
      try {
        code = body(report);
      } catch (const std::exception& e) {
        report += std::string(" exception: ") + e.what();
        code = 98;
      } catch (...) {
        report += " unknown exception";
        code = 98;
      }
    }
    const long growth = detail::StatusKb("VmHWM") - before;
    detail::WriteAll(channel[1], std::to_string(growth) + "\n" + report);
    ::close(channel[1]);
    ::_exit(code);
  }
  ::close(channel[1]);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exited = WIFEXITED(status);
  out.exitCode = out.exited ? WEXITSTATUS(status) : -1;
  if (WIFSIGNALED(status)) {
    out.stop = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  const size_t eol = received.find('\n');
  if (eol != std::string::npos) {
    out.memoryGrowthKb = std::strtol(received.c_str(), nullptr, 10);
    out.report = received.substr(eol + 1);
  }
  return out;
}

// Runs `task` in a forked child under `limits`.
inline ChildOutcome RunTaskInChild(const ChildLimits& limits, const ChildTask& task) {
  return RunInChild(limits, [&](std::string& report) { return task.Run(report); });
}

#else  // _WIN32

// Runs `task` in a child under `limits`: this program started again, which
// reads the task from a file in a scratch directory and leaves its report
// beside it (see RunTaskOfThisChild below). The working directory and the
// address space limit apply as on POSIX systems; a file size limit has no
// Windows counterpart and is refused. Only call this while no other thread
// runs.
inline ChildOutcome RunTaskInChild(const ChildLimits& limits, const ChildTask& task) {
  ChildOutcome out;
  if (limits.fileSize) {
    out.report = "a file size limit cannot be set on Windows";
    return out;
  }
  TempDir exchange;
  const std::string taskFile =
      exchange.Write("task", std::to_string(static_cast<int>(task.kind)) + " " + (task.showTree ? "1" : "0") + " " +
                                 std::to_string(limits.extraAddressSpace) + "\n" + task.input);
  const childprocess::Ending ending =
      childprocess::RunThisProgram(taskFile, limits.directory, limits.hangGuardSeconds);
  if (!ending.started) {
    out.report = ending.problem;
    return out;
  }
  if (!ending.finished) {
    out.stop = "still running after " + std::to_string(limits.hangGuardSeconds) + " s, killed";
  } else if (ending.exitCode == childprocess::kAddressSpaceExceeded) {
    out.stop = "its address space grew by more than " + std::to_string(limits.extraAddressSpace) + " bytes";
  } else {
    out.exited = true;
    out.exitCode = static_cast<int>(ending.exitCode);
  }
  const std::string received = ReadFile(taskFile + ".report");
  const size_t eol = received.find('\n');
  if (eol != std::string::npos) {
    out.memoryGrowthKb = std::strtol(received.c_str(), nullptr, 10);
    out.report = received.substr(eol + 1);
  } else if (out.exited) {
    // A child that ends without a word did not run the task.
    out.exitCode = 99;
    out.report = "no report from the child";
  }
  return out;
}

namespace detail {

// In a child started by RunTaskInChild: runs the task under its limits,
// writes the report and ends the process, before main; elsewhere nothing.
inline int RunTaskOfThisChild() {
  const std::string taskFile = childprocess::TaskFileOfThisProcess();
  if (taskFile.empty()) return 0;
  const std::string text = ReadFile(taskFile);
  ChildTask task;
  int kind = 0, showTree = 0;
  unsigned long long extraAddressSpace = 0;
  const size_t eol = text.find('\n');
  std::string report;
  int code = 0;
  if (eol == std::string::npos ||
      std::sscanf(text.c_str(), "%d %d %llu", &kind, &showTree, &extraAddressSpace) != 3) {
    report = "the task file cannot be read";
    code = 97;
  } else {
    task.kind = static_cast<ChildTask::Kind>(kind);
    task.showTree = showTree != 0;
    task.input = text.substr(eol + 1);
  }
  if (code == 0 && extraAddressSpace && !childprocess::LimitAddressSpace(extraAddressSpace, report)) code = 95;
  const long before = childprocess::ResidentKb();
  if (code == 0) {
    try {
      code = task.Run(report);
    } catch (const std::exception& e) {
      report += std::string(" exception: ") + e.what();
      code = 98;
    } catch (...) {
      report += " unknown exception";
      code = 98;
    }
  }
  const long growth = childprocess::PeakResidentKb() - before;
  {
    std::ofstream out(std::filesystem::u8path(taskFile + ".report"), std::ios::binary);
    out << growth << "\n" << report;
  }
  childprocess::EndNow(code);
}

inline const int kTaskOfThisChild = RunTaskOfThisChild();

}  // namespace detail

#endif  // _WIN32

}  // namespace xmltest

#endif
