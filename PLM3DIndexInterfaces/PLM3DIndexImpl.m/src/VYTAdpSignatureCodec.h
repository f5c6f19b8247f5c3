#ifndef VYTAdpSignatureCodec_H
#define VYTAdpSignatureCodec_H
// The byte and token coding of a signature's two stored forms, apart from
// the documents and the object around them.
//
// Binary buffer: the float blocks as little-endian IEEE-754 words. The
// layout around them (header, padding, lengths) is PLM3DIndexSignatureBuffer.h.
//
// XML value list: one token per value, separated by single spaces. A token
// is 8 upper-case hexadecimal digits, two per byte of the value's bits, the
// least significant byte first: 1.0f (bits 0x3F800000) is "0000803F". A
// reader takes either case; a token that is not exactly 8 hexadecimal digits
// (an empty one between two spaces included) stands for 0.0f. Bits travel
// through memcpy, so every pattern, NaN payloads included, arrives
// unchanged.
//
// Internal to the library (and its tests): everything here is inline and
// exported from no shared object.

#include "PLM3DIndexSignatureBuffer.h"
#include "VYTUnicodeString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace VYTAdpSignatureCodec {

// --- Binary buffer ------------------------------------------------------------

#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr bool HostIsLittleEndian = false;
#else
inline constexpr bool HostIsLittleEndian = true;
#endif

// Copies a block of floats. One memcpy, except when the destination lies
// just past the source modulo the page size (as a buffer's value block does,
// 12 bytes into a block that malloc aligns like the value array): the C
// library's memcpy then takes a string-instruction path that on some
// processors runs more than ten times slower for blocks of a few KiB up to
// the L2 size. In that layout the block goes in 256-byte pieces from the end
// towards the start, which keeps every load clear of the stores just made.
inline void CopyFloatBlock(char* to, const char* from, size_t bytes) {
  constexpr size_t kPage = 4096;
  constexpr size_t kNear = 64;
  constexpr size_t kPiece = 256;
  const size_t ahead = (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % kPage;
  if (bytes < 2048 || ahead == 0 || ahead > kNear) {
    std::memcpy(to, from, bytes);
    return;
  }
  // Read through a volatile so that the compiler calls the C library for
  // each piece (which loads a whole piece before storing it) instead of
  // expanding it into interleaved short moves.
  static volatile size_t pieceSize = kPiece;
  const size_t piece = pieceSize;
  size_t at = bytes;
  while (at >= piece) {
    at -= piece;
    std::memcpy(to + at, from + at, piece);
  }
  if (at) std::memcpy(to, from, at);
}

// Copies `count` floats to little-endian bytes: one block copy on a
// little-endian host, word by word elsewhere.
inline void StoreFloatsLE(char* to, const float* from, size_t count) {
  if (count == 0) return;
  if (HostIsLittleEndian) {
    CopyFloatBlock(to, reinterpret_cast<const char*>(from), count * 4);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, from + i, 4);
    PLM3DIndexSignatureBuffer::StoreWord(to + 4 * i, bits);
  }
}

inline void LoadFloatsLE(float* to, const char* from, size_t count) {
  if (count == 0) return;
  if (HostIsLittleEndian) {
    CopyFloatBlock(reinterpret_cast<char*>(to), from, count * 4);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t bits = PLM3DIndexSignatureBuffer::LoadWord(from + 4 * i);
    std::memcpy(to + i, &bits, 4);
  }
}

// --- Tokens of the XML form ------------------------------------------------

inline constexpr size_t TokenLength = 8;

// The two upper-case hexadecimal digits of every byte value.
struct HexPairTable {
  char digits[256][2];
  constexpr HexPairTable() : digits{} {
    const char hex[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      digits[b][0] = hex[b >> 4];
      digits[b][1] = hex[b & 15];
    }
  }
};
inline constexpr HexPairTable HexPairs;

// The value of every hexadecimal digit, either case; -1 for other characters.
struct HexDigitTable {
  signed char value[256];
  constexpr HexDigitTable() : value{} {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      value['A' + d] = static_cast<signed char>(10 + d);
      value['a' + d] = static_cast<signed char>(10 + d);
    }
  }
};
inline constexpr HexDigitTable HexDigits;

// Writes the 8-digit token of the value at `value` to `to`. The bits are
// read straight from memory, so that no NaN is ever quieted on the way.
inline void EncodeToken(const float* value, char* to) {
  uint32_t bits;
  std::memcpy(&bits, value, 4);
  for (int byte = 0; byte < 4; ++byte) {
    const char* pair = HexPairs.digits[(bits >> (8 * byte)) & 0xFF];
    to[2 * byte] = pair[0];
    to[2 * byte + 1] = pair[1];
  }
}

// The value a token stands for: its bit pattern when it is exactly 8
// hexadecimal digits, otherwise 0.0 (all bits zero). Written through memcpy
// so that every bit pattern, NaNs included, arrives unchanged.
inline void DecodeToken(std::string_view token, float* to) {
  uint32_t bits = 0;
  if (token.size() == TokenLength) {
    for (size_t byte = 0; byte < 4; ++byte) {
      const int high = HexDigits.value[static_cast<unsigned char>(token[2 * byte])];
      const int low = HexDigits.value[static_cast<unsigned char>(token[2 * byte + 1])];
      if ((high | low) < 0) {
        bits = 0;
        break;
      }
      bits |= static_cast<uint32_t>(high << 4 | low) << (8 * byte);
    }
  }
  std::memcpy(to, &bits, 4);
}

// The bit pattern spelled by 8 hexadecimal digits at `token`; false when
// one of them is no hexadecimal digit. The eight characters are looked at
// together, each byte of a 64-bit word at once: with every byte below 0x80,
// adding a constant to the word sets a byte's top bit exactly when that
// byte reaches a bound, and no carry crosses into the next byte.
inline bool DecodeHexToken(const char* token, uint32_t& bits) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t top = 0x8080808080808080ull;
  uint64_t x;
  std::memcpy(&x, token, 8);
  if (!HostIsLittleEndian) x = __builtin_bswap64(x);  // byte k is character k
  if (x & top) return false;
  // Digits '0'-'9'; letters 'A'-'F' and 'a'-'f', the same once bit 5 is set.
  const uint64_t digit = (x + (0x80 - '0') * ones) & ~(x + (0x7F - '9') * ones) & top;
  const uint64_t lower = x | 0x20 * ones;
  const uint64_t letter = (lower + (0x80 - 'a') * ones) & ~(lower + (0x7F - 'f') * ones) & top;
  if ((digit | letter) != top) return false;
  // Each byte's value: its low four bits, plus 9 for a letter.
  const uint64_t nibbles = (x & 0x0F * ones) + (letter >> 7) * 9;
  // Character 2j is the high and 2j + 1 the low half of byte j of the bits.
  uint64_t pairs = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFull;
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFull;
  pairs = (pairs | (pairs >> 16)) & 0x00000000FFFFFFFFull;
  bits = static_cast<uint32_t>(pairs);
  return true;
}

// The value list of `count` values: tokens separated by single spaces,
// 9 * count - 1 characters, built in one allocation and copied once into the
// string the text node is made from.
inline VYTUnicodeString BuildValueList(unsigned int count, const float* values) {
  std::string list(static_cast<size_t>(count) * (TokenLength + 1) - 1, ' ');
  char* cursor = &list[0];
  for (unsigned int i = 0; i < count; ++i, cursor += TokenLength + 1) EncodeToken(values + i, cursor);
  return VYTUnicodeString(list.data(), list.size());
}

// Splits the value list at every space and decodes token k into values[k].
// Two adjacent spaces make an empty token between them, a leading space an
// empty first token; the empty piece after a trailing space is no token.
// Returns false unless the list holds exactly `count` tokens. The list must
// not be empty.
inline bool DecodeValueList(std::string_view list, unsigned int count, float* values) {
  // The empty piece after a trailing space is dropped.
  if (list.back() == ' ') list.remove_suffix(1);
  const char* const data = list.data();
  const size_t length = list.size();
  size_t start = 0;
  uint64_t decoded = 0;
  for (;;) {
    if (decoded == count) return false;  // more tokens than announced
    // The common token: 8 hexadecimal digits (hence no space among them)
    // followed by a space or the end. Anything else takes the general path.
    size_t end = start + TokenLength;
    uint32_t bits = 0;
    if (end <= length && (end == length || data[end] == ' ') && DecodeHexToken(data + start, bits)) {
      std::memcpy(values + decoded, &bits, 4);
    } else {
      const void* space = length > start ? std::memchr(data + start, ' ', length - start) : nullptr;
      end = space ? static_cast<size_t>(static_cast<const char*>(space) - data) : length;
      DecodeToken(list.substr(start, end - start), values + decoded);
    }
    ++decoded;
    if (end >= length) break;
    start = end + 1;
  }
  return decoded == count;
}

}  // namespace VYTAdpSignatureCodec

#endif
