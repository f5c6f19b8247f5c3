// Any text -> the XML document service: parse, walk, write, parse again.
//
// The text is parsed from memory and from a file, with the same outcome; a
// text holding a NUL byte (which XML allows nowhere) is refused. A parsed
// document is walked completely (every node's name, value, children and
// attributes, without recursion), then written without and with
// indentation. Both texts must parse, and writing the unindented re-read
// gives the very same text again: writing is a fixed point.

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

#include <sys/stat.h>
#include <unistd.h>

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
    const HRESULT hr = builder->Parse(VYTUnicodeString(path.c_str()), doc, parseNames, parseValues, nullptr, nullptr);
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

std::string filePath;

void RemoveFile() {
  std::remove(filePath.c_str());
  rmdir(filePath.substr(0, filePath.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string directory = "/tmp/plm3d-fuzz-xml-" + std::to_string(getpid());
  mkdir(directory.c_str(), 0700);
  filePath = directory + "/document.xml";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NoComponentLeak noLeak;
  {
    Service xml;
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.Parse(TextOf(data, size), doc);
    if (size && std::memchr(data, 0, size)) FUZZ_CHECK(FAILED(hr), "a text holding a NUL byte is refused");

    std::FILE* f = std::fopen(filePath.c_str(), "wb");
    FUZZ_CHECK(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "the input file is written");
    VYTIDOMDocument_var fromFile;
    const HRESULT fileHr = xml.ParseFile(filePath, fromFile);
    FUZZ_CHECK(SUCCEEDED(fileHr) == SUCCEEDED(hr), "a file parses exactly when the same text does");
    if (FAILED(hr)) return 0;
    FUZZ_CHECK(xml.Write(fromFile, nullptr) == xml.Write(doc, nullptr), "file and text give the same document");
    VYTIDOMElement_var root;
    FUZZ_CHECK(doc->GetDocumentElement(root) == S_OK && root, "a parsed document has a root element");
    const bool withoutReference = !size || !std::memchr(data, '&', size);
    const size_t nodes = Walk(VYTIDOMNode_var(doc.get()), withoutReference);
    if (withoutReference) FUZZ_CHECK(nodes <= size + 1, "no more nodes than characters");

    const VYTUnicodeString plain = xml.Write(doc, nullptr);
    const VYTUnicodeString indented = xml.Write(doc, "2");
    VYTIDOMDocument_var again, againIndented;
    FUZZ_CHECK(SUCCEEDED(xml.Parse(plain, again)), "the written text parses");
    FUZZ_CHECK(SUCCEEDED(xml.Parse(indented, againIndented)), "the indented text parses");
    FUZZ_CHECK(xml.Write(again, nullptr) == plain, "writing what was read back gives the same text");
  }
  return 0;
}
