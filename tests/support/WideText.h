#ifndef PLM3DTestWideText_H
#define PLM3DTestWideText_H
// Text between the tests' UTF-8 strings and the UTF-16 of the Windows wide
// API, and the quoting of one word of a Windows command line. Standard
// types only, so that any test file may include it (<windows.h> stays in
// WideText.cpp). Depends on no test framework.

#include <cstddef>
#include <string>

namespace plm3dtest {

// One word of a command line, quoted so that the C library's parser (and
// CommandLineToArgvW) gives it back as it is: in double quotes when it is
// empty or holds white space or a quote; a quote and the backslashes before
// it escaped with backslashes, as are the backslashes before the closing
// quote. Pure text work, the same on every system.
std::wstring QuoteArgument(const std::wstring& word);

#ifdef _WIN32
// What to do with bytes that are not UTF-8.
enum class InvalidUtf8 {
  Replace,  // each becomes U+FFFD, as the system's conversion does by default
  Refuse,   // the whole text converts to an empty string
};

// UTF-8 to UTF-16.
std::wstring Widen(const std::string& utf8, InvalidUtf8 invalid = InvalidUtf8::Replace);
// UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD).
std::string Narrow(const wchar_t* text, std::size_t length);
std::string Narrow(const std::wstring& text);
#endif

}  // namespace plm3dtest

#endif
