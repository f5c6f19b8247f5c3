#ifndef SignatureTestSupport_H
#define SignatureTestSupport_H
// Helpers shared by the signature storage tests: building signatures,
// capturing everything a signature holds (as bit patterns, so that NaNs and
// -0.0 compare exactly) and reading float bit patterns.

#include "SignatureState.h"
#include "VYTAdpIndexSignature.h"
#include "VYTBaseUnknown_var.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace sigtest {

using Signature = VYTComponent_var<VYTAdpIndexSignature>;

using plm3dtest::Bits;
using plm3dtest::FromBits;

inline Signature NewSignature() {
  Signature s;
  s.Attach(new VYTAdpIndexSignature);
  return s;
}

// A signature sized and filled with `values` and `preCond` (an empty vector
// leaves that vector unsized).
inline Signature MakeSignature(const std::vector<float>& values, const std::vector<float>& preCond = {}) {
  Signature s = NewSignature();
  if (!values.empty()) {
    EXPECT_EQ(s->SetDimension(static_cast<unsigned>(values.size())), S_OK);
    for (unsigned i = 0; i < values.size(); ++i) EXPECT_EQ(s->SetValue(i, values[i]), S_OK);
  }
  if (!preCond.empty()) {
    EXPECT_EQ(s->SetPreCondDim(static_cast<unsigned>(preCond.size())), S_OK);
    for (unsigned i = 0; i < preCond.size(); ++i) EXPECT_EQ(s->SetPreCondValue(i, preCond[i]), S_OK);
  }
  return s;
}

// Everything observable in a signature.
using State = plm3dtest::SignatureState;

inline State Capture(VYTIIndexSignature* s) {
  const State st = plm3dtest::CaptureSignature(s);
  EXPECT_TRUE(st.allRead);
  return st;
}

inline std::vector<uint32_t> BitsOf(const std::vector<float>& v) {
  std::vector<uint32_t> out;
  for (float f : v) out.push_back(Bits(f));
  return out;
}

// A signature with values, preconditioning values, a norm and axes set, so
// that tests can check that a refused read leaves all of it alone.
inline Signature MakeFullSignature() {
  Signature s = MakeSignature({1.5f, -2.0f, 3.25f}, {0.5f, 7.0f});
  EXPECT_EQ(s->SetNorm(4.0f), S_OK);
  EXPECT_EQ(s->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
  return s;
}

}  // namespace sigtest

#endif
