#ifndef VYTXML_XmlFailure_H
#define VYTXML_XmlFailure_H
// Failure reporting shared by the components: every failure records a last
// error for the code it returns, and no exception leaves a component.

#include "VYTDataTypes.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace vytxml {

// Records `message` as this thread's last error for `code`; returns `code`.
HRESULT Fail(HRESULT code, std::string_view message) noexcept;

// `text` in double quotes, cut to a readable length, for messages.
std::string Quoted(std::string_view text);
// A file name or source label in double quotes, whole.
std::string QuotedPath(std::string_view path);

// Runs `body`, turning an escaping exception into a recorded failure.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "XML service: out of memory");
  } catch (const std::exception& e) {
    return Fail(E_FAIL, e.what());
  } catch (...) {
    return Fail(E_FAIL, "XML service: unexpected failure");
  }
}

}  // namespace vytxml

#endif
