#ifndef HostileSupport_H
#define HostileSupport_H
// What the hostile-input tests share: snapshots of everything a signature
// and a specification set hold (to check that a refusal changes nothing),
// objects in a filled starting state, the scratch folder, the capture of
// standard output, the component-leak check, and hostile documents.

#include "ComponentLeakGuard.h"
#include "PlatformText.h"
#include "SignatureState.h"
#include "SpecificationSetState.h"
#include "TempDir.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTError.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

using Signature = VYTComponent_var<VYTAdpIndexSignature>;
using Specs = VYTComponent_var<VYTAdpSimilarSpecifications>;

using plm3dtest::Bits;

// --- Signatures -------------------------------------------------------------

using SigState = plm3dtest::SignatureState;

inline SigState Capture(VYTIIndexSignature* s) {
  const SigState st = plm3dtest::CaptureSignature(s);
  EXPECT_TRUE(st.allRead);
  return st;
}

inline Signature NewSignature() {
  Signature s;
  s.Attach(new VYTAdpIndexSignature);
  return s;
}

// Values 1.5, -2, 3.25; preconditioning values 0.5, 7; norm 4; axes 1..9.
inline Signature FullSignature() {
  Signature s = NewSignature();
  EXPECT_EQ(S_OK, s->SetDimension(3));
  const float values[] = {1.5f, -2.0f, 3.25f};
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(S_OK, s->SetValue(i, values[i]));
  EXPECT_EQ(S_OK, s->SetPreCondDim(2));
  EXPECT_EQ(S_OK, s->SetPreCondValue(0, 0.5f));
  EXPECT_EQ(S_OK, s->SetPreCondValue(1, 7.0f));
  EXPECT_EQ(S_OK, s->SetNorm(4.0f));
  EXPECT_EQ(S_OK, s->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9));
  return s;
}

// --- Specification sets -------------------------------------------------------

using SpecsState = plm3dtest::SpecsState;

inline SpecsState Capture(VYTISimilarSpecifications* set) {
  const SpecsState st = plm3dtest::CaptureSpecs(set);
  EXPECT_TRUE(st.allRead);
  return st;
}

inline Specs NewSpecs() {
  Specs s;
  s.Attach(new VYTAdpSimilarSpecifications);
  return s;
}

// A set holding two settings and version 5.
inline Specs FilledSpecs() {
  Specs s = NewSpecs();
  s->SetValue("Held", "1");
  s->SetValue("Other", "two");
  s->setVersion(5);
  return s;
}

// --- Environment --------------------------------------------------------------

// Every component made while it lives must be gone when it ends.
class NoComponentLeak {
public:
  NoComponentLeak() = default;
  ~NoComponentLeak() { EXPECT_EQ(0, _Guard.Leaked()) << "components left behind"; }
  NoComponentLeak(const NoComponentLeak&) = delete;
  NoComponentLeak& operator=(const NoComponentLeak&) = delete;

private:
  plm3dtest::ComponentLeakGuard _Guard;
};

// A scratch folder and whole files: the tests' shared ones.
using plm3dtest::ReadFile;
using plm3dtest::TempDir;

// What is printed on standard output while `f` runs.
template <class F>
std::string Printed(F&& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

inline VYTUnicodeString U(const std::string& text) { return plm3dtest::StringOf(text); }

// `before`, a NUL byte, then `after`.
inline std::string WithNul(const std::string& before, const std::string& after) {
  std::string text = before;
  text += '\0';
  return text + after;
}

// --- Hostile documents ------------------------------------------------------

// Ten levels of ten references each: 10^9 copies of "lol" once expanded.
inline std::string EntityBomb(const std::string& root) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    doc += " <!ENTITY lol" + std::to_string(level) + " \"";
    const std::string below = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    for (int i = 0; i < 10; ++i) doc += "&" + below + ";";
    doc += "\">\n";
  }
  return doc + "]>\n";
}

// `depth` nested elements named `name` around `inner`.
inline std::string Nested(size_t depth, const std::string& name, const std::string& inner = "") {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// Nesting far past what the XML service reads (elements may nest 256 levels
// deep, counting the root), and nesting just within it.
constexpr size_t kDeep = 100000;
constexpr size_t kDeepestRead = 250;

}  // namespace hostile

#endif
