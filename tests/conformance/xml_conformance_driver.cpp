// Runs the XML document service on one file, for the conformance runner.
//
//   xml_conformance_driver [--roundtrip] [--dump | --canonical] FILE
//
// Parses FILE with the document builder, the way the index code does
// (validation and namespaces off, no resolver, no handler).
//
// With --roundtrip, an accepted document is written back to text with
// WriteToString, that text is parsed again from memory, and the two trees are
// compared through their dumps (see Dumper); the first line that differs is
// printed. With --dump the dump of the parsed tree goes to standard output;
// with --canonical its canonical XML form (see Canonical), which the suite's
// OUTPUT files hold for many of its tests, goes there instead.
//
// Only the service's public contract is used: node kinds are told apart by
// casting the handle (element, text) and by the node name ("#text",
// "#cdata-section", "#comment"; any other non-element name is a processing
// instruction's target).
//
// Exit codes:
//   0  accepted (and, with --roundtrip, the written text reads back the same)
//   1  refused; the service's last-error message is on standard error
//   2  bad command line
//   3  round trip failed: the written text was refused, or read back as
//      another tree
//   4  internal trouble: the service could not be made, a call on an
//      accepted tree failed, or an exception escaped

#include "VYTError.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNode.h"
#include "VYTIDOMNodeList.h"
#include "VYTIDOMText.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTUnicodeString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#endif

namespace {

enum ExitCode {
  kAccepted = 0,
  kRefused = 1,
  kUsage = 2,
  kRoundTripFailed = 3,
  kTrouble = 4,
};

// A failing call on a tree the service has accepted: the driver stops with
// kTrouble and this message.
struct Trouble {
  std::string message;
};

std::string Text(const VYTUnicodeString& s) {
  return std::string(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInChar()));
}

// The message of this thread's last error when it was recorded for `code`.
std::string LastErrorMessage(HRESULT code) {
  VYTComponent_var<VYTError> record;
  record.Attach(VYTError::VYTGetLastError(code));
  if (!record) return "(no last-error record for this failure)";
  return Text(record->GetNLSMessage());
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw Trouble{std::string(what) + " failed: " + LastErrorMessage(hr)};
}

// A value quoted on one line: backslash, double quote and every byte below
// 0x20 or 0x7F are escaped, other bytes are kept as they are, so two dumps
// are equal exactly when the texts are.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string NameOf(const VYTIDOMNode_var& node) {
  VYTUnicodeString s;
  Check(node->GetNodeName(s), "GetNodeName");
  return Text(s);
}

std::string ValueOf(const VYTIDOMNode_var& node) {
  VYTUnicodeString s;
  Check(node->GetNodeValue(s), "GetNodeValue");
  return Text(s);
}

// The canonical dump of a tree, one line per node, indented two spaces per
// level:
//   document            the document node
//   element NAME        then its attributes, one "@NAME=VALUE" line each, in order
//   text "..."          a text node
//   cdata "..."         a CDATA section
//   comment "..."       a comment
//   pi TARGET "..."     a processing instruction
class Dumper {
public:
  std::vector<std::string> lines;

  void Document(const VYTIDOMDocument_var& doc) {
    lines.emplace_back("document");
    Children(VYTIDOMNode_var(doc), 1);
  }

private:
  void Node(const VYTIDOMNode_var& node, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    const std::string name = NameOf(node);
    const VYTIDOMElement_var element(node);
    if (element) {
      lines.push_back(indent + "element " + name);
      Attributes(node, indent + "  ");
      Children(node, depth + 1);
      return;
    }
    const VYTIDOMText_var text(node);
    if (text) {
      if (name == "#text") {
        lines.push_back(indent + "text " + Quote(ValueOf(node)));
      } else if (name == "#cdata-section") {
        lines.push_back(indent + "cdata " + Quote(ValueOf(node)));
      } else {
        throw Trouble{"a text node is named " + Quote(name)};
      }
      return;
    }
    if (name == "#comment") {
      lines.push_back(indent + "comment " + Quote(ValueOf(node)));
    } else if (name.empty() || name[0] == '#') {
      throw Trouble{"a child node of unexpected kind, named " + Quote(name)};
    } else {
      lines.push_back(indent + "pi " + name + " " + Quote(ValueOf(node)));
    }
    Children(node, depth + 1);  // none expected; shown if there are
  }

  void Attributes(const VYTIDOMNode_var& node, const std::string& indent) {
    VYTIDOMNamedNodeMap_var map;
    Check(node->GetAttributes(map), "GetAttributes");
    if (!map) throw Trouble{"an element gave no attribute map"};
    unsigned int count = 0;
    Check(map->GetLength(count), "attribute map GetLength");
    for (unsigned int i = 0; i < count; ++i) {
      VYTIDOMNode_var attribute;
      Check(map->Item(i, attribute), "attribute map Item");
      if (!attribute) throw Trouble{"attribute map Item gave a null node"};
      lines.push_back(indent + "@" + NameOf(attribute) + "=" + Quote(ValueOf(attribute)));
    }
  }

  void Children(const VYTIDOMNode_var& node, int depth) {
    VYTIDOMNodeList_var children;
    Check(node->GetChildNodes(children), "GetChildNodes");
    if (!children) throw Trouble{"GetChildNodes gave a null list"};
    unsigned int count = 0;
    Check(children->GetLength(count), "node list GetLength");
    for (unsigned int i = 0; i < count; ++i) {
      VYTIDOMNode_var child;
      Check(children->Item(i, child), "node list Item");
      if (!child) throw Trouble{"node list Item gave a null node"};
      Node(child, depth);
    }
  }
};

// A dump line without its indentation, or a mark where the dump has ended.
std::string Shown(const std::vector<std::string>& lines, size_t at) {
  if (at >= lines.size()) return "(end of tree)";
  const std::string& line = lines[at];
  return line.substr(line.find_first_not_of(' '));
}

size_t Depth(const std::string& line) { return line.find_first_not_of(' ') / 2; }

std::vector<std::string> Dump(const VYTIDOMDocument_var& doc) {
  Dumper dumper;
  dumper.Document(doc);
  return std::move(dumper.lines);
}

// The canonical form of a document that the suite's OUTPUT files hold (the
// first canonical form of its testcases.dtd, without the NOTATION
// declarations of the second, which the tree does not give):
//   - the processing instructions and the root element of the document, in
//     order; comments are left out, CDATA sections are written as text;
//   - an element as a start tag and an end tag, never the empty-element
//     form, its attributes in the order of their names (byte order of UTF-8,
//     which is code point order), each as name="value";
//   - a processing instruction as <?target data?>, with one space after the
//     target even when the data is empty;
//   - in text and attribute values & < > " tab, line feed and carriage
//     return as &amp; &lt; &gt; &quot; &#9; &#10; &#13;.
class Canonical {
public:
  std::string out;

  void Document(const VYTIDOMDocument_var& doc) { Children(VYTIDOMNode_var(doc)); }

private:
  void Escaped(const std::string& s) {
    for (char c : s) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
      }
    }
  }

  void Node(const VYTIDOMNode_var& node) {
    const std::string name = NameOf(node);
    const VYTIDOMElement_var element(node);
    if (element) {
      out += '<';
      out += name;
      VYTIDOMNamedNodeMap_var map;
      Check(node->GetAttributes(map), "GetAttributes");
      if (!map) throw Trouble{"an element gave no attribute map"};
      unsigned int count = 0;
      Check(map->GetLength(count), "attribute map GetLength");
      std::vector<std::pair<std::string, std::string>> attributes;
      for (unsigned int i = 0; i < count; ++i) {
        VYTIDOMNode_var attribute;
        Check(map->Item(i, attribute), "attribute map Item");
        if (!attribute) throw Trouble{"attribute map Item gave a null node"};
        attributes.emplace_back(NameOf(attribute), ValueOf(attribute));
      }
      std::sort(attributes.begin(), attributes.end());
      for (const auto& a : attributes) {
        out += ' ';
        out += a.first;
        out += "=\"";
        Escaped(a.second);
        out += '"';
      }
      out += '>';
      Children(node);
      out += "</";
      out += name;
      out += '>';
    } else if (VYTIDOMText_var(node)) {
      Escaped(ValueOf(node));
    } else if (name != "#comment") {
      out += "<?";
      out += name;
      out += ' ';
      out += ValueOf(node);
      out += "?>";
    }
  }

  void Children(const VYTIDOMNode_var& node) {
    VYTIDOMNodeList_var children;
    Check(node->GetChildNodes(children), "GetChildNodes");
    if (!children) throw Trouble{"GetChildNodes gave a null list"};
    unsigned int count = 0;
    Check(children->GetLength(count), "node list GetLength");
    for (unsigned int i = 0; i < count; ++i) {
      VYTIDOMNode_var child;
      Check(children->Item(i, child), "node list Item");
      if (!child) throw Trouble{"node list Item gave a null node"};
      Node(child);
    }
  }
};

struct Options {
  VYTListValVYTUnicodeString names, values;
  Options() {
    names.Append("VYTDoValidation");
    values.Append("false");
    names.Append("VYTEnableNameSpaces");
    values.Append("false");
  }
};

// One line of a message, for standard error: the service's messages may hold
// line breaks.
void PrintMessage(const char* prefix, std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "%s%s\n", prefix, message.c_str());
}

int Run(const std::string& path, bool roundTrip, bool dump, bool canonical) {
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder ||
      FAILED(CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX)) || !factory) {
    PrintMessage("trouble: ", "the XML document service could not be made");
    return kTrouble;
  }

  const Options options;
  VYTIDOMDocument_var doc;
  const HRESULT hr = builder->Parse(VYTUnicodeString(path.c_str(), path.size()), doc, options.names,
                                    options.values, nullptr, nullptr);
  if (FAILED(hr)) {
    PrintMessage("refused: ", LastErrorMessage(hr));
    return kRefused;
  }
  if (!doc) {
    PrintMessage("trouble: ", "Parse succeeded without a document");
    return kTrouble;
  }

  const std::vector<std::string> first = Dump(doc);
  if (dump) {
    for (const std::string& line : first) std::printf("%s\n", line.c_str());
  } else if (canonical) {
    Canonical form;
    form.Document(doc);
    std::fwrite(form.out.data(), 1, form.out.size(), stdout);
  }
  if (!roundTrip) return kAccepted;

  const VYTListValVYTUnicodeString noNames, noValues;
  VYTUnicodeString written;
  const HRESULT whr = builder->WriteToString(VYTIDOMNode_var(doc), written, noNames, noValues);
  if (FAILED(whr)) {
    PrintMessage("round trip: WriteToString failed: ", LastErrorMessage(whr));
    return kRoundTripFailed;
  }
  VYTISAXInputSource_var source;
  Check(factory->CreateInputSource(std::move(written), "written-back", source), "CreateInputSource");
  VYTIDOMDocument_var again;
  const HRESULT rhr = builder->Parse(source, again, options.names, options.values, nullptr, nullptr);
  if (FAILED(rhr) || !again) {
    PrintMessage("round trip: the written text is refused: ", LastErrorMessage(rhr));
    return kRoundTripFailed;
  }

  const std::vector<std::string> second = Dump(again);
  const size_t common = first.size() < second.size() ? first.size() : second.size();
  size_t at = 0;
  while (at < common && first[at] == second[at]) ++at;
  if (at < common || first.size() != second.size()) {
    std::fprintf(stderr, "round trip: the trees differ at dump line %zu (depth %zu): read %s; read back %s\n", at + 1,
                 Depth((at < first.size() ? first : second)[at]),
                 Shown(first, at).c_str(), Shown(second, at).c_str());
    return kRoundTripFailed;
  }
  return kAccepted;
}

void Usage() { std::fprintf(stderr, "usage: xml_conformance_driver [--roundtrip] [--dump | --canonical] FILE\n"); }

// `args` are the command line's arguments in UTF-8, the program's name left
// out.
int Main(const std::vector<std::string>& args) {
  bool roundTrip = false;
  bool dump = false;
  bool canonical = false;
  std::string path;
  bool havePath = false;
  const size_t count = args.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& arg = args[i];
    if (arg == "--roundtrip") {
      roundTrip = true;
    } else if (arg == "--dump" && !canonical) {
      dump = true;
    } else if (arg == "--canonical" && !dump) {
      canonical = true;
    } else if (arg == "--" && i + 2 == count) {
      path = args[++i];
      havePath = true;
    } else if ((!arg.empty() && arg[0] == '-') || havePath) {
      Usage();
      return kUsage;
    } else {
      path = arg;
      havePath = true;
    }
  }
  if (!havePath || path.empty()) {
    Usage();
    return kUsage;
  }

  try {
    return Run(path, roundTrip, dump, canonical);
  } catch (const Trouble& t) {
    PrintMessage("trouble: ", t.message);
  } catch (const std::exception& e) {
    PrintMessage("trouble: exception: ", e.what());
  } catch (...) {
    PrintMessage("trouble: ", "an unknown exception");
  }
  return kTrouble;
}

}  // namespace

#ifdef _WIN32
// The arguments come as UTF-16 (the narrow ones would be in the ANSI code
// page, which cannot hold every path), and what is printed goes out as it is,
// with no line feed made into a carriage return and a line feed.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(std::filesystem::path(argv[i]).u8string());
  return Main(args);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
