#include "VYTAdpIndexSignature.h"

#include "PLM3DIndexConstants.h"
#include "VYTAdpLargeBlocks.h"
#include "VYTAdpSignatureCodec.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTUnicodeString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace VYTAdpSignatureCodec;
namespace Buffer = PLM3DIndexSignatureBuffer;

// A value array left uninitialised, for callers that write every entry
// once; a large one asks for large pages before it is first touched.
std::unique_ptr<float[]> NewFloatArray(size_t count) {
  std::unique_ptr<float[]> values(new float[count]);
  VYTAdpLargeBlocks::AdviseLargePages(values.get(), count * sizeof(float));
  return values;
}

// A value array of `count` zeros, written once.
std::unique_ptr<float[]> NewZeroArray(size_t count) {
  std::unique_ptr<float[]> values = NewFloatArray(count);
  std::memset(values.get(), 0, count * sizeof(float));
  return values;
}

// --- XML: documents --------------------------------------------------------

// The name a text read by FromXMLString goes by in messages: made once, and
// only read after that (by any thread).
const VYTUnicodeString& SignatureBufferLabel() {
  static const VYTUnicodeString label("SimilarSignatureBuffer");
  return label;
}

// Writes the document of `count` values into the file `path` or, when path
// is null, into `text`. Every handle is released on return.
HRESULT WriteSignatureDocument(unsigned int count, const float* values, const VYTUnicodeString* path,
                               VYTUnicodeString* text) {
  if (count == 0 || !values) return E_FAIL;
  // 9 * count - 1 characters must be addressable.
  if (static_cast<uint64_t>(count) > (std::numeric_limits<size_t>::max() - 1) / (TokenLength + 1)) return E_FAIL;

  VYTIXMLDOMDocumentBuilder_var writer;
  if (FAILED(CreateVYTIXMLDOMDocumentBuilder(writer, CLSID_XML4C_DOM)) || !writer) return E_FAIL;

  VYTIXMLDOMDocumentBuilder_var builder;
  if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return E_FAIL;
  VYTIDOMImplementation_var implementation;
  if (FAILED(builder->GetDOMImplementation(implementation)) || !implementation) return E_FAIL;
  VYTIDOMDocument_var document;
  if (FAILED(implementation->CreateDocument(VYTUnicodeString(), PLM3DSig_Root, VYTIDOMDocumentType_var(),
                                            document)) ||
      !document)
    return E_FAIL;

  VYTIDOMElement_var root;
  if (FAILED(document->GetDocumentElement(root)) || !root) return E_FAIL;
  VYTIDOMElement_var valuesElement;
  if (FAILED(document->CreateElement(PLM3DSig_Values, valuesElement)) || !valuesElement) return E_FAIL;

  VYTIDOMText_var valueList;
  {
    const VYTUnicodeString list = BuildValueList(count, values);
    if (FAILED(document->CreateTextNode(list, valueList)) || !valueList) return E_FAIL;
  }
  if (FAILED(valuesElement->AppendChild(VYTIDOMNode_var(valueList)))) return E_FAIL;
  if (FAILED(root->AppendChild(VYTIDOMNode_var(valuesElement)))) return E_FAIL;

  VYTUnicodeString dimension;
  if (!dimension.BuildFromNum(count, "%u")) return E_FAIL;
  if (FAILED(root->SetAttribute(PLM3DSig_Dim, dimension))) return E_FAIL;

  VYTListValVYTUnicodeString optionNames;
  VYTListValVYTUnicodeString optionValues;
  if (path) {
    optionNames.Append(VYTUnicodeString("VYTIndentation"));
    optionValues.Append(VYTUnicodeString("2"));
    return writer->WriteToFile(VYTIDOMNode_var(document), *path, optionNames, optionValues);
  }
  return writer->WriteToString(VYTIDOMNode_var(document), *text, optionNames, optionValues);
}

// The reading options, the same for every parse: made once, and only read
// after that (by any thread).
struct ParseOptions {
  VYTListValVYTUnicodeString names;
  VYTListValVYTUnicodeString values;
  ParseOptions() {
    names.Append(VYTUnicodeString("VYTDoValidation"));
    values.Append(VYTUnicodeString("false"));
    names.Append(VYTUnicodeString("VYTEnableNameSpaces"));
    values.Append(VYTUnicodeString("false"));
  }
  static const ParseOptions& Get() {
    static const ParseOptions options;
    return options;
  }
};

// Reads the dimension and the value list of a signature document's root
// element: the text of the first text child of the first `values` element
// that has one. The dimension is written only on success.
HRESULT ReadSignatureRoot(const VYTIDOMElement_var& root, unsigned int& dimensionOut, VYTUnicodeString& listOut) {
  if (!root) return E_FAIL;
  VYTUnicodeString name;
  if (FAILED(root->GetNodeName(name)) || name != PLM3DSig_Root) return E_FAIL;

  // An absent attribute (S_FALSE) gives an empty text, which does not convert.
  VYTUnicodeString dimensionText;
  if (FAILED(root->GetAttribute(PLM3DSig_Dim, dimensionText))) return E_FAIL;
  unsigned int dimension = 0;
  if (!dimensionText.ConvertToNum(&dimension, "%u")) return E_FAIL;

  VYTIDOMNodeList_var children;
  if (FAILED(root->GetChildNodes(children)) || !children) return E_FAIL;
  unsigned int childCount = 0;
  if (FAILED(children->GetLength(childCount))) return E_FAIL;

  VYTIDOMNode_var child;
  VYTIDOMNodeList_var grandChildren;
  VYTIDOMNode_var grandChild;
  for (unsigned int i = 0; i < childCount; ++i) {
    if (FAILED(children->Item(i, child))) return E_FAIL;
    const VYTIDOMElement_var element = child;  // null for text, comments and the like
    if (!element) continue;
    if (FAILED(element->GetNodeName(name))) return E_FAIL;
    if (name != PLM3DSig_Values) continue;

    if (FAILED(element->GetChildNodes(grandChildren))) return E_FAIL;
    if (!grandChildren) continue;
    unsigned int grandChildCount = 0;
    if (FAILED(grandChildren->GetLength(grandChildCount))) return E_FAIL;
    for (unsigned int j = 0; j < grandChildCount; ++j) {
      if (FAILED(grandChildren->Item(j, grandChild))) return E_FAIL;
      const VYTIDOMText_var textNode = grandChild;
      if (!textNode) continue;
      if (FAILED(textNode->GetData(listOut))) return E_FAIL;
      dimensionOut = dimension;
      return S_OK;
    }
  }
  return E_FAIL;  // no value list
}

// Decodes a value list of `dimension` tokens into a new array. The list is
// read where the string holds it.
HRESULT DecodeSignatureValues(unsigned int dimension, const VYTUnicodeString& list,
                              std::unique_ptr<float[]>& valuesOut) {
  const int length = list.GetLengthInChar();
  if (length <= 0) return E_FAIL;  // empty, or too long for a length to be had
  // A list of L characters holds at most L tokens, so a dimension beyond
  // that cannot match and is refused before anything is allocated.
  if (dimension > static_cast<unsigned int>(length)) return E_FAIL;
  std::unique_ptr<float[]> values = NewFloatArray(dimension);
  if (!DecodeValueList(std::string_view(list.ConvertToChar(), static_cast<size_t>(length)), dimension,
                       values.get()))
    return E_FAIL;
  valuesOut = std::move(values);
  return S_OK;
}

// Lets go of an input once its tree is built: an input source holds a copy
// of the whole text, which reading the tree does not need.
void ReleaseInput(const VYTUnicodeString&) {}
void ReleaseInput(VYTISAXInputSource_var& source) { source = nullptr; }

// Parses a path or an input source with the reading options and reads the
// dimension and value list of the document. Every handle on the document is
// gone on return, so that its tree is released before the values are
// decoded.
template <class Input>
HRESULT ParseAndRead(const VYTIXMLDOMDocumentBuilder_var& builder, Input& input, unsigned int& dimension,
                     VYTUnicodeString& list) {
  const ParseOptions& options = ParseOptions::Get();
  VYTIDOMDocument_var document;
  const HRESULT parsed = builder->Parse(input, document, options.names, options.values, VYTISAXEntityResolver_var(),
                                        VYTISAXErrorHandler_var());
  ReleaseInput(input);
  if (FAILED(parsed) || !document) return E_FAIL;
  VYTIDOMElement_var root;
  if (FAILED(document->GetDocumentElement(root))) return E_FAIL;
  return ReadSignatureRoot(root, dimension, list);
}

HRESULT ParseSignatureFile(const VYTUnicodeString& path, unsigned int& dimension,
                           std::unique_ptr<float[]>& values) {
  VYTUnicodeString list;
  {
    VYTIXMLDOMDocumentBuilder_var builder;
    if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return E_FAIL;
    if (FAILED(ParseAndRead(builder, path, dimension, list))) return E_FAIL;
  }
  return DecodeSignatureValues(dimension, list, values);
}

HRESULT ParseSignatureText(const VYTUnicodeString& text, unsigned int& dimension,
                           std::unique_ptr<float[]>& values) {
  VYTUnicodeString list;
  {
    VYTIXMLDOMDocumentBuilder_var builder;
    if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return E_FAIL;
    VYTIXMLSAX2Factory_var factory;
    if (FAILED(CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX)) || !factory) return E_FAIL;
    VYTISAXInputSource_var source;
    if (FAILED(factory->CreateInputSource(text, SignatureBufferLabel(), source)) || !source)
      return E_FAIL;
    if (FAILED(ParseAndRead(builder, source, dimension, list))) return E_FAIL;
  }
  return DecodeSignatureValues(dimension, list, values);
}

}  // namespace

VYT_DEFINE_COMPONENT(VYTAdpIndexSignature, VYTIIndexSignature, "VYTNull")

VYTAdpIndexSignature::VYTAdpIndexSignature()
    : _Dimension(0), _SigVersion(Buffer::FormatVersion), _PreCondDim(0), _Norm(0.0f), _PrincipalAxis{} {}

VYTAdpIndexSignature::~VYTAdpIndexSignature() = default;

HRESULT VYTAdpIndexSignature::SetDimension(unsigned int dimension) {
  if (_Dimension != 0 || _Values) return E_FAIL;
  _Values = NewZeroArray(dimension);
  _Dimension = dimension;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetDimension(unsigned int* dimension) {
  if (!dimension) return E_FAIL;
  *dimension = _Dimension;
  return _Dimension == 0 ? S_FALSE : S_OK;
}

HRESULT VYTAdpIndexSignature::SetNorm(float norm) {
  if (!(norm > 0.0f)) return E_FAIL;  // also refuses NaN
  _Norm = norm;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetNorm(float* norm) {
  if (!norm) return E_INVALIDARG;
  *norm = _Norm;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::SetPrincipalAxis(float a1, float a2, float a3, float a4, float a5, float a6,
                                               float a7, float a8, float a9) {
  const float axes[9] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  for (int i = 0; i < 9; ++i) _PrincipalAxis[i] = axes[i];
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetPrincipalAxis(float* a1, float* a2, float* a3, float* a4, float* a5, float* a6,
                                               float* a7, float* a8, float* a9) {
  float* const out[9] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  for (float* p : out)
    if (!p) return E_INVALIDARG;
  for (int i = 0; i < 9; ++i) *out[i] = _PrincipalAxis[i];
  return S_OK;
}

HRESULT VYTAdpIndexSignature::SetValue(unsigned int index, float value) {
  if (_Dimension == 0 || !_Values || index >= _Dimension) return E_FAIL;
  _Values[index] = value;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetValue(unsigned int index, float* value) {
  if (_Dimension == 0 || !_Values || !value || index >= _Dimension) return E_FAIL;
  *value = _Values[index];
  return S_OK;
}

HRESULT VYTAdpIndexSignature::SetPreCondDim(unsigned int dimension) {
  if (_PreCondDim != 0 || _PreCondValues) return E_FAIL;
  _PreCondValues = NewZeroArray(dimension);
  _PreCondDim = dimension;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetPreCondDim(unsigned int* dimension) {
  if (!dimension) return E_FAIL;
  *dimension = _PreCondDim;
  return _PreCondDim == 0 ? S_FALSE : S_OK;
}

HRESULT VYTAdpIndexSignature::SetPreCondValue(unsigned int index, float value) {
  if (_PreCondDim == 0 || !_PreCondValues || index >= _PreCondDim) return E_FAIL;
  _PreCondValues[index] = value;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::GetPreCondValue(unsigned int index, float* value) {
  if (_PreCondDim == 0 || !_PreCondValues || !value || index >= _PreCondDim) return E_FAIL;
  *value = _PreCondValues[index];
  return S_OK;
}

// ---------------------------------------------------------------------------
// XML document (docs/formats.md).
//
//   <signature dim="N"><values>T0 T1 ... TN-1</values></signature>
//
// Each token Tk spells the 4 bytes of the bit pattern of value k, least
// significant byte first, as two hexadecimal digits per byte (high nibble
// first). Only the dimension and the values are stored.

HRESULT VYTAdpIndexSignature::ToXMLFile(const VYTUnicodeString& path) {
  return WriteSignatureDocument(_Dimension, _Values.get(), &path, nullptr);
}

HRESULT VYTAdpIndexSignature::ToXMLString(VYTUnicodeString& text) {
  return WriteSignatureDocument(_Dimension, _Values.get(), nullptr, &text);
}

// Both readers decode into locals and change the signature only on success.
HRESULT VYTAdpIndexSignature::FromXMLFile(const VYTUnicodeString& path) {
  unsigned int dimension = 0;
  std::unique_ptr<float[]> values;
  if (ParseSignatureFile(path, dimension, values) != S_OK) return E_FAIL;
  _Values = std::move(values);
  _Dimension = dimension;
  return S_OK;
}

HRESULT VYTAdpIndexSignature::FromXMLString(VYTUnicodeString& text) {
  unsigned int dimension = 0;
  std::unique_ptr<float[]> values;
  if (ParseSignatureText(text, dimension, values) != S_OK) return E_FAIL;
  _Values = std::move(values);
  _Dimension = dimension;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Binary buffer: the layout and its lengths are PLM3DIndexSignatureBuffer.h.

HRESULT VYTAdpIndexSignature::ToBinBuffer(char** buffer, int& length) {
  if (!buffer) return E_FAIL;
  if ((_Dimension != 0 && !_Values) || (_PreCondDim != 0 && !_PreCondValues)) return E_FAIL;

  Buffer::Header header;
  header.version = _SigVersion;
  header.dimension = _Dimension;
  header.preCondCount = _PreCondDim;
  const uint64_t total = Buffer::WholeLength(header);
  if (total > Buffer::MaxLength) return E_FAIL;

  char* out = static_cast<char*>(VYTAdpLargeBlocks::AllocateForFree(static_cast<size_t>(total)));
  if (!out) return E_FAIL;

  // Every byte is written exactly once: the header, each block and its padding.
  Buffer::WriteHeader(out, header);
  const uint64_t preCondBytes = 4u * static_cast<uint64_t>(_PreCondDim);
  const uint64_t valueBytes = 4u * static_cast<uint64_t>(_Dimension);
  char* cursor = out + Buffer::PreCondOffset();
  StoreFloatsLE(cursor, _PreCondValues.get(), _PreCondDim);
  std::memset(cursor + preCondBytes, 0, static_cast<size_t>(Buffer::BlockLength(_PreCondDim) - preCondBytes));
  cursor = out + Buffer::ValueOffset(header);
  StoreFloatsLE(cursor, _Values.get(), _Dimension);
  std::memset(cursor + valueBytes, 0, static_cast<size_t>(Buffer::BlockLength(_Dimension) - valueBytes));

  *buffer = out;
  length = static_cast<int>(total);
  return S_OK;
}

HRESULT VYTAdpIndexSignature::FromBinBuffer(const char* buffer, int length, unsigned char headerFlag) {
  if (!buffer) return E_FAIL;
  // A positive length bounds what is read: the buffer must hold everything
  // read below within it. A length of 0 or less gives none, and the buffer
  // is taken to hold the whole layout its header announces.
  const bool bounded = length > 0;
  const uint64_t available = bounded ? static_cast<uint64_t>(length) : std::numeric_limits<uint64_t>::max();
  // With the flag zero the header follows four leading bytes that are skipped unread.
  const uint64_t headerOffset = headerFlag ? 0 : 4;
  if (available < headerOffset + Buffer::HeaderLength) return E_FAIL;

  const char* const start = buffer + headerOffset;
  const Buffer::Header header = Buffer::ReadHeader(start);
  const unsigned int dimension = header.dimension;
  const unsigned int preCondDim = header.preCondCount;

  // A buffer older than this signature's format is refused.
  if (header.version < _SigVersion) return E_FAIL;

  // The header, the preconditioning block with its padding and the values
  // must all be there; the padding behind the values is never read, so it
  // may be missing.
  if (available - headerOffset < Buffer::ReadLength(header)) return E_FAIL;
  // Without a length, a header whose layout no buffer can have (one longer
  // than an int can tell, which the writer refuses to make) is refused too.
  if (!bounded && Buffer::WholeLength(header) > Buffer::MaxLength) return E_FAIL;

  // Allocate whatever must be replaced before anything changes, so that an
  // allocation failure leaves the signature as it was.
  const bool replaceValues = dimension != _Dimension || (dimension != 0 && !_Values);
  const bool replacePreCond = preCondDim != 0 && (preCondDim != _PreCondDim || !_PreCondValues);
  std::unique_ptr<float[]> newValues;
  std::unique_ptr<float[]> newPreCond;
  if (replaceValues) newValues = NewFloatArray(dimension);
  if (replacePreCond) newPreCond = NewFloatArray(preCondDim);

  // Nothing below can fail. A preconditioning count of 0 keeps the
  // signature's preconditioning count and values as they are.
  if (replaceValues) {
    _Values = std::move(newValues);
    _Dimension = dimension;
  }
  if (replacePreCond) {
    _PreCondValues = std::move(newPreCond);
    _PreCondDim = preCondDim;
  }
  LoadFloatsLE(_PreCondValues.get(), start + Buffer::PreCondOffset(), preCondDim);
  LoadFloatsLE(_Values.get(), start + Buffer::ValueOffset(header), dimension);
  return S_OK;
}
