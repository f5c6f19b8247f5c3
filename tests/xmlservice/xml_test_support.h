/*
 * Text goes into an in-memory source made by the factory, the builder parses it into a document,
 * and the free functions read nodes and attributes back as std::string values that gtest can
 * compare and print. XmlService comes first in a test, since its constructor makes both
 * components. Most helpers record a failed call with EXPECT_EQ and still return; ParseText and
 * ParseFile hand the HRESULT back instead, so a test can expect a failure. Options travel as two
 * lists, where a name and its value share one index.
 */
#ifndef XMLSERVICE_TEST_SUPPORT_H
#define XMLSERVICE_TEST_SUPPORT_H
// Helpers shared by the XML service tests: a builder and factory pair, short
// forms of the calls, last-error lookup and a scratch directory.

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

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace xmltest {

// The result is a copy and may outlive `s`.
inline std::string S(const VYTUnicodeString& s) { return std::string(VYTStringView(s)); }
// Taken by value and moved on, so a caller that passes a named string keeps its own text.
inline VYTUnicodeString U(std::string text) { return VYTStringAdopt(std::move(text)); }

// The options the index code passes to Parse.
struct ParseOptions {
  // Append to both lists together: one entry missing would pair the later names with the wrong
  // values.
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
  // Without an indentation both lists stay empty and no option is passed.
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
    // ASSERT_EQ returns from the function it stands in, which a constructor does not allow, so a
    // failure here is recorded and the test goes on.
    EXPECT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM));
    EXPECT_EQ(S_OK, CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX));
  }

  HRESULT ParseText(const std::string& text, VYTIDOMDocument_var& doc, const char* label = "memory.xml") {
    VYTISAXInputSource_var source;
    const HRESULT hr = factory->CreateInputSource(U(text), label, source);
    // Without a source there is nothing to parse: `doc` is left as the caller passed it.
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
    // The message is looked up only when the check fails; gtest skips the streamed part otherwise.
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
    EXPECT_TRUE(doc);
    return doc;
  }

  std::string Write(const VYTIDOMNode_var& node, const WriteOptions& o = WriteOptions()) {
    VYTUnicodeString out;
    const HRESULT hr = builder->WriteToString(node, out, o.names, o.values);
    EXPECT_EQ(S_OK, hr) << LastErrorMessage(hr);
    return S(out);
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
  // The length is read once, so the result holds one handle for each index from 0 to n - 1, text
  // and comments included.
  EXPECT_EQ(S_OK, list->GetLength(n));
  for (unsigned int i = 0; i < n; ++i) {
    VYTIDOMNode_var child;
    EXPECT_EQ(S_OK, list->Item(i, child));
    out.push_back(child);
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

inline VYTIDOMNode::NodeType Type(const VYTIDOMNode_var& node) {
  // A starting value, so that a failed call does not return an indeterminate one.
  VYTIDOMNode::NodeType t = VYTIDOMNode::DOCUMENT_TYPE_NODE;
  EXPECT_EQ(S_OK, node->GetNodeType(t));
  return t;
}

// "name=value" of each attribute, in order.
inline std::vector<std::string> AttributeList(const VYTIDOMNode_var& node) {
  VYTIDOMNamedNodeMap_var map;
  EXPECT_EQ(S_OK, node->GetAttributes(map));
  std::vector<std::string> out;
  // A call that succeeds without handing out a map counts as no attributes.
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

// A fresh directory under the system temp folder, removed at the end.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    std::ostringstream name;
    // Two random draws in the name keep test processes running side by side out of each other's
    // directory.
    name << "vytxml-test-" << std::hex << rd() << rd();
    _Path = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(_Path);
  }
  ~TempDir() {
    // The overload with an error code does not throw for a file system error, so a file that
    // cannot be removed does not end the test run from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(_Path, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Only builds the path; nothing is created.
  std::string File(const std::string& name) const { return (_Path / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    // The stream is a temporary, closed at the end of this statement, so the content can be read
    // as soon as the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

private:
  std::filesystem::path _Path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  s << in.rdbuf();
  return s.str();
}

}  // namespace xmltest

#endif
