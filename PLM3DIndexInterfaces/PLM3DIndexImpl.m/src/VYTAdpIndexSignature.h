#ifndef VYTAdpIndexSignature_H
#define VYTAdpIndexSignature_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTIIndexSignature.h"

#include <memory>

// The shape signature: a vector of floats, optional preconditioning values,
// a norm, nine principal-axis values and a format version.
class PLM3DIndexImpl_API VYTAdpIndexSignature : public VYTIIndexSignature {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTIIndexSignature.h.
  VYTAdpIndexSignature();
  ~VYTAdpIndexSignature() override;

  HRESULT SetDimension(unsigned int dimension) override;
  HRESULT GetDimension(unsigned int* dimension) override;
  HRESULT SetNorm(float norm) override;
  HRESULT GetNorm(float* norm) override;
  HRESULT SetPrincipalAxis(float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                           float a9) override;
  HRESULT GetPrincipalAxis(float* a1, float* a2, float* a3, float* a4, float* a5, float* a6, float* a7,
                           float* a8, float* a9) override;
  HRESULT SetValue(unsigned int index, float value) override;
  HRESULT GetValue(unsigned int index, float* value) override;
  HRESULT ToXMLFile(const VYTUnicodeString& path) override;
  HRESULT FromXMLFile(const VYTUnicodeString& path) override;
  HRESULT ToXMLString(VYTUnicodeString& text) override;
  HRESULT FromXMLString(VYTUnicodeString& text) override;
  HRESULT ToBinBuffer(char** buffer, int& length) override;
  // length <= 0 gives no length (see VYTIIndexSignature.h).
  HRESULT FromBinBuffer(const char* buffer, int length, unsigned char headerFlag) override;
  HRESULT SetPreCondDim(unsigned int dimension) override;
  HRESULT GetPreCondDim(unsigned int* dimension) override;
  HRESULT SetPreCondValue(unsigned int index, float value) override;
  HRESULT GetPreCondValue(unsigned int index, float* value) override;

private:
  unsigned int _Dimension;
  unsigned int _SigVersion;
  unsigned int _PreCondDim;
  std::unique_ptr<float[]> _Values;
  std::unique_ptr<float[]> _PreCondValues;
  float _Norm;
  float _PrincipalAxis[9];
};

#endif
