#ifndef PLM3DTestPlatformText_H
#define PLM3DTestPlatformText_H
// A platform string's text as a std::string and back, through the platform's
// own operations only. Shared by the unit tests, the fuzz targets and the
// benchmarks, so it depends on no test framework.

#include "VYTUnicodeString.h"

#include <cstddef>
#include <string>

namespace plm3dtest {

inline std::string TextOf(const VYTUnicodeString& s) {
  return std::string(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInChar()));
}

inline VYTUnicodeString StringOf(const std::string& text) { return VYTUnicodeString(text.data(), text.size()); }

}  // namespace plm3dtest

#endif
