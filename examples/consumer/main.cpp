// A small program built against the PLM3DIndex libraries as a client
// project would: it installs the default similarity factory, asks the query
// manager for a signature, fills it, stores it as a binary buffer and as XML,
// checks the buffer's header against its length, reads the buffer back into
// a new signature, and reads a setting of a specification set. Exits 0 when every step does what it should.
#include "PLM3DIndexSignatureBuffer.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTAdpSimilarQueryManager.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "VYTUnicodeString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "consumer: %s failed\n", what);
  return 1;
}

}  // namespace

int main() {
  if (FAILED(InstallDefaultSimilarFactory())) return Fail("InstallDefaultSimilarFactory");

  VYTComponent_var<VYTAdpSimilarQueryManager> manager;
  manager.Attach(new VYTAdpSimilarQueryManager);

  // The manager hands out a signature that carries one reference for us.
  VYTIIndexSignature* raw = nullptr;
  if (manager->CreateSimilarSignature(&raw) != S_OK || !raw) return Fail("CreateSimilarSignature");
  VYTComponent_var<VYTIIndexSignature> signature;
  signature.Attach(raw);

  const float values[] = {1.0f, 0.5f, -2.5f};
  if (signature->SetDimension(3) != S_OK) return Fail("SetDimension");
  for (unsigned i = 0; i < 3; ++i)
    if (signature->SetValue(i, values[i]) != S_OK) return Fail("SetValue");

  VYTUnicodeString xml;
  if (signature->ToXMLString(xml) != S_OK) return Fail("ToXMLString");

  char* buffer = nullptr;
  int length = 0;
  if (signature->ToBinBuffer(&buffer, length) != S_OK) return Fail("ToBinBuffer");
  // The buffer's layout is public: its header tells its length.
  const PLM3DIndexSignatureBuffer::Header header = PLM3DIndexSignatureBuffer::ReadHeader(buffer);
  if (header.dimension != 3 || PLM3DIndexSignatureBuffer::WholeLength(header) != static_cast<uint64_t>(length)) {
    std::free(buffer);
    return Fail("the buffer's header");
  }
  VYTComponent_var<VYTIIndexSignature> copy;
  raw = nullptr;
  if (manager->CreateSimilarSignature(&raw) != S_OK || !raw) return Fail("CreateSimilarSignature");
  copy.Attach(raw);
  const HRESULT read = copy->FromBinBuffer(buffer, length, 1);
  std::free(buffer);  // the buffer is ours, allocated with malloc
  if (read != S_OK) return Fail("FromBinBuffer");
  unsigned dimension = 0;
  float last = 0;
  if (copy->GetDimension(&dimension) != S_OK || dimension != 3) return Fail("GetDimension");
  if (copy->GetValue(2, &last) != S_OK || last != -2.5f) return Fail("GetValue");

  VYTComponent_var<VYTAdpSimilarSpecifications> specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  VYTUnicodeString count;
  if (specs->SetValue("SampleCount", "1024") != S_OK) return Fail("SetValue (specifications)");
  if (specs->GetValue("SampleCount", count) != S_OK || count != "1024") return Fail("GetValue (specifications)");

  std::printf("consumer: %u values, %d buffer bytes, %d XML characters, SampleCount %s\n", dimension, length,
              xml.GetLengthInChar(), count.ConvertToChar());
  return 0;
}
