#ifndef PLM3DIndexWinSystem_H
#define PLM3DIndexWinSystem_H
// Windows only. Inside the tool every path and text is UTF-8, as on other
// systems; the system takes and gives them in UTF-16. These convert between
// the two, word the system's errors as the tool does elsewhere, and make
// the scratch files the tool needs. No system header is included here:
// <windows.h> would clash with the library's own result types.

#ifdef _WIN32

#include <cstdio>
#include <string>
#include <string_view>

namespace winsys {

// The UTF-16 form of UTF-8 text; false when the text is not valid UTF-8.
bool WidenUtf8(std::string_view text, std::wstring& wide);

// The UTF-8 form of UTF-16 text. A lone surrogate, which no UTF-8 can
// hold, becomes U+FFFD.
std::string NarrowUtf16(std::wstring_view text);

// The reason for a Windows error code. Errors that have a counterpart in
// the C library are worded as the tool words them on other systems ("No
// such file or directory"), so that its messages are the same everywhere;
// the others as the system words them.
std::string ErrorText(unsigned long error);

// Whether descriptor `fd` is a console (the C library's _isatty also
// answers yes for NUL and serial ports).
bool IsConsole(int fd);

// A file in the temporary folder that is read and written in binary mode
// and removed by the system when it is closed; nullptr (errno set) when
// none can be made. The C library's tmpfile() puts its files in the root
// of the drive, where a user may not write.
std::FILE* OpenScratchFile();

}  // namespace winsys

#endif
#endif
