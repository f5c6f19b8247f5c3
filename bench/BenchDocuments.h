#ifndef PLM3DBench_BenchDocuments_H
#define PLM3DBench_BenchDocuments_H
// Inputs shared by the benchmarks and the peak-memory probe: signature values,
// their binary buffer, signature and specification documents, and the tight
// hexadecimal loops that the direct-parser baselines use. Everything here is
// built without the library, so a baseline never depends on what it is
// compared with.

#include "TempDir.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plm3dbench {

// `count` deterministic pseudo-random floats in [-1, 1) (fixed seed).
std::vector<float> MakeValues(size_t count, uint32_t seed = 12345u);

// The binary buffer of a signature of version 2: header, preconditioning
// block and value block, each block zero-padded to a multiple of 16 bytes.
std::vector<char> MakeBinBuffer(const std::vector<float>& values, const std::vector<float>& preCond);

// ---- signature documents ----------------------------------------------------

// Writes the 8-digit token of every value, separated by single spaces, into
// `out` (9 * count - 1 characters, which `out` must have room for).
void EncodeValueList(const float* values, size_t count, char* out);
std::string ValueList(const std::vector<float>& values);

// Decodes `count` tokens laid out as EncodeValueList writes them. Returns
// false when the text is shorter or a token or separator is malformed.
bool DecodeValueList(const char* text, size_t length, size_t count, float* out);

// <?xml ...?> <signature dim="N"><values>...</values></signature>, without
// indentation (the string form) or with a two-space indentation (the file
// form).
std::string SignatureDocument(const std::vector<float>& values, bool indented);

// ---- specification documents ------------------------------------------------

using Setting = std::pair<std::string, std::string>;

// `count` settings with XML names ("Setting000042") and short values. A
// configuration names a few settings many times: the names cycle through
// `distinctNames` of them (0: every name differs).
constexpr size_t kDistinctNames = 50;
std::vector<Setting> MakeSettings(size_t count, const char* prefix = "Setting", size_t distinctNames = kDistinctNames);

// The single form: <simspecs> with one <spec Name="value"/> per setting.
std::string SingleFormDocument(const std::vector<Setting>& settings, bool indented);

// The multiple form: `signatures` <signature> elements, each holding
// `perSignature` <spec name="..." value="..."/> elements (one pair each).
std::string MultiFormDocument(size_t signatures, size_t perSignature);

// ---- files ---------------------------------------------------------------------

// A scratch folder and whole files: the tests' shared helpers
// (tests/support/TempDir.h).
using plm3dtest::TempDir;
using plm3dtest::WriteFile;

}  // namespace plm3dbench

#endif
