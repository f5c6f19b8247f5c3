// Any text -> the XML document service: parse, walk, write, parse again.
//
// The text is parsed from memory and from a file (a memory file, so that no
// disk trouble can fail an input), with the same outcome; a text holding a
// NUL byte (which XML allows nowhere) is refused. A parsed document is
// walked completely (every node's name, value, children and attributes,
// without recursion), then written without and with indentation. Both texts
// must parse; the unindented one gives the same tree again (node kinds,
// names, values, attributes in order, children in order, compared through a
// canonical dump of both trees), and writing that re-read gives the very
// same text again: writing is a fixed point.

#include "FuzzSupport.h"

#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMText.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTStringsExtras.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


using namespace fuzz;

namespace {

struct Service {
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  VYTListValVYTUnicodeString parseNames, parseValues;

  Service() {
    FUZZ_CHECK(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) == S_OK && builder, "builder");
    FUZZ_CHECK(CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX) == S_OK && factory, "factory");
    parseNames.Append("VYTDoValidation");
    parseValues.Append("false");
    parseNames.Append("VYTEnableNameSpaces");
    parseValues.Append("false");
  }

  HRESULT ParseFile(const std::string& path, VYTIDOMDocument_var& doc) {
    const HRESULT hr = builder->Parse(plm3dtest::StringOf(path), doc, parseNames, parseValues, nullptr, nullptr);
    FUZZ_CHECK(SUCCEEDED(hr) == static_cast<bool>(doc), "a document exactly when the parse succeeds");
    return hr;
  }

  HRESULT Parse(const VYTUnicodeString& text, VYTIDOMDocument_var& doc) {
    VYTISAXInputSource_var source;
    FUZZ_CHECK(factory->CreateInputSource(text, "fuzz", source) == S_OK && source, "input source");
    const HRESULT hr = builder->Parse(source, doc, parseNames, parseValues, nullptr, nullptr);
    FUZZ_CHECK(SUCCEEDED(hr) == static_cast<bool>(doc), "a document exactly when the parse succeeds");
    return hr;
  }

  VYTUnicodeString Write(const VYTIDOMDocument_var& doc, const char* indentation) {
    VYTListValVYTUnicodeString names, values;
    if (indentation) {
      names.Append("VYTIndentation");
      values.Append(indentation);
    }
    VYTUnicodeString out;
    FUZZ_CHECK(builder->WriteToString(VYTIDOMNode_var(doc.get()), out, names, values) == S_OK, "a document writes");
    return out;
  }
};

// Visits every node below `top`; returns the number of nodes. In a text
// without any '&', no attribute value can hold '<' (the parse refuses it).
size_t Walk(const VYTIDOMNode_var& top, bool textWithoutReference) {
  size_t count = 0;
  std::vector<VYTIDOMNode_var> pending{top};
  while (!pending.empty()) {
    VYTIDOMNode_var node = pending.back();
    pending.pop_back();
    ++count;
    VYTUnicodeString name, value;
    FUZZ_CHECK(node->GetNodeName(name) == S_OK, "every node has a name");
    FUZZ_CHECK(node->GetNodeValue(value) == S_OK, "every node has a value");
    VYTIDOMNamedNodeMap_var attributes;
    FUZZ_CHECK(node->GetAttributes(attributes) == S_OK, "attributes");
    if (attributes) {
      unsigned int n = 0;
      FUZZ_CHECK(attributes->GetLength(n) == S_OK, "attribute count");
      for (unsigned int i = 0; i < n; ++i) {
        VYTIDOMNode_var attribute;
        FUZZ_CHECK(attributes->Item(i, attribute) == S_OK && attribute, "attribute");
        FUZZ_CHECK(attribute->GetNodeName(name) == S_OK && name.GetLengthInChar() > 0, "attribute name");
        FUZZ_CHECK(attribute->GetNodeValue(value) == S_OK, "attribute value");
        if (textWithoutReference) {
          FUZZ_CHECK(VYTStringView(value).find('<') == std::string_view::npos, "no '<' in a value");
        }
      }
      VYTIDOMNode_var past;
      FUZZ_CHECK(FAILED(attributes->Item(n, past)) && !past, "past the last attribute");
    }
    const VYTIDOMElement_var element = node;
    if (element && attributes) {
      VYTIDOMNode_var first;
      if (SUCCEEDED(attributes->Item(0, first)) && first) {
        FUZZ_CHECK(first->GetNodeName(name) == S_OK, "name");
        VYTUnicodeString byName;
        FUZZ_CHECK(element->GetAttribute(name, byName) == S_OK, "an attribute is found by its name");
      }
    }
    const VYTIDOMText_var text = node;
    if (text) FUZZ_CHECK(text->GetData(value) == S_OK, "text data");
    VYTIDOMNodeList_var children;
    FUZZ_CHECK(node->GetChildNodes(children) == S_OK && children, "child list");
    unsigned int n = 0;
    FUZZ_CHECK(children->GetLength(n) == S_OK, "child count");
    for (unsigned int i = 0; i < n; ++i) {
      VYTIDOMNode_var child;
      FUZZ_CHECK(children->Item(i, child) == S_OK && child, "child");
      pending.push_back(child);
    }
    VYTIDOMNode_var past;
    FUZZ_CHECK(FAILED(children->Item(n, past)) && !past, "past the last child");
  }
  return count;
}

// Appends `text` to `out` with its length first, so that no name or value
// can be mistaken for the dump's own punctuation.
void Field(std::string& out, const VYTUnicodeString& text) {
  const std::string_view view = VYTStringView(text);
  out += std::to_string(view.size());
  out += ':';
  out.append(view.data(), view.size());
}

// A canonical dump of the tree below `top`, in document order: for every
// node its kind (told by the casts and by the name, as a host tells them),
// name and value, its attributes in order, then its children in order
// between brackets. Two trees are the same exactly when their dumps are.
std::string Dump(const VYTIDOMNode_var& top) {
  std::string out;
  struct Pending {
    VYTIDOMNode_var node;
    bool close;
  };
  std::vector<Pending> pending{{top, false}};
  while (!pending.empty()) {
    Pending item = pending.back();
    pending.pop_back();
    if (item.close) {
      out += ")\n";
      continue;
    }
    const VYTIDOMNode_var& node = item.node;
    VYTUnicodeString name, value;
    FUZZ_CHECK(node->GetNodeName(name) == S_OK && node->GetNodeValue(value) == S_OK, "name and value");
    const VYTIDOMElement_var element = node;
    const VYTIDOMText_var text = node;
    if (element) {
      out += 'E';
    } else if (text) {
      out += name == "#cdata-section" ? 'C' : 'T';
    } else if (name == "#comment") {
      out += 'M';
    } else if (name == "#document") {
      out += 'D';
    } else {
      out += 'P';  // a processing instruction, named by its target (or a kind not told apart above)
    }
    Field(out, name);
    Field(out, value);
    VYTIDOMNamedNodeMap_var attributes;
    FUZZ_CHECK(node->GetAttributes(attributes) == S_OK, "attributes");
    if (attributes) {
      unsigned int n = 0;
      FUZZ_CHECK(attributes->GetLength(n) == S_OK, "attribute count");
      for (unsigned int i = 0; i < n; ++i) {
        VYTIDOMNode_var attribute;
        FUZZ_CHECK(attributes->Item(i, attribute) == S_OK && attribute, "attribute");
        VYTUnicodeString attributeName, attributeValue;
        FUZZ_CHECK(attribute->GetNodeName(attributeName) == S_OK && attribute->GetNodeValue(attributeValue) == S_OK,
                   "attribute name and value");
        out += " @";
        Field(out, attributeName);
        Field(out, attributeValue);
      }
    }
    out += " (\n";
    pending.push_back({node, true});
    VYTIDOMNodeList_var children;
    FUZZ_CHECK(node->GetChildNodes(children) == S_OK && children, "child list");
    unsigned int n = 0;
    FUZZ_CHECK(children->GetLength(n) == S_OK, "child count");
    // Pushed last to first, so that they come off in document order.
    for (unsigned int i = n; i-- > 0;) {
      VYTIDOMNode_var child;
      FUZZ_CHECK(children->Item(i, child) == S_OK && child, "child");
      pending.push_back({child, false});
    }
  }
  return out;
}

// The file form of the input: a memory file, reached by its path.
MemoryFile* inputFile = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static MemoryFile file("document.xml");
  inputFile = &file;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NoComponentLeak noLeak;
  {
    Service xml;
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.Parse(TextOf(data, size), doc);
    if (size && std::memchr(data, 0, size)) FUZZ_CHECK(FAILED(hr), "a text holding a NUL byte is refused");

    if (inputFile->Fill(data, size)) {
      VYTIDOMDocument_var fromFile;
      const HRESULT fileHr = xml.ParseFile(inputFile->Path(), fromFile);
      if (FileReadsAsText(data, size)) {
        FUZZ_CHECK(SUCCEEDED(fileHr) == SUCCEEDED(hr), "a file parses exactly when the same text does");
        if (SUCCEEDED(hr))
          FUZZ_CHECK(xml.Write(fromFile, nullptr) == xml.Write(doc, nullptr), "file and text give the same document");
      }
    }
    if (FAILED(hr)) return 0;
    VYTIDOMElement_var root;
    FUZZ_CHECK(doc->GetDocumentElement(root) == S_OK && root, "a parsed document has a root element");
    const bool withoutReference = !size || !std::memchr(data, '&', size);
    const size_t nodes = Walk(VYTIDOMNode_var(doc.get()), withoutReference);
    if (withoutReference) FUZZ_CHECK(nodes <= size + 1, "no more nodes than characters");

    const VYTUnicodeString plain = xml.Write(doc, nullptr);
    const VYTUnicodeString indented = xml.Write(doc, "2");
    VYTIDOMDocument_var again, againIndented;
    FUZZ_CHECK(SUCCEEDED(xml.Parse(plain, again)), "the written text parses");
    FUZZ_CHECK(Dump(VYTIDOMNode_var(again.get())) == Dump(VYTIDOMNode_var(doc.get())),
               "the written text gives the same tree");
    FUZZ_CHECK(SUCCEEDED(xml.Parse(indented, againIndented)), "the indented text parses");
    FUZZ_CHECK(xml.Write(again, nullptr) == plain, "writing what was read back gives the same text");
  }
  return 0;
}
