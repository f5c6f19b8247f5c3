#ifndef SimilarSpecificationsTestSupport_H
#define SimilarSpecificationsTestSupport_H
// What the document tests share: a new set per test, a temporary directory
// removed afterwards, a snapshot of everything a set holds, and the capture
// of what the readers print.

#include "PlatformText.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTError.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace specs_test {

typedef VYTComponent_var<VYTAdpSimilarSpecifications> Specs_var;

inline Specs_var NewSpecs() {
  Specs_var specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  return specs;
}

typedef std::vector<std::pair<std::string, std::string>> Settings;

// Everything a set holds that callers can see.
struct SpecsState {
  Settings settings;
  int sigs = 0;
  std::vector<int> specs;
  int steps = 0;
  int version = 0;

  bool operator==(const SpecsState& o) const {
    return settings == o.settings && sigs == o.sigs && specs == o.specs && steps == o.steps &&
           version == o.version;
  }
};

inline void PrintTo(const SpecsState& s, std::ostream* os) {
  *os << "{settings:";
  for (const auto& kv : s.settings) *os << " [" << kv.first << "=" << kv.second << "]";
  *os << "; sigs " << s.sigs << "; specs (";
  for (size_t i = 0; i < s.specs.size(); ++i) *os << (i ? ", " : "") << s.specs[i];
  *os << "); steps " << s.steps << "; version " << s.version << "}";
}

inline SpecsState Snapshot(VYTISimilarSpecifications* set) {
  SpecsState s;
  VYTUnicodeString name, value;
  for (int i = 1; set->GetNameAndValue(i, &name, &value) == S_OK; ++i)
    s.settings.emplace_back(plm3dtest::TextOf(name), plm3dtest::TextOf(value));
  VYTRawCollint counts;
  EXPECT_EQ(S_OK, set->getNbSigs(&s.sigs));
  EXPECT_EQ(S_OK, set->getNbSpecs(&counts));
  EXPECT_EQ(S_OK, set->getNbSteps(&s.steps));
  EXPECT_EQ(S_OK, set->getVersion(&s.version));
  for (int i = 1; i <= counts.Size(); ++i) s.specs.push_back(counts[i]);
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

// A new set, a fresh temporary directory, and the check that every
// component the test made besides the set (the document service's objects
// included) is gone again at its end.
class SpecsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The directory's name holds none of the form markers, so that only the
    // names a test gives decide the form.
    _Dir = std::filesystem::temp_directory_path() /
           ("plm3d-simspecs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(_Dir);
    ASSERT_TRUE(std::filesystem::create_directories(_Dir));
    ASSERT_TRUE(_Specs->isBefore2016configFile(_Dir.string().c_str())) << _Dir;
    _LiveAtStart = om_LiveComponentCount();
  }

  void TearDown() override {
    VYTError::VYTCleanLastError();
    EXPECT_EQ(_LiveAtStart, om_LiveComponentCount()) << "components left behind";
    std::error_code ec;
    std::filesystem::remove_all(_Dir, ec);
  }

  // Full path of `relative` under the test's directory, as a string.
  std::string PathOf(const std::string& relative) const { return (_Dir / relative).string(); }

  // Writes `content` to `relative` under the test's directory, creating its
  // directories, and returns the full path.
  std::string WriteFile(const std::string& relative, const std::string& content) const {
    const std::filesystem::path path = _Dir / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  SpecsState State() { return Snapshot(_Specs); }

  Specs_var _Impl = NewSpecs();
  VYTISimilarSpecifications* _Specs = _Impl.get();
  std::filesystem::path _Dir;
  int64_t _LiveAtStart = 0;
};

}  // namespace specs_test

#endif
