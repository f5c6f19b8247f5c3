#include "VYTAdpIndexSignature.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

class SignatureAccessors : public testing::Test {
protected:
  SignatureAccessors() { sig.Attach(new VYTAdpIndexSignature); }
  VYTComponent_var<VYTAdpIndexSignature> sig;
};

TEST_F(SignatureAccessors, NewSignatureIsEmpty) {
  // Starts at 99 to show that S_FALSE still writes the output, here 0.
  unsigned int n = 99;
  EXPECT_EQ(sig->GetDimension(&n), S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sig->GetPreCondDim(&n), S_FALSE);
  EXPECT_EQ(n, 0u);
  float v = 7.0f;
  EXPECT_EQ(sig->GetValue(0, &v), E_FAIL);
  EXPECT_EQ(sig->GetPreCondValue(0, &v), E_FAIL);
  EXPECT_EQ(sig->SetValue(0, 1.0f), E_FAIL);
  // Two getters have failed by now, and neither touched the output.
  EXPECT_EQ(v, 7.0f);
  // An unset norm reads as 0 with S_OK, although SetNorm refuses 0 as a value.
  EXPECT_EQ(sig->GetNorm(&v), S_OK);
  EXPECT_EQ(v, 0.0f);
  float a[9];
  for (float& x : a) x = 5.0f;
  EXPECT_EQ(sig->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8]), S_OK);
  for (float x : a) EXPECT_EQ(x, 0.0f);
}

TEST_F(SignatureAccessors, DimensionIsSetOnceWithZeroValues) {
  ASSERT_EQ(sig->SetDimension(4), S_OK);
  // Refused without effect: the dimension still reads 4 below.
  EXPECT_EQ(sig->SetDimension(8), E_FAIL);
  unsigned int n = 0;
  EXPECT_EQ(sig->GetDimension(&n), S_OK);
  EXPECT_EQ(n, 4u);
  for (unsigned int i = 0; i < 4; ++i) {
    float v = 1.0f;
    EXPECT_EQ(sig->GetValue(i, &v), S_OK);
    EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(sig->SetValue(3, 2.5f), S_OK);
  EXPECT_EQ(sig->SetValue(4, 2.5f), E_FAIL);
  float v = 0.0f;
  EXPECT_EQ(sig->GetValue(3, &v), S_OK);
  EXPECT_EQ(v, 2.5f);
  EXPECT_EQ(sig->GetValue(4, &v), E_FAIL);
  // The largest index would become -1 if taken as signed, or wrap to 0 if 1 were added, and so
  // slip past a careless bounds check.
  EXPECT_EQ(sig->GetValue(0xFFFFFFFFu, &v), E_FAIL);
}

// Sized arrays are zero however the memory they get was used before: a
// small one from the heap's freed chunks, a large one (given huge pages
// before it is first written) from wherever the C library takes it.
TEST(SignatureSizing, ArraysStartAtZeroOnUsedMemory) {
  for (unsigned int count : {4u, 1000u, 1u << 21}) {
    SCOPED_TRACE("count " + std::to_string(count));
    for (int i = 0; i < 4; ++i) {
      void* used = std::malloc(count * sizeof(float));
      ASSERT_NE(used, nullptr);
      std::memset(used, 0xA5, count * sizeof(float));
      std::free(used);
    }
    VYTComponent_var<VYTAdpIndexSignature> s;
    s.Attach(new VYTAdpIndexSignature);
    ASSERT_EQ(s->SetDimension(count), S_OK);
    ASSERT_EQ(s->SetPreCondDim(count), S_OK);
    unsigned int nonZero = 0;
    for (unsigned int i = 0; i < count; ++i) {
      float v = 1.0f, p = 1.0f;
      ASSERT_EQ(s->GetValue(i, &v), S_OK);
      ASSERT_EQ(s->GetPreCondValue(i, &p), S_OK);
      uint32_t bits[2];
      std::memcpy(&bits[0], &v, 4);
      std::memcpy(&bits[1], &p, 4);
      nonZero += (bits[0] != 0) + (bits[1] != 0);
    }
    EXPECT_EQ(nonZero, 0u);
  }
}

TEST_F(SignatureAccessors, ZeroDimensionLeavesAnEmptyArrayThatBlocksResizing) {
  ASSERT_EQ(sig->SetDimension(0), S_OK);
  unsigned int n = 1;
  // Same answer as for a signature never sized, so S_FALSE does not tell whether SetDimension can
  // still succeed.
  EXPECT_EQ(sig->GetDimension(&n), S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sig->SetValue(0, 1.0f), E_FAIL);
  EXPECT_EQ(sig->SetDimension(5), E_FAIL);
  ASSERT_EQ(sig->SetPreCondDim(0), S_OK);
  EXPECT_EQ(sig->SetPreCondDim(3), E_FAIL);
}

TEST_F(SignatureAccessors, PreconditioningVectorIsIndependentOfTheValues) {
  ASSERT_EQ(sig->SetPreCondDim(2), S_OK);
  // Asking for the size it already has is refused as well.
  EXPECT_EQ(sig->SetPreCondDim(2), E_FAIL);
  EXPECT_EQ(sig->SetPreCondValue(1, -3.0f), S_OK);
  EXPECT_EQ(sig->SetPreCondValue(2, 1.0f), E_FAIL);
  float v = 0.0f;
  EXPECT_EQ(sig->GetPreCondValue(1, &v), S_OK);
  EXPECT_EQ(v, -3.0f);
  unsigned int n = 0;
  EXPECT_EQ(sig->GetPreCondDim(&n), S_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(sig->GetDimension(&n), S_FALSE);
  EXPECT_EQ(sig->SetValue(0, 1.0f), E_FAIL);
}

TEST_F(SignatureAccessors, NullOutputsGiveEachGetterItsOwnCode) {
  // Both vectors get one element so that index 0 is valid and the null pointer is the only reason
  // left to fail.
  ASSERT_EQ(sig->SetDimension(1), S_OK);
  ASSERT_EQ(sig->SetPreCondDim(1), S_OK);
  EXPECT_EQ(sig->GetDimension(nullptr), E_FAIL);
  EXPECT_EQ(sig->GetPreCondDim(nullptr), E_FAIL);
  EXPECT_EQ(sig->GetValue(0, nullptr), E_FAIL);
  EXPECT_EQ(sig->GetPreCondValue(0, nullptr), E_FAIL);
  EXPECT_EQ(sig->GetNorm(nullptr), E_INVALIDARG);
  float a[9] = {};
  EXPECT_EQ(sig->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], nullptr), E_INVALIDARG);
}

struct NormCase {
  float value;
  HRESULT expected;
};

// Adds the parameter to the existing fixture, so each case gets its own new signature.
class SignatureNorm : public SignatureAccessors, public testing::WithParamInterface<NormCase> {};

TEST_P(SignatureNorm, AcceptsOnlyValuesAboveZero) {
  // A known norm comes first, so that a refused value can be seen to leave it: -1 fails and 0.5 is
  // read back, while 3 succeeds and 3 is read back.
  ASSERT_EQ(sig->SetNorm(0.5f), S_OK);
  const NormCase& c = GetParam();
  EXPECT_EQ(sig->SetNorm(c.value), c.expected);
  float v = 0.0f;
  ASSERT_EQ(sig->GetNorm(&v), S_OK);
  EXPECT_EQ(v, c.expected == S_OK ? c.value : 0.5f);
}

// NaN compares false with everything, so a test written as "refuse if value <= 0" would let it in,
// while "accept if value > 0" keeps it out. The smallest subnormal and infinity mark the two ends
// of the accepted range.
INSTANTIATE_TEST_SUITE_P(Values, SignatureNorm,
                         testing::Values(NormCase{0.0f, E_FAIL}, NormCase{-0.0f, E_FAIL}, NormCase{-1.0f, E_FAIL},
                                         NormCase{std::numeric_limits<float>::quiet_NaN(), E_FAIL},
                                         NormCase{-std::numeric_limits<float>::infinity(), E_FAIL},
                                         NormCase{std::numeric_limits<float>::denorm_min(), S_OK},
                                         NormCase{3.0f, S_OK},
                                         NormCase{std::numeric_limits<float>::infinity(), S_OK}));

TEST_F(SignatureAccessors, PrincipalAxesComeBackInArgumentOrder) {
  EXPECT_EQ(sig->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
  float a[9];
  for (float& x : a) x = -1.0f;
  ASSERT_EQ(sig->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8]), S_OK);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], static_cast<float>(i + 1));
}

TEST_F(SignatureAccessors, NullFifthAxisPointerWritesNoneOfTheOthers) {
  ASSERT_EQ(sig->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
  float a[9];
  for (float& x : a) x = -1.0f;
  // The null sits in the middle, so the pointers before it would already be written if each were
  // checked only when its turn came.
  EXPECT_EQ(sig->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], nullptr, &a[5], &a[6], &a[7], &a[8]), E_INVALIDARG);
  for (float x : a) EXPECT_EQ(x, -1.0f);
}

TEST(SignatureLifetime, LastReleaseDestroysTheSignature) {
  // Compared with a starting count, not with zero, since other components may be alive in the
  // process.
  const int64_t before = om_LiveComponentCount();
  auto* sig = new VYTAdpIndexSignature;
  ASSERT_EQ(sig->SetDimension(1000), S_OK);
  ASSERT_EQ(sig->SetPreCondDim(10), S_OK);
  // The signature counts as one component; its two arrays add nothing.
  EXPECT_EQ(om_LiveComponentCount(), before + 1);
  sig->AddRef();
  EXPECT_EQ(sig->Release(), 1u);
  // The object starts with one reference and AddRef made it two, so this second Release destroys
  // it and the pointer must not be used afterwards.
  EXPECT_EQ(sig->Release(), 0u);
  EXPECT_EQ(om_LiveComponentCount(), before);
}

}  // namespace
