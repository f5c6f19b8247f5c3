// The file services' common part: text conversion, names, and bounded
// reading on top of each system's InputFile.

#include "FileServices.h"
#include "FileServicesInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

namespace filesvc {

// ----- Text ---------------------------------------------------------------

namespace {

// Decodes one UTF-8 character from `text` at `at`; advances `at` past it and
// gives its value, or -1 past the maximal invalid part (at least one byte).
long DecodeUtf8(std::string_view text, size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t length;
  unsigned long value;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    ++at;
    return -1;
  }
  size_t i = 1;
  for (; i < length; ++i) {
    if (at + i >= text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
    value = (value << 6) | (c & 0x3F);
  }
  at += i;
  return i == length ? static_cast<long>(value) : -1;
}

void AppendUtf16(unsigned long value, std::wstring& out) {
  if (value < 0x10000) {
    out += static_cast<wchar_t>(value);
  } else {
    value -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (value >> 10));
    out += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
  }
}

}  // namespace

bool WidenUtf8(std::string_view utf8, std::wstring& utf16) {
  utf16.clear();
  for (size_t at = 0; at < utf8.size();) {
    const long value = DecodeUtf8(utf8, at);
    if (value < 0) {
      utf16.clear();
      return false;
    }
    AppendUtf16(static_cast<unsigned long>(value), utf16);
  }
  return true;
}

std::wstring WidenUtf8Lossy(std::string_view utf8) {
  std::wstring utf16;
  for (size_t at = 0; at < utf8.size();) {
    const long value = DecodeUtf8(utf8, at);
    AppendUtf16(value < 0 ? 0xFFFD : static_cast<unsigned long>(value), utf16);
  }
  return utf16;
}

std::string NarrowUtf16(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    unsigned long value = static_cast<unsigned long>(utf16[i]) & 0xFFFF;
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < utf16.size()) {
      const unsigned long next = static_cast<unsigned long>(utf16[i + 1]) & 0xFFFF;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;  // a lone surrogate
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      out += static_cast<char>(0xE0 | (value >> 12));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (value >> 18));
      out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return out;
}

// ----- Errors -------------------------------------------------------------

std::string ErrorText(int error) {
  // strerror's buffer is shared; the text is copied under a lock.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  const char* text = std::strerror(error);
  return text ? std::string(text) : "error " + std::to_string(error);
}

// ----- Names --------------------------------------------------------------

std::string DirectoryOf(const std::string& path) {
  const size_t start = NameStart(path);
  if (start == 0) return ".";
  // Without the separators that close it, unless they are all there is (the
  // root) or they follow a drive ("C:\").
  std::string directory = path.substr(0, start);
  while (directory.size() > 1 && internal::IsSeparator(directory.back()) && directory[directory.size() - 2] != ':')
    directory.pop_back();
  return directory;
}

namespace {
const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kLetterCount = sizeof kLetters - 1;
}  // namespace

std::string TemporaryNameFor(std::string_view name, uint64_t random) {
  size_t stem = std::min(name.size(), kStemBytes);
  // Cut between characters: never inside a UTF-8 sequence.
  if (stem < name.size())
    while (stem > 0 && (static_cast<unsigned char>(name[stem]) & 0xC0) == 0x80) --stem;
  std::string out = ".";
  out.append(name.substr(0, stem));
  out += '.';
  for (int i = 0; i < 8; ++i) {
    out += kLetters[random % kLetterCount];
    random /= kLetterCount;
  }
  return out + ".tmp";
}

namespace internal {

uint64_t RandomNumber() {
  static std::mutex lock;
  static std::mt19937_64 random{(uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return random();
}

std::string RandomLetters(size_t count) {
  std::string out;
  for (uint64_t random = 0; out.size() < count; random /= kLetterCount) {
    if (out.size() % 8 == 0) random = RandomNumber();
    out += kLetters[random % kLetterCount];
  }
  return out;
}

}  // namespace internal

}  // namespace filesvc
