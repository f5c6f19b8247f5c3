#ifndef SignatureTestSupport_H
#define SignatureTestSupport_H
// Helpers shared by the signature storage tests: building signatures,
// capturing everything a signature holds (as bit patterns, so that NaNs and
// -0.0 compare exactly) and reading float bit patterns.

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

inline uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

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
struct State {
  unsigned dimension = 0;
  std::vector<uint32_t> values;
  unsigned preCondDim = 0;
  std::vector<uint32_t> preCond;
  uint32_t norm = 0;
  std::array<uint32_t, 9> axes{};

  bool operator==(const State& o) const {
    return dimension == o.dimension && values == o.values && preCondDim == o.preCondDim && preCond == o.preCond &&
           norm == o.norm && axes == o.axes;
  }
};

inline void PrintTo(const State& s, std::ostream* os) {
  *os << "{dim " << s.dimension << " values";
  for (uint32_t v : s.values) *os << ' ' << std::hex << v << std::dec;
  *os << "; precond " << s.preCondDim;
  for (uint32_t v : s.preCond) *os << ' ' << std::hex << v << std::dec;
  *os << "; norm " << std::hex << s.norm << " axes";
  for (uint32_t v : s.axes) *os << ' ' << v;
  *os << std::dec << '}';
}

inline State Capture(VYTIIndexSignature* s) {
  State st;
  s->GetDimension(&st.dimension);
  for (unsigned i = 0; i < st.dimension; ++i) {
    float v = 0;
    EXPECT_EQ(s->GetValue(i, &v), S_OK);
    st.values.push_back(Bits(v));
  }
  s->GetPreCondDim(&st.preCondDim);
  for (unsigned i = 0; i < st.preCondDim; ++i) {
    float v = 0;
    EXPECT_EQ(s->GetPreCondValue(i, &v), S_OK);
    st.preCond.push_back(Bits(v));
  }
  float n = 0;
  s->GetNorm(&n);
  st.norm = Bits(n);
  float a[9];
  s->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8]);
  for (int i = 0; i < 9; ++i) st.axes[i] = Bits(a[i]);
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
