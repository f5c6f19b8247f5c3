#ifndef SimilarSpecificationsTestSupport_H
#define SimilarSpecificationsTestSupport_H
// What the document tests share: a new set per test, a scratch folder
// removed afterwards (the tests' shared TempDir), a snapshot of everything a set holds, and the capture
// of what the readers print. Paths are handed to the library as UTF-8, as
// it takes them on every system, and turned into file-system paths with
// FsPath.

#include "ComponentLeakGuard.h"
#include "PlatformText.h"
#include "SpecificationSetState.h"
#include "TempDir.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace specs_test {

typedef VYTComponent_var<VYTAdpSimilarSpecifications> Specs_var;

// A UTF-8 path as a file-system path, and back.
inline std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }
inline std::string Utf8Path(const std::filesystem::path& path) { return path.u8string(); }

inline Specs_var NewSpecs() {
  Specs_var specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  return specs;
}

typedef std::vector<std::pair<std::string, std::string>> Settings;

using SpecsState = plm3dtest::SpecsState;
using Settings = decltype(SpecsState::settings);

inline SpecsState Snapshot(VYTISimilarSpecifications* set) {
  const SpecsState s = plm3dtest::CaptureSpecs(set);
  EXPECT_TRUE(s.allRead) << "a counter of the set failed";
  return s;
}

// What the readers print on standard output while `f` runs.
template <class F>
std::string Printed(F&& f) {
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A new set, a fresh scratch folder, and the check that every
// component the test made besides the set (the document service's objects
// included) is gone again at its end.
class SpecsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder's name holds none of the form markers, so that only the
    // names a test gives decide the form.
    ASSERT_TRUE(_Specs->isBefore2016configFile(Utf8Path(_Dir).c_str())) << Utf8Path(_Dir);
    _Live.emplace();
  }

  void TearDown() override {
    if (_Live) {
      EXPECT_EQ(0, _Live->Leaked()) << "components left behind";
    }
  }

  // Full path of `relative` (UTF-8) under the test's directory, in UTF-8.
  std::string PathOf(const std::string& relative) const { return _Scratch.File(relative); }

  // Writes `content` to `relative` under the test's directory, creating its
  // directories, and returns the full path.
  std::string WriteFile(const std::string& relative, const std::string& content) const {
    return _Scratch.Write(relative, content);
  }

  static std::string ReadFile(const std::string& path) { return plm3dtest::ReadFile(path); }

  SpecsState State() { return Snapshot(_Specs); }

  Specs_var _Impl = NewSpecs();
  VYTISimilarSpecifications* _Specs = _Impl.get();
  plm3dtest::TempDir _Scratch{"plm3d-simspecs"};
  const std::filesystem::path _Dir = _Scratch.Path();
  std::optional<plm3dtest::ComponentLeakGuard> _Live;
};

}  // namespace specs_test

#endif
