#ifndef PLM3DTestSignatureState_H
#define PLM3DTestSignatureState_H
// Everything a signature holds, captured as bit patterns so that NaNs and
// -0.0 compare exactly. Shared by the unit tests and the fuzz targets, so it
// depends on no test framework: a caller checks `allRead` its own way.

#include "VYTIIndexSignature.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace plm3dtest {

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

struct SignatureState {
  unsigned dimension = 0;
  std::vector<uint32_t> values;
  unsigned preCondDim = 0;
  std::vector<uint32_t> preCond;
  uint32_t norm = 0;
  std::array<uint32_t, 9> axes{};
  // Every value below the counts, the norm and the axes answered S_OK.
  bool allRead = true;

  bool operator==(const SignatureState& o) const {
    return dimension == o.dimension && values == o.values && preCondDim == o.preCondDim && preCond == o.preCond &&
           norm == o.norm && axes == o.axes;
  }
  bool operator!=(const SignatureState& o) const { return !(*this == o); }
};

inline void PrintTo(const SignatureState& s, std::ostream* os) {
  *os << "{dim " << s.dimension << " values" << std::hex;
  for (size_t i = 0; i < s.values.size() && i < 8; ++i) *os << ' ' << s.values[i];
  if (s.values.size() > 8) *os << " ...";
  *os << "; precond " << std::dec << s.preCondDim << std::hex;
  for (uint32_t v : s.preCond) *os << ' ' << v;
  *os << "; norm " << s.norm << " axes";
  for (uint32_t v : s.axes) *os << ' ' << v;
  *os << std::dec << '}';
}

inline SignatureState CaptureSignature(VYTIIndexSignature* s) {
  SignatureState st;
  s->GetDimension(&st.dimension);
  st.values.reserve(st.dimension);
  for (unsigned i = 0; i < st.dimension; ++i) {
    float v = 0;
    st.allRead &= s->GetValue(i, &v) == S_OK;
    st.values.push_back(Bits(v));
  }
  s->GetPreCondDim(&st.preCondDim);
  for (unsigned i = 0; i < st.preCondDim; ++i) {
    float v = 0;
    st.allRead &= s->GetPreCondValue(i, &v) == S_OK;
    st.preCond.push_back(Bits(v));
  }
  float n = 0;
  st.allRead &= s->GetNorm(&n) == S_OK;
  st.norm = Bits(n);
  float a[9];
  st.allRead &= s->GetPrincipalAxis(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &a[8]) == S_OK;
  for (int i = 0; i < 9; ++i) st.axes[i] = Bits(a[i]);
  return st;
}

}  // namespace plm3dtest

#endif
