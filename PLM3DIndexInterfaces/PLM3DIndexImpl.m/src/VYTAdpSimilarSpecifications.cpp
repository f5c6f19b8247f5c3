#include "VYTAdpSimilarSpecifications.h"

#include "PLM3DIndexConstants.h"
#include "VYTError.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMImplementation.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNodeList.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

VYT_DEFINE_COMPONENT(VYTAdpSimilarSpecifications, VYTISimilarSpecifications, "VYTNull")

VYTAdpSimilarSpecifications::VYTAdpSimilarSpecifications()
    : _NbSigs(0), _NbSteps(1), _Version(418), _IndexedCount(0) {}

VYTAdpSimilarSpecifications::~VYTAdpSimilarSpecifications() = default;

// ---------------------------------------------------------------------------
// The settings

void VYTAdpSimilarSpecifications::AppendSetting(VYTUnicodeString&& name, VYTUnicodeString&& value) {
  _Names.Append(std::move(name));
  _Values.Append(std::move(value));
}

void VYTAdpSimilarSpecifications::RemoveAllSettings() {
  _Names.RemoveAll();
  _Values.RemoveAll();
  _FirstPosition.clear();
  _IndexedCount = 0;
}

int VYTAdpSimilarSpecifications::LocateName(const VYTUnicodeString& name) {
  // Bring the lookup up to date with entries appended since the last call;
  // emplace keeps the position already held, so a name maps to its first entry.
  const int size = _Names.Size();
  for (; _IndexedCount < size; ++_IndexedCount)
    _FirstPosition.emplace(_Names[_IndexedCount + 1].Str(), _IndexedCount + 1);
  const auto found = _FirstPosition.find(name.Str());
  return found == _FirstPosition.end() ? 0 : found->second;
}

HRESULT VYTAdpSimilarSpecifications::SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) {
  if (const int position = LocateName(name)) {
    _Values[position] = value;
  } else {
    AppendSetting(VYTUnicodeString(name), VYTUnicodeString(value));
  }
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) {
  value.Reset();
  const int position = LocateName(name);
  if (position == 0) return E_FAIL;
  value = _Values[position];
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) {
  if (!name || !value) return E_FAIL;
  if (index < 1 || index > _Names.Size()) return E_FAIL;
  *name = _Names[index];
  *value = _Values[index];
  return S_OK;
}

// ---------------------------------------------------------------------------
// The description of the configuration

HRESULT VYTAdpSimilarSpecifications::getNbSigs(int* count) {
  if (!count) return E_FAIL;
  *count = _NbSigs;
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::getNbSpecs(VYTRawCollint* counts) {
  if (!counts) return E_FAIL;
  *counts = _NbSpecs;
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::getNbSteps(int* count) {
  if (!count) return E_FAIL;
  *count = _NbSteps;
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::getVersion(int* version) {
  if (!version) return E_FAIL;
  *version = _Version;
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::setVersion(int version) {
  _Version = version;
  return S_OK;
}

bool VYTAdpSimilarSpecifications::isBefore2016configFile(const VYTUnicodeString& path) {
  if (path == "specs.xml") return true;
  // Every marker is searched, over the whole string: a marker in a directory
  // name counts as well.
  static const char* const markers[] = {"Multi", "SVLF", "CNN", "SDD"};
  bool anyMarker = false;
  for (const char* marker : markers)
    if (path.SearchSubString(VYTUnicodeString(marker), 0, VYTUnicodeString::SearchForward) >= 0) anyMarker = true;
  return !anyMarker;
}

// ---------------------------------------------------------------------------
// The document

namespace {

// Diagnostics of the file reader. The text is always an argument of the
// format, never the format itself, and each message is flushed at once so
// that it keeps its place among the host's own output.
void PrintMessage(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

const char kFailedBuilder[] = "[VYTAdpSimilarSpecifications::FromXMLFile] failed CreateVYTIXMLDOMDocumentBuilder\n";
const char kFailedParse[] = "[VYTAdpSimilarSpecifications::FromXMLFile] failed Parse\n";
const char kFailedDocumentElement[] = "[VYTAdpSimilarSpecifications::FromXMLFile] failed GetDocumentElement\n";
const char kFailedMultiNode[] = "[VYTAdpSimilarSpecifications::FromXMLFile] failed FromXMLMultiNode\n";
const char kMultiRootNull[] = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] failed spRoot null\n";
const char kMultiChildNodes[] = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] failed GetChildNodes\n";
const char kMultiGetLength[] = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] failedGetLength\n";
const char kMultiNodeName[] = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] failed GetNodeName\n";
const char kMultiChildNode[] = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] hChildNode\n";

// No validation, no namespace processing.
void SetParseOptions(VYTListValVYTUnicodeString& names, VYTListValVYTUnicodeString& values) {
  names.Append(VYTUnicodeString("VYTDoValidation"));
  values.Append(VYTUnicodeString("false"));
  names.Append(VYTUnicodeString("VYTEnableNameSpaces"));
  values.Append(VYTUnicodeString("false"));
}

// The element a node handle holds, or null when it holds another kind of node;
// it stays valid as long as the handle. A node that reports another type
// (white-space text between elements, most often) is passed over without the
// cast, which searches the node's whole class hierarchy before it gives null.
VYTIDOMElement* ElementOf(const VYTIDOMNode_var& node) {
  VYTIDOMNode::NodeType type;
  if (!node || (SUCCEEDED(node->GetNodeType(type)) && type != VYTIDOMNode::ELEMENT_NODE)) return nullptr;
  return dynamic_cast<VYTIDOMElement*>(node.get());
}

// Whether the handle holds an element: what ElementOf tells, for a node that
// is then used only through the node interface. A node reporting itself an
// element needs no cast; only one that cannot tell its type is cast.
bool IsElement(const VYTIDOMNode_var& node) {
  VYTIDOMNode::NodeType type;
  if (!node) return false;
  if (SUCCEEDED(node->GetNodeType(type))) return type == VYTIDOMNode::ELEMENT_NODE;
  return dynamic_cast<VYTIDOMElement*>(node.get()) != nullptr;
}

}  // namespace

HRESULT VYTAdpSimilarSpecifications::FromXMLFile(const VYTUnicodeString& path) {
  RemoveAllSettings();

  VYTIXMLDOMDocumentBuilder_var builder;
  HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) {
    PrintMessage(kFailedBuilder);
    return E_FAIL;
  }

  VYTListValVYTUnicodeString optionNames, optionValues;
  SetParseOptions(optionNames, optionValues);
  VYTIDOMDocument_var document;
  hr = builder->Parse(path, document, optionNames, optionValues, VYTISAXEntityResolver_var(),
                      VYTISAXErrorHandler_var());
  if (FAILED(hr)) {
    VYTUnicodeString text("XMLParserItf call has failed:\n");
    {
      VYTComponent_var<VYTError> record;
      record.Attach(VYTError::VYTGetLastError(hr, nullptr));
      if (record) text.Append(record->GetNLSMessage());
    }
    VYTError::VYTCleanLastError();
    std::printf("[VYTAdpSimilarSpecifications::FromXMLFile] parsing fail:\n%s\n", text.ConvertToChar());
    std::fflush(stdout);
    PrintMessage(kFailedParse);
    return E_FAIL;
  }
  if (!document) {
    PrintMessage(kFailedParse);
    return E_FAIL;
  }

  VYTIDOMElement_var root;
  hr = document->GetDocumentElement(root);
  if (FAILED(hr) || !root) {
    PrintMessage(kFailedDocumentElement);
    return E_FAIL;
  }
  const VYTIDOMNode_var rootNode(root.get());

  // The path decides the form; version and number of steps follow the form,
  // whether the reading succeeds or not.
  HRESULT result = E_FAIL;
  if (isBefore2016configFile(path)) {
    result = FromXMLNode(rootNode);
    setVersion(417);
    _NbSteps = 1;
  } else {
    result = FromXMLMultiNode(rootNode);
    setVersion(418);
    _NbSteps = 1;
    if (FAILED(result)) PrintMessage(kFailedMultiNode);
  }
  return result;
}

HRESULT VYTAdpSimilarSpecifications::FromXMLString(const VYTUnicodeString& text) {
  VYTIXMLDOMDocumentBuilder_var builder;
  HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) return E_FAIL;
  VYTIXMLSAX2Factory_var factory;
  hr = CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX);
  if (FAILED(hr) || !factory) return E_FAIL;
  VYTISAXInputSource_var source;
  hr = factory->CreateInputSourceOver(text, VYTUnicodeString("SimilarSpecsBuffer"), source);
  if (FAILED(hr) || !source) return E_FAIL;

  VYTListValVYTUnicodeString optionNames, optionValues;
  SetParseOptions(optionNames, optionValues);
  VYTIDOMDocument_var document;
  hr = builder->Parse(source, document, optionNames, optionValues, VYTISAXEntityResolver_var(),
                      VYTISAXErrorHandler_var());
  if (FAILED(hr) || !document) return E_FAIL;

  VYTIDOMElement_var root;
  hr = document->GetDocumentElement(root);
  if (FAILED(hr)) return E_FAIL;
  // A missing root fails the single-form reader at its first step.
  return FromXMLNode(VYTIDOMNode_var(root.get()));
}

// The single form: every attribute of every "spec" child of the root is one
// setting, named after the attribute.
HRESULT VYTAdpSimilarSpecifications::FromXMLNode(const VYTIDOMNode_var& rootNode) {
  VYTIDOMElement* const root = ElementOf(rootNode);
  if (!root) return E_FAIL;
  VYTUnicodeString name;
  if (FAILED(root->GetNodeName(name)) || name != PLM3DSpecs_Root) return E_FAIL;

  // Only elements can be "spec" elements: the walk takes the root's element
  // children, which is the same walk over all children with every other
  // node passed over, without a handle made for each of them.
  VYTIDOMNodeList_var children;
  if (FAILED(root->GetChildElements(children))) return E_FAIL;

  int count = 0;
  if (children) {
    unsigned int length = 0;
    if (FAILED(children->GetLength(length))) return E_FAIL;
    // A "spec" element most often holds one setting. Only a set that holds
    // none yet is sized this way: sizing an already filled one exactly on
    // every read would give up the lists' geometric growth.
    if (_Names.Size() == 0) {
      _Names.Reserve(static_cast<int>(std::min<unsigned int>(length, INT_MAX)));
      _Values.Reserve(static_cast<int>(std::min<unsigned int>(length, INT_MAX)));
    }
    // The walk stops at the first child that cannot be had or named.
    HRESULT status = S_OK;
    for (unsigned int i = 0; i < length; ++i) {
      if (FAILED(status)) return E_FAIL;
      VYTIDOMNode_var spec;
      status = children->Item(i, spec);
      if (FAILED(status) || !IsElement(spec)) continue;
      status = spec->GetNodeName(name);
      if (FAILED(status) || name != PLM3DSpecs_Spec) continue;

      VYTIDOMNamedNodeMap_var attributes;
      if (FAILED(spec->GetAttributes(attributes)) || !attributes) continue;
      unsigned int nbAttributes = 0;
      if (FAILED(attributes->GetLength(nbAttributes)) || nbAttributes == 0) continue;
      // An attribute that cannot be read ends the reading of this element.
      // Name and value are read straight into new entries of the lists,
      // taken back when the read fails.
      for (unsigned int k = 0; k < nbAttributes; ++k) {
        VYTUnicodeString& settingName = _Names.AppendEmpty();
        VYTUnicodeString& settingValue = _Values.AppendEmpty();
        if (FAILED(attributes->GetItemNameAndValue(k, settingName, settingValue))) {
          _Names.RemoveLast();
          _Values.RemoveLast();
          break;
        }
        ++count;
      }
    }
    if (FAILED(status)) return E_FAIL;
  }

  _NbSigs = 1;
  _NbSpecs.Append(count);
  return S_OK;
}

// The multiple form: "signature" children of the root, each holding "spec"
// elements whose attributes, taken in pairs, give a setting's name and value.
HRESULT VYTAdpSimilarSpecifications::FromXMLMultiNode(const VYTIDOMNode_var& rootNode) {
  _NbSigs = 0;
  VYTIDOMElement* const root = ElementOf(rootNode);
  if (!root) return E_FAIL;
  VYTUnicodeString name;
  if (FAILED(root->GetNodeName(name)) || name != PLM3DSpecs_Root) {
    PrintMessage(kMultiRootNull);
    return E_FAIL;
  }

  VYTIDOMNodeList_var children;
  if (FAILED(root->GetChildNodes(children))) {
    PrintMessage(kMultiChildNodes);
    PrintMessage(kMultiNodeName);
    return E_FAIL;
  }
  if (!children) {
    PrintMessage(kMultiChildNodes);
    return S_OK;
  }
  unsigned int length = 0;
  if (FAILED(children->GetLength(length))) {
    PrintMessage(kMultiGetLength);
    PrintMessage(kMultiNodeName);
    return E_FAIL;
  }

  // The walk's status is that of the latest call on the way down to the
  // "spec" elements; a failure ends the walk before the next root child.
  HRESULT status = S_OK;
  for (unsigned int i = 0; i < length; ++i) {
    if (FAILED(status)) break;
    VYTIDOMNode_var child;
    status = children->Item(i, child);
    if (FAILED(status) || !child) {
      PrintMessage(kMultiChildNode);
      continue;
    }
    status = child->GetNodeName(name);
    if (FAILED(status) || name != PLM3DSpecs_Signature) continue;
    ++_NbSigs;

    // Only element children can be "spec" elements (see FromXMLNode).
    VYTIDOMNodeList_var specs;
    status = child->GetChildElements(specs);
    if (FAILED(status) || !specs) continue;

    int count = 0;
    unsigned int nbSpecs = 0;
    status = specs->GetLength(nbSpecs);
    for (unsigned int j = 0; SUCCEEDED(status) && j < nbSpecs; ++j) {
      VYTIDOMNode_var spec;
      status = specs->Item(j, spec);
      if (FAILED(status) || !IsElement(spec)) continue;
      status = spec->GetNodeName(name);
      if (FAILED(status) || name != PLM3DSpecs_Spec) continue;

      VYTIDOMNamedNodeMap_var attributes;
      if (FAILED(spec->GetAttributes(attributes)) || !attributes) continue;
      unsigned int nbAttributes = 0;
      if (FAILED(attributes->GetLength(nbAttributes)) || nbAttributes == 0) continue;

      // Attributes k and k + 1 give one setting: the first one's value is its
      // name, the second one's its value; the attribute names are not used.
      // A last attribute without a partner gives nothing.
      HRESULT pairStatus = S_OK;
      VYTUnicodeString unusedName;
      for (unsigned int k = 0; SUCCEEDED(pairStatus) && k < nbAttributes; k += 2) {
        VYTUnicodeString settingName, settingValue;
        pairStatus = attributes->GetItemNameAndValue(k, unusedName, settingName);
        // A pair whose first attribute cannot be read gives no setting and
        // ends the reading of this element.
        if (FAILED(pairStatus)) break;
        if (k + 1 >= nbAttributes) break;

        pairStatus = attributes->GetItemNameAndValue(k + 1, unusedName, settingValue);
        if (SUCCEEDED(pairStatus)) {
          AppendSetting(std::move(settingName), std::move(settingValue));
          ++count;
        }
      }
    }
    _NbSpecs.Append(count);
  }

  if (FAILED(status)) {
    PrintMessage(kMultiNodeName);
    return E_FAIL;
  }
  return S_OK;
}

// The document of the set, always in the single form: the root "simspecs"
// with one "spec" element per setting, in the order of the names list, each
// carrying that one setting as its attribute.
HRESULT VYTAdpSimilarSpecifications::ToXMLNode(VYTIDOMNode_var& documentOut) {
  documentOut = VYTIDOMNode_var();

  VYTIXMLDOMDocumentBuilder_var builder;
  HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) return E_FAIL;
  VYTIDOMImplementation_var implementation;
  hr = builder->GetDOMImplementation(implementation);
  if (FAILED(hr) || !implementation) return E_FAIL;
  VYTIDOMDocument_var document;
  hr = implementation->CreateDocument(VYTUnicodeString(""), PLM3DSpecs_Root, VYTIDOMDocumentType_var(), document);
  if (FAILED(hr) || !document) return E_FAIL;
  VYTIDOMElement_var root;
  hr = document->GetDocumentElement(root);
  if (FAILED(hr) || !root) return E_FAIL;

  const int size = _Names.Size();
  for (int i = 1; i <= size; ++i) {
    VYTIDOMElement_var spec;
    hr = document->CreateElement(PLM3DSpecs_Spec, spec);
    if (FAILED(hr) || !spec) return E_FAIL;
    // Refused for a name that is not an XML name: the whole write fails.
    if (FAILED(spec->SetAttribute(_Names[i], _Values[i]))) return E_FAIL;
    if (FAILED(root->AppendChild(VYTIDOMNode_var(spec.get())))) return E_FAIL;
  }

  documentOut = VYTIDOMNode_var(document.get());
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::ToXMLFile(const VYTUnicodeString& path) {
  VYTIDOMNode_var document;
  if (FAILED(ToXMLNode(document))) return E_FAIL;
  VYTIXMLDOMDocumentBuilder_var builder;
  const HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) return E_FAIL;
  VYTListValVYTUnicodeString optionNames, optionValues;
  optionNames.Append(VYTUnicodeString("VYTIndentation"));
  optionValues.Append(VYTUnicodeString("2"));
  return builder->WriteToFile(document, path, optionNames, optionValues);
}

HRESULT VYTAdpSimilarSpecifications::ToXMLString(VYTUnicodeString& text) {
  VYTIDOMNode_var document;
  if (FAILED(ToXMLNode(document))) return E_FAIL;
  VYTIXMLDOMDocumentBuilder_var builder;
  const HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) return E_FAIL;
  const VYTListValVYTUnicodeString noOptionNames, noOptionValues;
  return builder->WriteToString(document, text, noOptionNames, noOptionValues);
}
