#ifndef VYTIIndexSignature_H
#define VYTIIndexSignature_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTUnicodeString;

// A shape signature: a vector of floats with optional preconditioning values,
// a norm and nine principal-axis values, storable as a binary buffer or XML.
class PLM3DIndexItf_API VYTIIndexSignature : public VYTBaseUnknown {
public:
  VYTIIndexSignature();
  ~VYTIIndexSignature() override;

  virtual HRESULT SetDimension(unsigned int dimension) = 0;
  virtual HRESULT GetDimension(unsigned int* dimension) = 0;
  virtual HRESULT SetNorm(float norm) = 0;
  virtual HRESULT GetNorm(float* norm) = 0;
  virtual HRESULT SetPrincipalAxis(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                                   float a9) = 0;
  virtual HRESULT GetPrincipalAxis(float* a1, float* a2, float* a3, float* a4, float* a5, float* a6, float* a7,
                                   float* a8, float* a9) = 0;
  virtual HRESULT SetValue(unsigned int index, float value) = 0;
  virtual HRESULT GetValue(unsigned int index, float* value) = 0;
  virtual HRESULT ToXMLFile(const VYTUnicodeString& path) = 0;
  virtual HRESULT FromXMLFile(const VYTUnicodeString& path) = 0;
  virtual HRESULT ToXMLString(VYTUnicodeString& text) = 0;
  virtual HRESULT FromXMLString(VYTUnicodeString& text) = 0;
  // The buffer is allocated with malloc and belongs to the caller (free).
  virtual HRESULT ToBinBuffer(char** buffer, int& length) = 0;
  // headerFlag 0: the header starts four bytes into the buffer.
  // length > 0: the number of bytes the buffer holds; a buffer shorter than
  // the header, the preconditioning block and the values it announces is
  // refused (E_FAIL, the signature unchanged). length <= 0: no length is
  // given, and the buffer must hold the whole layout its header announces;
  // only a header whose layout no buffer can have (longer than INT_MAX
  // bytes) is refused then. A null buffer is always refused.
  virtual HRESULT FromBinBuffer(const char* buffer, int length, unsigned char headerFlag) = 0;
  virtual HRESULT SetPreCondDim(unsigned int dimension) = 0;
  virtual HRESULT GetPreCondDim(unsigned int* dimension) = 0;
  virtual HRESULT SetPreCondValue(unsigned int index, float value) = 0;
  virtual HRESULT GetPreCondValue(unsigned int index, float* value) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
