#include "WideText.h"

#include "FileServices.h"

namespace plm3dtest {

std::wstring QuoteArgument(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < word.size() && word[i] == L'\\') ++i, ++backslashes;
    if (i == word.size()) {
      // The closing quote follows, so a trailing run is doubled: one backslash at the end becomes
      // two.
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (word[i] == L'"') {
      // Doubled for the run, plus one for the quote itself: one backslash and a quote become three
      // backslashes and a quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += word[i];
  }
  return quoted + L"\"";
}

#ifdef _WIN32

// The conversions are the file services' own, so that a test names a file
// exactly as the service and the tool do.
std::wstring Widen(const std::string& utf8, InvalidUtf8 invalid) {
  if (invalid == InvalidUtf8::Replace) return filesvc::WidenUtf8Lossy(utf8);
  std::wstring wide;
  filesvc::WidenUtf8(utf8, wide);
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length) { return filesvc::NarrowUtf16(std::wstring_view(text, length)); }

std::string Narrow(const std::wstring& text) { return filesvc::NarrowUtf16(text); }

#endif

}  // namespace plm3dtest
