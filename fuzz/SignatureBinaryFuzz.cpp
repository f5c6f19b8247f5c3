// Signature binary buffer -> FromBinBuffer.
//
// Input: byte 0 is the header flag, byte 1 picks the signature's starting
// state, the rest is the buffer, handed over in an allocation of exactly its
// length (so that any read past it is caught) with that length.
//
// The outcome is checked against the layout: a buffer too short for its
// header, of a version below 2 or too short for what its header announces is
// refused and changes nothing; a buffer that holds its whole layout is
// accepted, and then the signature holds exactly the buffer's counts and
// values (a preconditioning count of 0 keeping the signature's own), and
// writes a buffer with the same content. An accepted buffer reads the same
// without its length (0: not given). An empty buffer is not handed over:
// its length, 0, would say that none is given.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace fuzz;

namespace {

uint64_t Block(uint32_t count) { return (4ull * count + 15) / 16 * 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 2 > 0x7FFFFFFF) return 0;
  const unsigned char headerFlag = data[0];
  const uint8_t* bytes = data + 2;
  const size_t length = size - 2;

  NoComponentLeak noLeak;
  {
    Signature sig = StartingSignature(data[1]);
    const SigState before = Capture(sig.get());

    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(length);
    if (length) std::memcpy(buffer.get(), bytes, length);
    const HRESULT hr = sig->FromBinBuffer(buffer.get(), static_cast<int>(length), headerFlag);
    const SigState after = Capture(sig.get());

    const uint64_t offset = headerFlag ? 0 : 4;
    const bool hasHeader = length >= offset + 12;
    const uint8_t* header = bytes + offset;
    const uint32_t version = hasHeader ? LoadLE(header) : 0;
    const uint32_t dim = hasHeader ? LoadLE(header + 4) : 0;
    const uint32_t pre = hasHeader ? LoadLE(header + 8) : 0;
    // Up to the end of the values, and with the padding behind them.
    const uint64_t throughValues = offset + 12 + Block(pre) + 4ull * dim;
    const uint64_t wholeLayout = offset + 12 + Block(pre) + Block(dim);

    if (!hasHeader || version < 2 || length < throughValues) {
      FUZZ_CHECK(hr == E_FAIL, "a short or old buffer is refused with E_FAIL");
    } else if (length >= wholeLayout) {
      FUZZ_CHECK(hr == S_OK, "a buffer holding its whole layout is accepted");
    }
    if (hr != S_OK) {
      FUZZ_CHECK(FAILED(hr), "a refusal is a failure code");
      FUZZ_CHECK(after == before, "a refused buffer changes nothing");
      return 0;
    }

    FUZZ_CHECK(after.dimension == dim, "dimension from the header");
    const uint8_t* values = header + 12 + Block(pre);
    for (uint32_t i = 0; i < dim; ++i) FUZZ_CHECK(after.values[i] == LoadLE(values + 4 * i), "value bits");
    if (pre == 0) {
      FUZZ_CHECK(after.preCondDim == before.preCondDim && after.preCond == before.preCond,
                 "a preconditioning count of 0 keeps the signature's own");
    } else {
      FUZZ_CHECK(after.preCondDim == pre, "preconditioning count from the header");
      for (uint32_t i = 0; i < pre; ++i)
        FUZZ_CHECK(after.preCond[i] == LoadLE(header + 12 + 4 * i), "preconditioning bits");
    }
    FUZZ_CHECK(after.norm == before.norm && after.axes == before.axes, "norm and axes untouched");

    // The buffer holds what its header announces: read by the header alone,
    // it gives the same signature.
    {
      Signature unbounded = StartingSignature(data[1]);
      FUZZ_CHECK(unbounded->FromBinBuffer(buffer.get(), 0, headerFlag) == S_OK, "read without a length");
      FUZZ_CHECK(Capture(unbounded.get()) == after, "the same signature without a length");
    }

    // Written out again: version 2 (the signature's own), the same counts
    // and values, zero padding, the exact layout length.
    char* out = nullptr;
    int outLength = -1;
    FUZZ_CHECK(sig->ToBinBuffer(&out, outLength) == S_OK, "an accepted signature writes");
    struct Free {
      void operator()(char* p) const { std::free(p); }
    };
    const std::unique_ptr<char, Free> owned(out);
    const uint64_t expected = 12 + Block(after.preCondDim) + Block(after.dimension);
    FUZZ_CHECK(static_cast<uint64_t>(outLength) == expected, "written length");
    const uint8_t* w = reinterpret_cast<const uint8_t*>(out);
    FUZZ_CHECK(LoadLE(w) == 2 && LoadLE(w + 4) == after.dimension && LoadLE(w + 8) == after.preCondDim,
               "written header");
    for (uint32_t i = 0; i < after.preCondDim; ++i) FUZZ_CHECK(LoadLE(w + 12 + 4 * i) == after.preCond[i], "pre");
    for (uint64_t i = 12 + 4ull * after.preCondDim; i < 12 + Block(after.preCondDim); ++i)
      FUZZ_CHECK(w[i] == 0, "padding behind the preconditioning values");
    const uint8_t* wv = w + 12 + Block(after.preCondDim);
    for (uint32_t i = 0; i < after.dimension; ++i) FUZZ_CHECK(LoadLE(wv + 4 * i) == after.values[i], "values");
    for (uint64_t i = 4ull * after.dimension; i < Block(after.dimension); ++i)
      FUZZ_CHECK(wv[i] == 0, "padding behind the values");
  }
  return 0;
}
