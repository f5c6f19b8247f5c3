/*
 * Records failures as the thread's last error and quotes text for their messages; Quoted shortens
 * long input, QuotedPath keeps it whole.
 */
#include "XmlFailure.h"

#include "VYTError.h"
#include "VYTStringsExtras.h"
#include "VYTUnicodeString.h"

namespace vytxml {

HRESULT Fail(HRESULT code, std::string_view message) noexcept {
  try {
    VYTError::VYTSetLastError(code, VYTStringAdopt(std::string(message)));
  } catch (...) {
    // Out of memory while recording: the code still tells the caller.
  }
  return code;
}

std::string Quoted(std::string_view text) {
  constexpr size_t kMax = 80;
  std::string out = "\"";
  // An 81-byte text becomes its first 80 bytes and three dots inside the quotes; 80 bytes stay
  // whole.
  if (text.size() <= kMax) {
    out.append(text);
  } else {
    out.append(text.substr(0, kMax));
    out.append("...");
  }
  out.push_back('"');
  return out;
}

std::string QuotedPath(std::string_view path) {
  std::string out = "\"";
  out.append(path);
  out.push_back('"');
  return out;
}

}  // namespace vytxml
