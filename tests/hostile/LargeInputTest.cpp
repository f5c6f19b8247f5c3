// Value lists of 100 MB: read in one pass, or refused, with memory bounded
// by a small multiple of the text. A walk that restarts for every token, or
// copies the list per token, would not finish here.

#include "PlatformText.h"
#include "HostileSupport.h"
#include "Sanitizers.h"

#include <fstream>
#include <sstream>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace hostile {
namespace {

using plm3dtest::kSanitized;

bool UnderMemoryChecker() {
#ifdef RUNNING_ON_VALGRIND
  if (RUNNING_ON_VALGRIND) return true;
#endif
  return kSanitized;
}

// Resets the process's peak resident size; false where the system does not
// allow it (Windows cannot reset a process's peak working set).
bool ResetPeakMemory() {
#ifdef _WIN32
  return false;
#else
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
#endif
}

// Peak resident size since the last reset, in bytes.
size_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

constexpr size_t kListBytes = 100u << 20;
constexpr uint32_t kTokens = static_cast<uint32_t>((kListBytes + 1) / 9);

uint32_t Pattern(uint32_t i) { return i * 2654435761u ^ 0x5A5A5A5Au; }

// kTokens tokens of Pattern(i), separated by single spaces; even tokens in
// upper case, odd ones in lower case.
std::string ValueList() {
  static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
  std::string list(static_cast<size_t>(kTokens) * 9 - 1, ' ');
  char* p = &list[0];
  for (uint32_t i = 0; i < kTokens; ++i, p += 9) {
    const char* digits = i % 2 ? lower : upper;
    const uint32_t bits = Pattern(i);
    for (int b = 0; b < 4; ++b) {
      const unsigned byte = (bits >> (8 * b)) & 0xFF;
      p[2 * b] = digits[byte >> 4];
      p[2 * b + 1] = digits[byte & 15];
    }
  }
  return list;
}

std::string Document(uint64_t dim, const std::string& list) {
  std::string doc = "<signature dim=\"" + std::to_string(dim) + "\"><values>";
  doc.reserve(doc.size() + list.size() + 32);
  doc += list;
  doc += "</values></signature>";
  return doc;
}

// Built once for the tests that share it.
const std::string& SharedList() {
  static const std::string list = ValueList();
  return list;
}

class LargeValueList : public ::testing::Test {
protected:
  NoComponentLeak _NoLeak;
};

TEST_F(LargeValueList, HundredMegabytesReadInOnePassWithBoundedMemory) {
  VYTUnicodeString text = plm3dtest::StringOf(Document(kTokens, SharedList()));
  Signature sig = NewSignature();
  const bool measured = !UnderMemoryChecker() && ResetPeakMemory();
  const size_t base = measured ? PeakMemory() : 0;
  ASSERT_EQ(S_OK, sig->FromXMLString(text));
  const size_t peak = measured ? PeakMemory() : 0;

  unsigned dim = 0;
  ASSERT_EQ(S_OK, sig->GetDimension(&dim));
  ASSERT_EQ(kTokens, dim);
  for (uint32_t i : {0u, 1u, kTokens / 2, kTokens - 2, kTokens - 1}) {
    float v = 0;
    ASSERT_EQ(S_OK, sig->GetValue(i, &v));
    EXPECT_EQ(Pattern(i), Bits(v)) << "value " << i;
  }
  // The text is copied a few times on its way (input source, parser, text
  // node) and the values take 4 bytes per 9 characters; nothing more.
  if (measured) {
    EXPECT_LT(peak - base, 6 * kListBytes) << "peak grew by " << (peak - base) / (1 << 20) << " MB";
  }
}

TEST_F(LargeValueList, HundredMegabytesWithTheWrongCountAreRefused) {
  for (uint64_t dim : {uint64_t{kTokens} - 1, uint64_t{kTokens} + 1, uint64_t{1}}) {
    SCOPED_TRACE(dim);
    VYTUnicodeString text = plm3dtest::StringOf(Document(dim, SharedList()));
    Signature sig = FullSignature();
    const SigState before = Capture(sig.get());
    EXPECT_EQ(E_FAIL, sig->FromXMLString(text));
    EXPECT_EQ(before, Capture(sig.get()));
  }
}

TEST_F(LargeValueList, HundredMegabytesOfOneTokenReadsAsZero) {
  VYTUnicodeString text = plm3dtest::StringOf(Document(1, std::string(kListBytes, 'F')));
  Signature sig = FullSignature();
  ASSERT_EQ(S_OK, sig->FromXMLString(text));
  unsigned dim = 0;
  sig->GetDimension(&dim);
  ASSERT_EQ(1u, dim);
  float v = 1;
  ASSERT_EQ(S_OK, sig->GetValue(0, &v));
  EXPECT_EQ(0u, Bits(v));
}

TEST_F(LargeValueList, OneValuePerCharacterIsTheMostAListCanHold) {
  // Spaces only: every space ends an empty token (the piece after the last
  // one is dropped), so the list holds as many values as characters, each
  // 0.0. One more is refused without being allocated.
  const std::string spaces(16u << 20, ' ');
  Signature sig = NewSignature();
  VYTUnicodeString text = plm3dtest::StringOf(Document(spaces.size(), spaces));
  ASSERT_EQ(S_OK, sig->FromXMLString(text));
  unsigned dim = 0;
  sig->GetDimension(&dim);
  ASSERT_EQ(spaces.size(), dim);
  float v = 1;
  ASSERT_EQ(S_OK, sig->GetValue(dim - 1, &v));
  EXPECT_EQ(0u, Bits(v));
  VYTUnicodeString tooMany = plm3dtest::StringOf(Document(spaces.size() + 1, spaces));
  EXPECT_EQ(E_FAIL, sig->FromXMLString(tooMany));
}

// An attribute value past the 10 000 000 bytes the parser takes by default
// reads whole, and what the writer makes of it reads back the same.
TEST(LargeSetting, HundredMegabyteValueReadsAndWritesBack) {
  NoComponentLeak noLeak;
  Specs set = NewSpecs();
  const std::string value(kListBytes, 'v');
  ASSERT_EQ(S_OK, set->FromXMLString(U("<simspecs><spec Big=\"" + value + "\"/></simspecs>")));
  VYTUnicodeString read;
  ASSERT_EQ(S_OK, set->GetValue("Big", read));
  EXPECT_TRUE(plm3dtest::TextOf(read) == value);
  VYTUnicodeString written;
  ASSERT_EQ(S_OK, set->ToXMLString(written));
  Specs back = NewSpecs();
  ASSERT_EQ(S_OK, back->FromXMLString(written));
  VYTUnicodeString again;
  ASSERT_EQ(S_OK, back->GetValue("Big", again));
  EXPECT_TRUE(plm3dtest::TextOf(again) == value);
}

TEST(LargeSetting, NineMegabyteValueReadsAndWritesBack) {
  NoComponentLeak noLeak;
  std::string value(9u << 20, 'v');
  for (size_t i = 0; i < value.size(); i += 4096) value[i] = "&<>\"'\t"[i / 4096 % 6];
  std::string escaped;
  escaped.reserve(value.size() * 2);
  for (char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\t': escaped += "&#9;"; break;
      default: escaped += c;
    }
  }
  Specs set = NewSpecs();
  ASSERT_EQ(S_OK, set->FromXMLString(U("<simspecs><spec Big=\"" + escaped + "\"/></simspecs>")));
  escaped = std::string();
  VYTUnicodeString read;
  ASSERT_EQ(S_OK, set->GetValue("Big", read));
  EXPECT_TRUE(plm3dtest::TextOf(read) == value);

  VYTUnicodeString written;
  ASSERT_EQ(S_OK, set->ToXMLString(written));
  Specs again = NewSpecs();
  ASSERT_EQ(S_OK, again->FromXMLString(written));
  VYTUnicodeString reread;
  ASSERT_EQ(S_OK, again->GetValue("Big", reread));
  EXPECT_TRUE(plm3dtest::TextOf(reread) == value);
}

}  // namespace
}  // namespace hostile
