// Specification document text -> FromXMLString (always the single form).
//
// Input: byte 0 picks the set's starting state, the rest is the document
// text. A refused read leaves the set exactly as it was; an accepted one
// appends its settings after those held, sets the number of signatures to 1,
// appends their count to the numbers of specs and leaves version and number
// of steps alone. When the set then writes, the text it writes reads back to
// the same settings.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace fuzz;

namespace {

Specs StartingSpecs(unsigned selector) {
  Specs s = NewSpecs();
  if (selector & 1) {
    s->SetValue("Alpha", "1");
    s->SetValue("Beta", "x & <y>");
  }
  if (selector & 2) s->setVersion(-7);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  NoComponentLeak noLeak;
  {
    Specs specs = StartingSpecs(data[0]);
    const SpecsState before = Capture(specs.get());
    const VYTUnicodeString text = TextOf(data + 1, size - 1);

    const HRESULT hr = specs->FromXMLString(text);
    const SpecsState after = Capture(specs.get());
    FUZZ_CHECK(hr == S_OK || hr == E_FAIL, "the reader answers S_OK or E_FAIL");
    if (hr != S_OK) {
      FUZZ_CHECK(after == before, "a refused read changes nothing");
      return 0;
    }

    FUZZ_CHECK(after.names.size() == after.values.size(), "one value per name");
    FUZZ_CHECK(after.names.size() >= before.names.size(), "settings are appended");
    for (size_t i = 0; i < before.names.size(); ++i)
      FUZZ_CHECK(after.names[i] == before.names[i] && after.values[i] == before.values[i],
                 "the settings held come first, unchanged");
    const size_t added = after.names.size() - before.names.size();
    FUZZ_CHECK(after.nbSigs == 1, "one signature");
    FUZZ_CHECK(after.nbSpecs.size() == before.nbSpecs.size() + 1 &&
                   after.nbSpecs.back() == static_cast<int>(added),
               "one entry counting the settings read");
    FUZZ_CHECK(after.version == before.version && after.nbSteps == before.nbSteps,
               "text reading keeps version and steps");
    for (size_t i = before.names.size(); i < after.names.size(); ++i)
      FUZZ_CHECK(after.names[i].find('\0') == std::string::npos && after.values[i].find('\0') == std::string::npos,
                 "no NUL in a setting");

    // Written and read again into a new set: the same settings in order.
    VYTUnicodeString written("untouched");
    const HRESULT wr = specs->ToXMLString(written);
    if (FAILED(wr)) {
      FUZZ_CHECK(written == "untouched", "a failed write leaves the output alone");
    } else {
      FUZZ_CHECK(Capture(specs.get()) == after, "writing changes nothing");
      Specs again = NewSpecs();
      FUZZ_CHECK(again->FromXMLString(written) == S_OK, "the written document reads");
      const SpecsState reread = Capture(again.get());
      FUZZ_CHECK(reread.names == after.names && reread.values == after.values,
                 "the settings survive the round trip");
    }
  }
  return 0;
}
