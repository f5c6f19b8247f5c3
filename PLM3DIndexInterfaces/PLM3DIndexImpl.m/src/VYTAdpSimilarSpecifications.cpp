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

#include <cstdio>
#include <type_traits>
#include <utility>

VYT_DEFINE_COMPONENT(VYTAdpSimilarSpecifications, VYTISimilarSpecifications, "VYTNull")

VYTAdpSimilarSpecifications::VYTAdpSimilarSpecifications()
    : _NbSigs(0), _NbSteps(1), _Version(418), _IndexedCount(0) {}

VYTAdpSimilarSpecifications::~VYTAdpSimilarSpecifications() = default;

// ---------------------------------------------------------------------------
// The settings

namespace {

// The text of a string where it lies. The length comes from GetLengthInChar;
// a text too long for it to tell is taken up to its first NUL.
std::string_view TextOf(const VYTUnicodeString& s) {
  const int length = s.GetLengthInChar();
  return length >= 0 ? std::string_view(s.ConvertToChar(), static_cast<size_t>(length))
                     : std::string_view(s.ConvertToChar());
}

}  // namespace

void VYTAdpSimilarSpecifications::AppendSetting(VYTUnicodeString&& name, VYTUnicodeString&& value) {
  // One element holds both: when the deque cannot grow, neither is added.
  _Settings.emplace_back(std::move(name), std::move(value));
}

void VYTAdpSimilarSpecifications::TruncateSettings(size_t count) noexcept {
  // The lookup may name a position about to go: it is rebuilt on demand.
  if (static_cast<size_t>(_IndexedCount) > count) {
    _FirstPosition.clear();
    _IndexedCount = 0;
  }
  while (_Settings.size() > count) _Settings.pop_back();
}

void VYTAdpSimilarSpecifications::SwapSettings(SettingList& other,
                                               std::unordered_map<std::string_view, int>& otherLookup,
                                               int& otherIndexed) noexcept {
  // The settings do not move in memory, so each lookup stays valid with the
  // settings it was built over.
  _Settings.swap(other);
  _FirstPosition.swap(otherLookup);
  std::swap(_IndexedCount, otherIndexed);
}

int VYTAdpSimilarSpecifications::LocateName(const VYTUnicodeString& name) {
  // Bring the lookup up to date with settings appended since the last call;
  // emplace keeps the position already held, so a name maps to its first
  // setting. A failed emplace leaves the count where it was.
  const int size = static_cast<int>(_Settings.size());
  for (; _IndexedCount < size; ++_IndexedCount)
    _FirstPosition.emplace(TextOf(_Settings[static_cast<size_t>(_IndexedCount)].name), _IndexedCount + 1);
  const auto found = _FirstPosition.find(TextOf(name));
  return found == _FirstPosition.end() ? 0 : found->second;
}

HRESULT VYTAdpSimilarSpecifications::SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) {
  if (const int position = LocateName(name)) {
    _Settings[static_cast<size_t>(position - 1)].value = value;
  } else {
    AppendSetting(VYTUnicodeString(name), VYTUnicodeString(value));
  }
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) {
  value.Reset();
  const int position = LocateName(name);
  if (position == 0) return E_FAIL;
  value = _Settings[static_cast<size_t>(position - 1)].value;
  return S_OK;
}

HRESULT VYTAdpSimilarSpecifications::GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) {
  if (!name || !value) return E_FAIL;
  if (index < 1 || static_cast<size_t>(index) > _Settings.size()) return E_FAIL;
  // Both copies are made before either output is written.
  const Setting& setting = _Settings[static_cast<size_t>(index - 1)];
  VYTUnicodeString nameCopy(setting.name);
  VYTUnicodeString valueCopy(setting.value);
  *name = std::move(nameCopy);
  *value = std::move(valueCopy);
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
// The document: its two forms are described in docs/formats.md, and what the
// readers decide on failures in docs/behaviour.md.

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

// The service reports an allocation failure with this code. It is never
// taken for an item that cannot be read: the whole read fails with it.
inline bool OutOfMemory(HRESULT hr) { return hr == E_OUTOFMEMORY; }

// What a failed step of a read returns: the service's out-of-memory code
// as it is, any other failure as `otherwise`.
inline HRESULT FailureOf(HRESULT hr, HRESULT otherwise) { return OutOfMemory(hr) ? hr : otherwise; }

// A handle lent for one call that takes a handle: it points at a component
// whose reference another handle holds, and gives the pointer back without
// releasing it, so the call costs no change of the reference count.
template <class T>
class Lent {
public:
  explicit Lent(T* component) { _Handle.Attach(component); }
  ~Lent() { _Handle.Detach(); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  operator const VYTComponent_var<T>&() const { return _Handle; }

private:
  VYTComponent_var<T> _Handle;
};

static_assert(std::is_nothrow_swappable<VYTRawCollint>::value,
              "putting the numbers of specs back after an allocation failure must not fail");

}  // namespace

// A file read replaces the settings, so it starts without any. Until it
// ends, what it replaces is kept aside: after an allocation failure (the
// service's E_OUTOFMEMORY, returned as it is, or std::bad_alloc, let
// through) the set is put back exactly as it was before the call.
HRESULT VYTAdpSimilarSpecifications::FromXMLFile(const VYTUnicodeString& path) {
  SettingList previous;
  std::unordered_map<std::string_view, int> previousLookup;
  int previousIndexed = 0;
  VYTRawCollint previousCounts;
  bool countsTaken = false;
  const int sigs = _NbSigs;
  const int steps = _NbSteps;
  const int version = _Version;
  SwapSettings(previous, previousLookup, previousIndexed);
  const auto restore = [&]() noexcept {
    SwapSettings(previous, previousLookup, previousIndexed);
    if (countsTaken) std::swap(_NbSpecs, previousCounts);
    _NbSigs = sigs;
    _NbSteps = steps;
    _Version = version;
  };

  HRESULT result = E_FAIL;
  try {
    result = ReadFile(path, previousCounts, countsTaken);
  } catch (...) {
    restore();
    throw;
  }
  if (OutOfMemory(result)) restore();
  return result;
}

HRESULT VYTAdpSimilarSpecifications::ReadFile(const VYTUnicodeString& path, VYTRawCollint& countsBefore,
                                              bool& countsTaken) {
  VYTIXMLDOMDocumentBuilder_var builder;
  HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) {
    PrintMessage(kFailedBuilder);
    return FailureOf(hr, E_FAIL);
  }

  VYTListValVYTUnicodeString optionNames, optionValues;
  SetParseOptions(optionNames, optionValues);
  VYTIDOMDocument_var document;
  hr = builder->Parse(path, document, optionNames, optionValues, VYTISAXEntityResolver_var(),
                      VYTISAXErrorHandler_var());
  if (FAILED(hr)) {
    // The last error is cleared whatever happens while the message is made.
    struct CleanLastError {
      ~CleanLastError() { VYTError::VYTCleanLastError(); }
    } clean;
    VYTUnicodeString text("XMLParserItf call has failed:\n");
    {
      VYTComponent_var<VYTError> record;
      record.Attach(VYTError::VYTGetLastError(hr, nullptr));
      if (record) text.Append(record->GetNLSMessage());
    }
    std::printf("[VYTAdpSimilarSpecifications::FromXMLFile] parsing fail:\n%s\n", text.ConvertToChar());
    std::fflush(stdout);
    PrintMessage(kFailedParse);
    return FailureOf(hr, E_FAIL);
  }
  if (!document) {
    PrintMessage(kFailedParse);
    return E_FAIL;
  }

  VYTIDOMElement_var root;
  hr = document->GetDocumentElement(root);
  if (FAILED(hr) || !root) {
    PrintMessage(kFailedDocumentElement);
    return FailureOf(hr, E_FAIL);
  }
  const VYTIDOMNode_var rootNode(root.get());

  // The path decides the form; version and number of steps follow the form,
  // whether the reading succeeds or not.
  HRESULT result = E_FAIL;
  if (isBefore2016configFile(path)) {
    result = FromXMLNode(rootNode, true);
    setVersion(417);
    _NbSteps = 1;
  } else {
    // The multiple form counts its signatures afresh: the numbers of specs
    // start empty with the number of signatures, and what they held is kept
    // aside for an allocation failure.
    std::swap(_NbSpecs, countsBefore);
    countsTaken = true;
    result = FromXMLMultiNode(rootNode);
    setVersion(418);
    _NbSteps = 1;
    if (FAILED(result)) PrintMessage(kFailedMultiNode);
  }
  return result;
}

// Text is appended to the settings held. After an allocation failure the
// settings it appended are taken away again; the counters only change once
// the single-form reader has succeeded, so the set is as it was.
HRESULT VYTAdpSimilarSpecifications::FromXMLString(const VYTUnicodeString& text) {
  const size_t held = _Settings.size();
  HRESULT result = E_FAIL;
  try {
    result = ReadText(text);
  } catch (...) {
    TruncateSettings(held);
    throw;
  }
  if (OutOfMemory(result)) TruncateSettings(held);
  return result;
}

HRESULT VYTAdpSimilarSpecifications::ReadText(const VYTUnicodeString& text) {
  VYTIXMLDOMDocumentBuilder_var builder;
  HRESULT hr = CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  if (FAILED(hr) || !builder) return FailureOf(hr, E_FAIL);
  VYTIXMLSAX2Factory_var factory;
  hr = CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX);
  if (FAILED(hr) || !factory) return FailureOf(hr, E_FAIL);
  VYTIDOMDocument_var document;
  {
    // The source holds a copy of the text: it goes as soon as the tree is built.
    VYTISAXInputSource_var source;
    hr = factory->CreateInputSource(text, VYTUnicodeString("SimilarSpecsBuffer"), source);
    if (FAILED(hr) || !source) return FailureOf(hr, E_FAIL);

    VYTListValVYTUnicodeString optionNames, optionValues;
    SetParseOptions(optionNames, optionValues);
    hr = builder->Parse(source, document, optionNames, optionValues, VYTISAXEntityResolver_var(),
                        VYTISAXErrorHandler_var());
    if (FAILED(hr) || !document) return FailureOf(hr, E_FAIL);
  }

  VYTIDOMElement_var root;
  hr = document->GetDocumentElement(root);
  if (FAILED(hr)) return FailureOf(hr, E_FAIL);
  // A missing root fails the single-form reader at its first step.
  return FromXMLNode(VYTIDOMNode_var(root.get()), false);
}

// The single form: every attribute of every "spec" child of the root is one
// setting, named after the attribute. The number of signatures and the
// numbers of specs change only at the end of a successful read.
HRESULT VYTAdpSimilarSpecifications::FromXMLNode(const VYTIDOMNode_var& rootNode, bool replaceCounts) {
  const VYTIDOMElement_var root = rootNode;
  if (!root) return E_FAIL;
  VYTUnicodeString name;
  HRESULT hr = root->GetNodeName(name);
  if (FAILED(hr)) return FailureOf(hr, E_FAIL);
  if (name != PLM3DSpecs_Root) return E_FAIL;

  VYTIDOMNodeList_var children;
  hr = root->GetChildNodes(children);
  if (FAILED(hr)) return FailureOf(hr, E_FAIL);

  int count = 0;
  if (children) {
    unsigned int length = 0;
    hr = children->GetLength(length);
    if (FAILED(hr)) return FailureOf(hr, E_FAIL);
    // The walk stops at the first child that cannot be had or named. The
    // handles live across the walk, so that each call refills them; a
    // setting's strings are read straight into a new last setting, which
    // goes again when they cannot be read.
    HRESULT status = S_OK;
    VYTIDOMNode_var child;
    VYTIDOMNamedNodeMap_var attributes;
    VYTIDOMNode_var attribute;
    for (unsigned int i = 0; i < length; ++i) {
      if (FAILED(status)) return E_FAIL;
      status = children->Item(i, child);
      if (OutOfMemory(status)) return status;
      if (FAILED(status) || !child) continue;
      // Only an element has attributes: the map is null for text, comments
      // and the like, which are passed over.
      hr = child->GetAttributes(attributes);
      if (OutOfMemory(hr)) return hr;
      if (FAILED(hr) || !attributes) continue;
      status = child->GetNodeName(name);
      if (OutOfMemory(status)) return status;
      if (FAILED(status) || name != PLM3DSpecs_Spec) continue;

      unsigned int nbAttributes = 0;
      hr = attributes->GetLength(nbAttributes);
      if (OutOfMemory(hr)) return hr;
      if (FAILED(hr) || nbAttributes == 0) continue;
      // An attribute that cannot be read ends the reading of this element.
      for (unsigned int k = 0; k < nbAttributes; ++k) {
        hr = attributes->Item(k, attribute);
        if (SUCCEEDED(hr) && !attribute) hr = E_FAIL;
        if (SUCCEEDED(hr)) {
          Setting& setting = _Settings.emplace_back();
          hr = attribute->GetNodeName(setting.name);
          if (SUCCEEDED(hr)) hr = attribute->GetNodeValue(setting.value);
          if (FAILED(hr)) _Settings.pop_back();
        }
        if (OutOfMemory(hr)) return hr;
        if (FAILED(hr)) break;
        ++count;
      }
    }
    if (FAILED(status)) return E_FAIL;
  }

  // The entry first: if it cannot be added, the number of signatures stays.
  if (replaceCounts) {
    VYTRawCollint counts;
    counts.Append(count);
    std::swap(_NbSpecs, counts);
  } else {
    _NbSpecs.Append(count);
  }
  _NbSigs = 1;
  return S_OK;
}

// The multiple form: "signature" children of the root, each holding "spec"
// elements whose attributes, taken in pairs, give a setting's name and value.
// The numbers of specs have been emptied by the caller.
HRESULT VYTAdpSimilarSpecifications::FromXMLMultiNode(const VYTIDOMNode_var& rootNode) {
  _NbSigs = 0;
  const VYTIDOMElement_var root = rootNode;
  if (!root) return E_FAIL;
  VYTUnicodeString name;
  HRESULT hr = root->GetNodeName(name);
  if (OutOfMemory(hr)) return hr;
  if (FAILED(hr) || name != PLM3DSpecs_Root) {
    PrintMessage(kMultiRootNull);
    return E_FAIL;
  }

  VYTIDOMNodeList_var children;
  hr = root->GetChildNodes(children);
  if (OutOfMemory(hr)) return hr;
  if (FAILED(hr)) {
    PrintMessage(kMultiChildNodes);
    PrintMessage(kMultiNodeName);
    return E_FAIL;
  }
  if (!children) {
    PrintMessage(kMultiChildNodes);
    return S_OK;
  }
  unsigned int length = 0;
  hr = children->GetLength(length);
  if (OutOfMemory(hr)) return hr;
  if (FAILED(hr)) {
    PrintMessage(kMultiGetLength);
    PrintMessage(kMultiNodeName);
    return E_FAIL;
  }

  // The walk's status is that of the latest call on the way down to the
  // "spec" elements; a failure ends the walk before the next root child.
  HRESULT status = S_OK;
  VYTIDOMNode_var child;
  VYTIDOMNodeList_var specs;
  VYTIDOMNode_var node;
  VYTIDOMNamedNodeMap_var attributes;
  VYTIDOMNode_var attribute;
  VYTUnicodeString unusedName, settingName, settingValue;
  for (unsigned int i = 0; i < length; ++i) {
    if (FAILED(status)) break;
    status = children->Item(i, child);
    if (OutOfMemory(status)) return status;
    if (FAILED(status) || !child) {
      PrintMessage(kMultiChildNode);
      continue;
    }
    // Any kind of node: a processing instruction's name is its target, so
    // one aimed at "signature" counts as a signature (with no settings).
    status = child->GetNodeName(name);
    if (OutOfMemory(status)) return status;
    if (FAILED(status) || name != PLM3DSpecs_Signature) continue;
    ++_NbSigs;

    status = child->GetChildNodes(specs);
    if (OutOfMemory(status)) return status;
    if (FAILED(status) || !specs) continue;

    int count = 0;
    unsigned int nbSpecs = 0;
    status = specs->GetLength(nbSpecs);
    if (OutOfMemory(status)) return status;
    for (unsigned int j = 0; SUCCEEDED(status) && j < nbSpecs; ++j) {
      status = specs->Item(j, node);
      if (OutOfMemory(status)) return status;
      if (FAILED(status) || !node) continue;
      // Only an element has attributes: the map is null for text, comments
      // and the like, which are passed over.
      hr = node->GetAttributes(attributes);
      if (OutOfMemory(hr)) return hr;
      if (FAILED(hr) || !attributes) continue;
      status = node->GetNodeName(name);
      if (OutOfMemory(status)) return status;
      if (FAILED(status) || name != PLM3DSpecs_Spec) continue;

      unsigned int nbAttributes = 0;
      hr = attributes->GetLength(nbAttributes);
      if (OutOfMemory(hr)) return hr;
      if (FAILED(hr) || nbAttributes == 0) continue;

      // Attributes k and k + 1 give one setting: the first one's value is its
      // name, the second one's its value; the attribute names are not used.
      // The reading of pairs goes on while the latest of the first
      // attribute's calls or of the second one's value read succeeded. A
      // first attribute that cannot be read makes its pair give nothing (no
      // setting without its name), and the next pair is still read when the
      // second one's value could be. A last attribute without a partner
      // gives nothing.
      HRESULT pairStatus = S_OK;
      for (unsigned int k = 0; SUCCEEDED(pairStatus) && k < nbAttributes; k += 2) {
        pairStatus = attributes->Item(k, attribute);
        if (SUCCEEDED(pairStatus) && !attribute) pairStatus = E_FAIL;
        if (SUCCEEDED(pairStatus)) pairStatus = attribute->GetNodeName(unusedName);
        if (SUCCEEDED(pairStatus)) pairStatus = attribute->GetNodeValue(settingName);
        if (OutOfMemory(pairStatus)) return pairStatus;
        const bool named = SUCCEEDED(pairStatus);
        if (k + 1 >= nbAttributes) break;

        hr = attributes->Item(k + 1, attribute);
        if (OutOfMemory(hr)) return hr;
        if (FAILED(hr) || !attribute) continue;  // no setting; the status stays the first one's
        hr = attribute->GetNodeName(unusedName);  // looked at for an allocation failure only
        if (OutOfMemory(hr)) return hr;
        pairStatus = attribute->GetNodeValue(settingValue);
        if (OutOfMemory(pairStatus)) return pairStatus;
        if (SUCCEEDED(pairStatus) && named) {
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

  // One handle takes every new element in turn: each CreateElement refills it.
  VYTIDOMElement_var spec;
  for (const Setting& setting : _Settings) {
    hr = document->CreateElement(PLM3DSpecs_Spec, spec);
    if (FAILED(hr) || !spec) return E_FAIL;
    // Refused for a name that is not an XML name: the whole write fails.
    if (FAILED(spec->SetAttribute(setting.name, setting.value))) return E_FAIL;
    if (FAILED(root->AppendChild(Lent<VYTIDOMNode>(spec.get())))) return E_FAIL;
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
