#include "VYTAdpIndexSignature.h"

#include "VYTUnicodeString.h"

VYT_DEFINE_COMPONENT(VYTAdpIndexSignature, VYTIIndexSignature, "VYTNull")

VYTAdpIndexSignature::VYTAdpIndexSignature()
    : _Dimension(0), _SigVersion(2), _PreCondDim(0), _Norm(0.0f), _PrincipalAxis{} {}

VYTAdpIndexSignature::~VYTAdpIndexSignature() = default;

HRESULT VYTAdpIndexSignature::SetDimension(unsigned int dimension) {
  if (_Dimension != 0 || _Values) return E_FAIL;
  _Values = std::make_unique<float[]>(dimension);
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
  _PreCondValues = std::make_unique<float[]>(dimension);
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

// The stored forms are not built yet; they refuse and change nothing.
HRESULT VYTAdpIndexSignature::ToXMLFile(const VYTUnicodeString&) { return E_FAIL; }
HRESULT VYTAdpIndexSignature::FromXMLFile(const VYTUnicodeString&) { return E_FAIL; }
HRESULT VYTAdpIndexSignature::ToXMLString(VYTUnicodeString&) { return E_FAIL; }
HRESULT VYTAdpIndexSignature::FromXMLString(VYTUnicodeString&) { return E_FAIL; }
HRESULT VYTAdpIndexSignature::ToBinBuffer(char**, int&) { return E_FAIL; }
HRESULT VYTAdpIndexSignature::FromBinBuffer(const char*, int, unsigned char) { return E_FAIL; }
