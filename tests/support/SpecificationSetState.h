#ifndef PLM3DTestSpecificationSetState_H
#define PLM3DTestSpecificationSetState_H
// Everything a specification set holds that callers can see: its settings
// in order, the numbers of signatures, specs and steps, and the version.
// Shared by the unit tests, the hostile tests and the fuzz targets, so it
// depends on no test framework: a caller checks `allRead` its own way.

#include "PlatformText.h"
#include "VYTISimilarSpecifications.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace plm3dtest {

struct SpecsState {
  std::vector<std::pair<std::string, std::string>> settings;
  int sigs = 0;
  std::vector<int> specs;
  int steps = 0;
  int version = 0;
  // Every counter answered S_OK.
  bool allRead = true;

  bool operator==(const SpecsState& o) const {
    return settings == o.settings && sigs == o.sigs && specs == o.specs && steps == o.steps &&
           version == o.version;
  }
  bool operator!=(const SpecsState& o) const { return !(*this == o); }
};

// Names and values are cut at 40 characters: hostile sets hold long ones.
inline void PrintTo(const SpecsState& s, std::ostream* os) {
  *os << "{settings:";
  for (const auto& kv : s.settings) *os << " [" << kv.first.substr(0, 40) << "=" << kv.second.substr(0, 40) << "]";
  *os << "; sigs " << s.sigs << "; specs (";
  for (size_t i = 0; i < s.specs.size(); ++i) *os << (i ? ", " : "") << s.specs[i];
  *os << "); steps " << s.steps << "; version " << s.version << "}";
}

inline SpecsState CaptureSpecs(VYTISimilarSpecifications* set) {
  SpecsState s;
  VYTUnicodeString name, value;
  for (int i = 1; set->GetNameAndValue(i, &name, &value) == S_OK; ++i)
    s.settings.emplace_back(TextOf(name), TextOf(value));
  VYTRawCollint counts;
  s.allRead &= set->getNbSigs(&s.sigs) == S_OK;
  s.allRead &= set->getNbSpecs(&counts) == S_OK;
  s.allRead &= set->getNbSteps(&s.steps) == S_OK;
  s.allRead &= set->getVersion(&s.version) == S_OK;
  for (int i = 1; i <= counts.Size(); ++i) s.specs.push_back(counts[i]);
  return s;
}

}  // namespace plm3dtest

#endif
