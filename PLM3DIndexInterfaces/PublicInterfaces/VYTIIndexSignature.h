#ifndef VYTIIndexSignature_H
#define VYTIIndexSignature_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTUnicodeString;

// A shape signature: a vector of floats with optional preconditioning values,
// a norm and nine principal-axis values, storable as a binary buffer or XML.
//
// Result codes: S_OK on success; S_FALSE where a count is 0; E_FAIL for a
// refused call (E_INVALIDARG for a null output of GetNorm and
// GetPrincipalAxis). A refused call changes nothing and writes no output.
// Values and preconditioning values are indexed from 0. One thread at a time.
class PLM3DIndexItf_API VYTIIndexSignature : public VYTBaseUnknown {
public:
  VYTIIndexSignature();
  ~VYTIIndexSignature() override;

  // Sizes the signature to `dimension` values, all 0.0. Only once: E_FAIL
  // when the signature already has values (or was sized, even to 0).
  virtual HRESULT SetDimension(unsigned int dimension) = 0;
  // Writes the number of values: S_OK, or S_FALSE when it is 0. E_FAIL for a
  // null pointer.
  virtual HRESULT GetDimension(unsigned int* dimension) = 0;
  // Sets the norm; E_FAIL unless it is greater than 0 (NaN refused).
  virtual HRESULT SetNorm(float norm) = 0;
  // Writes the norm (0.0 until set). E_INVALIDARG for a null pointer.
  virtual HRESULT GetNorm(float* norm) = 0;
  // Sets the nine principal-axis values; always S_OK.
  virtual HRESULT SetPrincipalAxis(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                                   float a9) = 0;
  // Writes the nine principal-axis values (0.0 until set). E_INVALIDARG,
  // writing none, when any pointer is null.
  virtual HRESULT GetPrincipalAxis(float* a1, float* a2, float* a3, float* a4, float* a5, float* a6, float* a7,
                                   float* a8, float* a9) = 0;
  // Sets value `index`; E_FAIL when the signature has no values or `index`
  // is not below the dimension.
  virtual HRESULT SetValue(unsigned int index, float value) = 0;
  // Writes value `index`; E_FAIL when there is none, or for a null pointer.
  virtual HRESULT GetValue(unsigned int index, float* value) = 0;
  // Writes the values as an XML document (root `signature`, attribute `dim`,
  // one `values` element of 8-digit hexadecimal tokens) into the file at
  // `path`, replacing it whole. E_FAIL when the signature has no values or
  // the file cannot be written; an existing file is then left as it was.
  // The preconditioning values, norm and axes have no place in the document.
  virtual HRESULT ToXMLFile(const VYTUnicodeString& path) = 0;
  // Reads the values from the XML document in the file at `path`, replacing
  // the dimension and values; everything else is kept. E_FAIL (signature
  // unchanged) for a missing or malformed file, a wrong root, a missing or
  // non-numeric `dim`, no value list, or a token count other than `dim`. A
  // token that is not 8 hexadecimal digits reads as 0.0.
  virtual HRESULT FromXMLFile(const VYTUnicodeString& path) = 0;
  // As ToXMLFile, the document text going into `text`.
  virtual HRESULT ToXMLString(VYTUnicodeString& text) = 0;
  // As FromXMLFile, the document read from `text`.
  virtual HRESULT FromXMLString(VYTUnicodeString& text) = 0;
  // Stores the signature as a binary buffer: three little-endian words
  // (version, dimension, preconditioning count), the preconditioning block,
  // the value block, each block padded to 16 bytes; the layout and its
  // lengths are in PLM3DIndexSignatureBuffer.h. On S_OK `*buffer` is
  // allocated with malloc and belongs to the caller (free), and `length` is
  // its size. E_FAIL (nothing written) for a null `buffer`, a layout longer
  // than INT_MAX bytes or an allocation failure.
  virtual HRESULT ToBinBuffer(char** buffer, int& length) = 0;
  // Reads a binary buffer as ToBinBuffer writes it: the values always, the
  // preconditioning values when the buffer holds some (a count of 0 keeps
  // the signature's own); the norm and axes are kept.
  // headerFlag 0: the header starts four bytes into the buffer.
  // length > 0: the number of bytes the buffer holds; a buffer shorter than
  // the header, the preconditioning block and the values it announces is
  // refused. length <= 0: no length is given, and the buffer must hold the
  // whole layout its header announces; only a header whose layout no buffer
  // can have (longer than INT_MAX bytes) is refused then. E_FAIL, the
  // signature unchanged, for these, a null buffer, or a version older than
  // the signature's format (2).
  virtual HRESULT FromBinBuffer(const char* buffer, int length, unsigned char headerFlag) = 0;
  // Sizes the preconditioning values (all 0.0); only once, as SetDimension.
  virtual HRESULT SetPreCondDim(unsigned int dimension) = 0;
  // Writes the preconditioning count: S_OK, or S_FALSE when it is 0. E_FAIL
  // for a null pointer.
  virtual HRESULT GetPreCondDim(unsigned int* dimension) = 0;
  // Sets preconditioning value `index`; E_FAIL when there is none.
  virtual HRESULT SetPreCondValue(unsigned int index, float value) = 0;
  // Writes preconditioning value `index`; E_FAIL when there is none, or for
  // a null pointer.
  virtual HRESULT GetPreCondValue(unsigned int index, float* value) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
