// A signature of a million values goes through both stored forms and comes
// back bit for bit. Correctness only: speed is measured by the benchmarks.
#include "ChildProcess.h"
#include "PlatformText.h"
#include "Sanitizers.h"
#include "SignatureTestSupport.h"

#include "VYTUnicodeString.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace sigtest;

// That is 1048576 values, with 131072 preconditioning values, an eighth as many, so the two stored
// lengths differ.
constexpr unsigned kValues = 1u << 20;
constexpr unsigned kPreCond = kValues / 8;

// Bit patterns spread over the whole 32-bit range, NaNs and infinities
// included.
uint32_t PatternAt(unsigned i) { return i * 2654435761u; }

// Preconditioning values are the complements of the patterns, so at no index do the two arrays
// hold the same bits and a mix-up shows.
Signature MakeLarge() {
  Signature s = NewSignature();
  EXPECT_EQ(s->SetDimension(kValues), S_OK);
  for (unsigned i = 0; i < kValues; ++i) s->SetValue(i, FromBits(PatternAt(i)));
  EXPECT_EQ(s->SetPreCondDim(kPreCond), S_OK);
  for (unsigned i = 0; i < kPreCond; ++i) s->SetPreCondValue(i, FromBits(~PatternAt(i)));
  return s;
}

void ExpectValues(VYTIIndexSignature* s, bool withPreCond) {
  unsigned n = 0;
  ASSERT_EQ(s->GetDimension(&n), S_OK);
  ASSERT_EQ(n, kValues);
  // Mismatches are counted and checked once, so a broken form gives one failure instead of a
  // million. The count runs on into the preconditioning check.
  unsigned wrong = 0;
  for (unsigned i = 0; i < kValues; ++i) {
    float v = 0;
    s->GetValue(i, &v);
    wrong += Bits(v) != PatternAt(i);
  }
  EXPECT_EQ(wrong, 0u);
  if (!withPreCond) return;
  ASSERT_EQ(s->GetPreCondDim(&n), S_OK);
  ASSERT_EQ(n, kPreCond);
  for (unsigned i = 0; i < kPreCond; ++i) {
    float v = 0;
    s->GetPreCondValue(i, &v);
    wrong += Bits(v) != ~PatternAt(i);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(SignatureLarge, MillionValuesThroughTheBinaryBuffer) {
  Signature source = MakeLarge();
  char* raw = nullptr;
  int length = 0;
  ASSERT_EQ(source->ToBinBuffer(&raw, length), S_OK);
  // Takes over the buffer before the later ASSERT, which may return early, and releases it with
  // std::free.
  std::unique_ptr<char, void (*)(void*)> buffer(raw, std::free);
  // Here 12 + 524288 + 4194304 = 4718604 bytes, four for each float.
  EXPECT_EQ(length, 12 + 4 * static_cast<int>(kPreCond) + 4 * static_cast<int>(kValues));
  Signature copy = NewSignature();
  ASSERT_EQ(copy->FromBinBuffer(buffer.get(), length, 1), S_OK);
  ExpectValues(copy.get(), true);
}

// No memory for a large buffer is a failure that writes nothing: in a
// child whose address space may grow by less than the buffer needs.
TEST(SignatureLarge, NoMemoryForALargeBufferIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "the child runs a task by fork, and wine does not enforce a Windows memory limit";
#else
  if (plm3dtest::kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than any limit allows";
  constexpr unsigned kCount = 1u << 23;  // 32 MiB of values
  Signature source = NewSignature();
  ASSERT_EQ(source->SetDimension(kCount), S_OK);
  ASSERT_EQ(source->SetValue(kCount - 1, 1.5f), S_OK);
  plm3dtest::ChildLimits limits;
  limits.extraAddressSpace = size_t(16) << 20;
  const plm3dtest::ChildOutcome child = plm3dtest::RunInChild(limits, [&](std::string& report) {
    char* raw = reinterpret_cast<char*>(&report);  // a pointer the call must leave alone
    char* const before = raw;
    int length = 1234;
    const HRESULT hr = source->ToBinBuffer(&raw, length);
    unsigned dimension = 0;
    float last = 0.0f;
    source->GetDimension(&dimension);
    source->GetValue(kCount - 1, &last);
    report = std::to_string(static_cast<long>(hr)) + " " + (raw == before ? "untouched" : "written") + " " +
             std::to_string(length) + " " + std::to_string(dimension) + " " + std::to_string(last);
    if (hr == S_OK) std::free(raw);
    return 0;
  });
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_EQ(child.report, std::to_string(static_cast<long>(E_FAIL)) + " untouched 1234 " + std::to_string(kCount) +
                              " " + std::to_string(1.5f));
  // With the memory there, the same call succeeds.
  char* raw = nullptr;
  int length = 0;
  ASSERT_EQ(source->ToBinBuffer(&raw, length), S_OK);
  std::free(raw);
  EXPECT_EQ(length, 12 + 4 * static_cast<int>(kCount));
#endif
}

TEST(SignatureLarge, MillionValuesThroughTheXmlString) {
  Signature source = MakeLarge();
  VYTUnicodeString text;
  ASSERT_EQ(source->ToXMLString(text), S_OK);
  // Eight digits a value and a space between neighbours make 9437183 characters; the markup around
  // them must push the text beyond that.
  EXPECT_GT(static_cast<size_t>(text.GetLengthInChar()), 9u * kValues - 1);
  Signature copy = NewSignature();
  ASSERT_EQ(copy->FromXMLString(text), S_OK);
  // The XML form stores no preconditioning values, so they are not compared.
  ExpectValues(copy.get(), false);
}

}  // namespace
