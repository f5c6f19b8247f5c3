/*
 * Quotes one word by copying it in runs of backslashes, each followed by the character that
 * decides how the run is written. The Windows conversions call the system twice, first to measure
 * and then to fill. They return an empty string for empty input and for failure alike.
 */
#include "WideText.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

std::wstring Widen(const std::string& utf8, InvalidUtf8 invalid) {
  if (utf8.empty()) return std::wstring();
  const DWORD flags = invalid == InvalidUtf8::Refuse ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, &wide[0], length);
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], bytes, nullptr, nullptr);
  return narrow;
}

std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

#endif

}  // namespace plm3dtest
