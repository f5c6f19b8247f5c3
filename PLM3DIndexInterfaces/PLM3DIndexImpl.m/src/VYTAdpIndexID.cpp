#include "VYTAdpIndexID.h"

#include <cstring>
#include <utility>

VYT_DEFINE_COMPONENT(VYTAdpIndexID, VYTIIndexID, "VYTNull")

VYTAdpIndexID::VYTAdpIndexID() : _StreamByteSize(0), _ClientByteSize(0) {}

VYTAdpIndexID::~VYTAdpIndexID() {
  _StreamBytes.reset();
  _StreamByteSize = 0;
  _ClientBytes.reset();
  _ClientByteSize = 0;
}

HRESULT VYTAdpIndexID::CopyBytes(std::unique_ptr<unsigned char[]>& array, unsigned int& size, const void* bytes,
                                 unsigned int length) {
  if (!bytes || length == 0) return E_FAIL;
  // The old array is given up before the new one is made, so that a failed
  // allocation leaves the string absent rather than stale; it is freed only
  // after the copy, so that bytes lent by this very identifier stay readable
  // while they are copied.
  std::unique_ptr<unsigned char[]> previous = std::move(array);
  size = 0;
  array = std::make_unique<unsigned char[]>(length);
  std::memcpy(array.get(), bytes, length);
  size = length;
  return S_OK;
}

HRESULT VYTAdpIndexID::Unstream(const void* bytes, unsigned int length) {
  return CopyBytes(_StreamBytes, _StreamByteSize, bytes, length);
}

HRESULT VYTAdpIndexID::Stream(void** bytes) {
  if (!bytes || !_StreamBytes || _StreamByteSize == 0) return E_FAIL;
  *bytes = _StreamBytes.get();
  return S_OK;
}

HRESULT VYTAdpIndexID::GetByteSize(unsigned int* length) {
  if (!length || !_StreamBytes || _StreamByteSize == 0) return E_FAIL;
  *length = _StreamByteSize;
  return S_OK;
}

HRESULT VYTAdpIndexID::SetClientData(const void* bytes, unsigned int length) {
  return CopyBytes(_ClientBytes, _ClientByteSize, bytes, length);
}

HRESULT VYTAdpIndexID::GetClientBuffer(void** bytes) {
  if (!bytes || !_ClientBytes || _ClientByteSize == 0) return E_FAIL;
  *bytes = _ClientBytes.get();
  return S_OK;
}

HRESULT VYTAdpIndexID::GetClientByteSize(unsigned int* length) {
  if (!length || !_ClientBytes || _ClientByteSize == 0) return E_FAIL;
  *length = _ClientByteSize;
  return S_OK;
}
