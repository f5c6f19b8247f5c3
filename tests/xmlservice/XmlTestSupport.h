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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
  std::string File(const std::string& name) const { return (_Path / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The names in the directory, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(_Path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  std::filesystem::path _Path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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

// ----- running a call in a child process -----

// What a child process did: how it ended, what it reported, and how much its
// resident memory grew above what it had when it started.
struct ChildOutcome {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  long memoryGrowthKb = -1;
  std::string report;

  bool Succeeded() const { return exited && exitCode == 0; }
  std::string Describe() const {
    std::ostringstream s;
    if (exited) s << "exit code " << exitCode;
    else s << "killed by signal " << signal << " (" << strsignal(signal) << ")";
    s << ", memory growth " << memoryGrowthKb << " KiB, report: " << report;
    return s.str();
  }
};

struct ChildLimits {
  // Address space the child may add to what it has at the start (0: none
  // set). Allocations past it fail instead of taking the machine's memory.
  size_t extraAddressSpace = 0;
  // Largest file the child may write (0: none set); SIGXFSZ is then ignored
  // so that a write past it fails with EFBIG.
  size_t fileSize = 0;
  // The child is killed after this many seconds: a guard against a call that
  // blocks or loops, never a measure of speed.
  unsigned hangGuardSeconds = 120;
  // Working directory of the child (empty: unchanged).
  std::string directory;
};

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
// runs.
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
  out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const size_t eol = received.find('\n');
  if (eol != std::string::npos) {
    out.memoryGrowthKb = std::strtol(received.c_str(), nullptr, 10);
    out.report = received.substr(eol + 1);
  }
  return out;
}

}  // namespace xmltest

#endif
