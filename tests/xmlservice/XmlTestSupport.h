#ifndef XMLSERVICE_TEST_SUPPORT_H
#define XMLSERVICE_TEST_SUPPORT_H
// Helpers shared by the XML service tests: a builder and factory pair, short
// forms of the calls, last-error lookup, a printable form of a whole tree,
// and the parse a child process runs under limits. The scratch folder and
// the child runner are the tests' shared ones (tests/support).

#include "ChildProcess.h"
#include "TempDir.h"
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

#ifndef _WIN32
// The system calls the tests make themselves (files, pipes, modes).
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

using plm3dtest::ReadFile;
using plm3dtest::TempDir;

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

// ----- running a parse in a child process -----

using plm3dtest::ChildLimits;
using plm3dtest::ChildOutcome;
#ifndef _WIN32
using plm3dtest::RunInChild;
#endif

// A parse run in a child process: a text or a file is parsed. The report is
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

  // The task as the child receives it: its kind and whether to show the
  // tree, then the input; and back.
  std::string Encode() const { return std::to_string(static_cast<int>(kind)) + (showTree ? "1" : "0") + input; }
  static ChildTask Decode(const std::string& text) {
    ChildTask task;
    if (text.size() >= 2) {
      task.kind = static_cast<Kind>(text[0] - '0');
      task.showTree = text[1] == '1';
      task.input = text.substr(2);
    }
    return task;
  }
};

inline const plm3dtest::ChildTaskRegistration kParseInChild(
    "xmlservice-parse", [](const std::string& input, std::string& report) { return ChildTask::Decode(input).Run(report); });

// Runs `task` in a child process under `limits`, on every system. Only call
// this while no other thread runs.
inline ChildOutcome RunTaskInChild(const ChildLimits& limits, const ChildTask& task) {
  return plm3dtest::RunTaskInChild(limits, "xmlservice-parse", task.Encode());
}

}  // namespace xmltest

#endif
