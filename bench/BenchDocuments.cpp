/*
 * Builds benchmark inputs in memory from a seed and some sizes, with no call into the library
 * being measured. Float vectors feed either the binary buffer or the hexadecimal token list, which
 * the signature document then wraps. Generated name and value pairs feed the two specification
 * documents. The token encoder and decoder share two lookup tables, built during static
 * initialization and only read afterwards, so they must not be called from another file's static
 * initializers.
 */
#include "BenchDocuments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace plm3dbench {

std::vector<float> MakeValues(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = uniform(generator);
  return values;
}

namespace {

// Rounds up to whole 16-byte units: 5 floats take 20 bytes, so (20 + 15) / 16 * 16 gives 32. A
// count of 0 gives 0, so an empty block takes no space.
size_t PaddedBlock(size_t count) { return (4 * count + 15) / 16 * 16; }

void PutWordLE(char* to, uint32_t word) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<char> MakeBinBuffer(const std::vector<float>& values, const std::vector<float>& preCond) {
  // Zero-filling here is what makes the padding zero, as the copies below write only the floats.
  // With 1 preconditioning value and 5 values the size is 12 + 16 + 32 = 60.
  std::vector<char> buffer(12 + PaddedBlock(preCond.size()) + PaddedBlock(values.size()), 0);
  PutWordLE(buffer.data(), 2);
  PutWordLE(buffer.data() + 4, static_cast<uint32_t>(values.size()));
  PutWordLE(buffer.data() + 8, static_cast<uint32_t>(preCond.size()));
  // The benchmarks run on little-endian hosts: the floats go in as they lie.
  if (!preCond.empty()) std::memcpy(buffer.data() + 12, preCond.data(), 4 * preCond.size());
  // An empty vector may return a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!values.empty())
    std::memcpy(buffer.data() + 12 + PaddedBlock(preCond.size()), values.data(), 4 * values.size());
  return buffer;
}

// ---- hexadecimal tokens -------------------------------------------------------

namespace {

struct PairTable {
  char pair[256][2];
  PairTable() {
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = digits[b >> 4];
      pair[b][1] = digits[b & 15];
    }
  }
};

struct NibbleTable {
  int8_t value[256];
  NibbleTable() {
    // -1 marks a character that is no hexadecimal digit; the decoder relies on its sign.
    std::memset(value, -1, sizeof value);
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<int8_t>(d);
    for (int d = 0; d < 6; ++d) value['A' + d] = value['a' + d] = static_cast<int8_t>(10 + d);
  }
};

const PairTable kPairs;
const NibbleTable kNibbles;

}  // namespace

// Bytes go out least significant first: 1.0f has the bits 3F800000 and becomes "0000803F".
void EncodeValueList(const float* values, size_t count, char* out) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, 4);
    char* token = out + 9 * i;
    for (int byte = 0; byte < 4; ++byte) {
      const char* p = kPairs.pair[(bits >> (8 * byte)) & 0xFF];
      token[2 * byte] = p[0];
      token[2 * byte + 1] = p[1];
    }
    if (i + 1 < count) token[8] = ' ';
  }
}

std::string ValueList(const std::vector<float>& values) {
  // Without this return, 9 * 0 - 1 would wrap around to a huge size.
  if (values.empty()) return std::string();
  std::string list(9 * values.size() - 1, ' ');
  EncodeValueList(values.data(), values.size(), &list[0]);
  return list;
}

// Errors gather in `bad` instead of ending the loop, so `out` may be filled even when the result
// is false. Text beyond the last token is ignored.
bool DecodeValueList(const char* text, size_t length, size_t count, float* out) {
  if (count == 0 || length < 9 * count - 1) return false;
  int bad = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* token = reinterpret_cast<const unsigned char*>(text + 9 * i);
    uint32_t bits = 0;
    for (int byte = 0; byte < 4; ++byte) {
      const int high = kNibbles.value[token[2 * byte]];
      const int low = kNibbles.value[token[2 * byte + 1]];
      // Valid digits are 0 to 15 and keep `bad` non-negative; a single -1 makes it negative for
      // good.
      bad |= high | low;
      bits |= static_cast<uint32_t>((high << 4 | low) & 0xFF) << (8 * byte);
    }
    if (i + 1 < count) bad |= token[8] == ' ' ? 0 : -1;
    std::memcpy(out + i, &bits, 4);
  }
  return bad >= 0;
}

// ---- documents ------------------------------------------------------------------

namespace {
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

std::string SignatureDocument(const std::vector<float>& values, bool indented) {
  std::string doc = kDeclaration;
  doc += "<signature dim=\"" + std::to_string(values.size()) + "\">";
  doc += indented ? "\n  <values>" : "<values>";
  doc += ValueList(values);
  doc += indented ? "</values>\n</signature>\n" : "</values></signature>";
  return doc;
}

std::vector<Setting> MakeSettings(size_t count, const char* prefix, size_t distinctNames) {
  std::vector<Setting> settings;
  settings.reserve(count);
  char name[64];
  for (size_t i = 0; i < count; ++i) {
    // Names cycle but values do not: with 50 names, setting 52 is again number 000002, with the
    // value "Method3". The test for 0 also avoids a modulo by zero.
    std::snprintf(name, sizeof name, "%s%06zu", prefix, distinctNames ? i % distinctNames : i);
    // Values of a few shapes: numbers, words, a short list.
    std::string value;
    switch (i % 3) {
      case 0: value = std::to_string(i % 1000) + ".25"; break;
      case 1: value = "Method" + std::to_string(i % 7); break;
      default: value = "1 2 " + std::to_string(i % 100); break;
    }
    settings.emplace_back(name, std::move(value));
  }
  return settings;
}

// Names and values are inserted unescaped, so they must hold no quotes, ampersands or angle
// brackets, and a name must be a valid XML attribute name.
std::string SingleFormDocument(const std::vector<Setting>& settings, bool indented) {
  std::string doc = kDeclaration;
  doc += "<simspecs>";
  for (const Setting& s : settings) {
    if (indented) doc += "\n  ";
    doc += "<spec " + s.first + "=\"" + s.second + "\"/>";
  }
  doc += indented ? (settings.empty() ? "</simspecs>\n" : "\n</simspecs>\n") : "</simspecs>";
  return doc;
}

std::string MultiFormDocument(size_t signatures, size_t perSignature) {
  // One list serves all the signatures, so they are identical; above 50 settings, names repeat
  // within a signature.
  const std::vector<Setting> settings = MakeSettings(perSignature, "Param");
  std::string doc = kDeclaration;
  doc += "<simspecs>\n";
  for (size_t s = 0; s < signatures; ++s) {
    doc += "  <signature>\n";
    for (const Setting& setting : settings) {
      doc += "    <spec name=\"" + setting.first + "\" value=\"" + setting.second + "\"/>\n";
    }
    doc += "  </signature>\n";
  }
  doc += "</simspecs>\n";
  return doc;
}

}  // namespace plm3dbench
