// Signature document text -> FromXMLString.
//
// Input: byte 0 picks the signature's starting state, the rest is the
// document text. A refused read leaves the signature exactly as it was; an
// accepted one changes only the dimension and the values, gives at least one
// value, and writes back to a document that reads to the same bits.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NoComponentLeak noLeak;
  {
    Signature sig = StartingSignature(data[0]);
    const SigState before = Capture(sig.get());
    VYTUnicodeString text = TextOf(data + 1, size - 1);
    const std::string textCopy = plm3dtest::TextOf(text);

    const HRESULT hr = sig->FromXMLString(text);
    FUZZ_CHECK(hr == S_OK || hr == E_FAIL, "the reader answers S_OK or E_FAIL");
    FUZZ_CHECK(plm3dtest::TextOf(text) == textCopy, "the input text is not modified");
    const SigState after = Capture(sig.get());
    if (hr != S_OK) {
      FUZZ_CHECK(after == before, "a refused read changes nothing");
      return 0;
    }

    FUZZ_CHECK(after.dimension >= 1, "an accepted document holds at least one value");
    FUZZ_CHECK(after.preCondDim == before.preCondDim && after.preCond == before.preCond,
               "preconditioning values untouched");
    FUZZ_CHECK(after.norm == before.norm && after.axes == before.axes, "norm and axes untouched");
    // The document's text holds at least one character per value.
    FUZZ_CHECK(after.dimension <= textCopy.size(), "no more values than characters");

    // What was read writes back and reads again to the same bits.
    VYTUnicodeString written;
    FUZZ_CHECK(sig->ToXMLString(written) == S_OK, "an accepted signature writes");
    Signature again = NewSignature();
    FUZZ_CHECK(again->FromXMLString(written) == S_OK, "the written document reads");
    const SigState reread = Capture(again.get());
    FUZZ_CHECK(reread.dimension == after.dimension && reread.values == after.values,
               "dimension and value bits survive the round trip");
  }
  return 0;
}
