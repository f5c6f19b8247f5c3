#ifndef PLM3DIndexSignatureBuffer_H
#define PLM3DIndexSignatureBuffer_H
// The layout of a signature's binary buffer (VYTIIndexSignature::ToBinBuffer
// and FromBinBuffer) and its arithmetic, for the library's codec and for any
// client that looks into a stored buffer itself.
//
// All integers are unsigned 32-bit words and all values IEEE 754
// single-precision floats, both little-endian. With P preconditioning values
// and D values, and pad(n) the zero bytes that bring n up to a multiple of 16:
//
//   offset                     length   content
//   0                          4        version (FormatVersion when written)
//   4                          4        D, the number of values
//   8                          4        P, the number of preconditioning values
//   12                         4P       the preconditioning values, in order
//   12 + 4P                    pad(4P)  zero bytes
//   12 + 4P + pad(4P)          4D       the values, in order
//   12 + 4P + pad(4P) + 4D     pad(4D)  zero bytes
//
// The header itself is not padded, so with P = 0 the values begin at 12; an
// empty block takes no bytes. A reader needs everything up to the last value
// (ReadLength); the padding behind the values is never read. A whole buffer
// (WholeLength) is at most MaxLength bytes, since its length travels as an
// int. Lengths are computed in 64 bits: with both counts up to 2^32 - 1 no
// sum can wrap, so a header read from any bytes gives its true lengths.
// docs/formats.md describes the buffer with examples.

#include <cstdint>
#include <cstring>

namespace PLM3DIndexSignatureBuffer {

// The version a signature writes; a buffer of an older version is refused.
inline constexpr uint32_t FormatVersion = 2;

// Offsets of the three header words, and the header's length.
inline constexpr uint64_t VersionOffset = 0;
inline constexpr uint64_t DimensionOffset = 4;
inline constexpr uint64_t PreCondCountOffset = 8;
inline constexpr uint64_t HeaderLength = 12;

// The longest whole buffer: its length is reported as an int.
inline constexpr uint64_t MaxLength = 0x7FFFFFFF;

// Bytes taken by a block of `count` floats: 4 a float, padded up to a
// multiple of 16 (an empty block has no padding).
constexpr uint64_t BlockLength(uint32_t count) { return (4 * static_cast<uint64_t>(count) + 15) / 16 * 16; }

// Writes `word` as 4 little-endian bytes at `to`.
inline void StoreWord(char* to, uint32_t word) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                  static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
  std::memcpy(to, bytes, 4);
}

// The little-endian word of the 4 bytes at `from`.
inline uint32_t LoadWord(const char* from) {
  unsigned char bytes[4];
  std::memcpy(bytes, from, 4);
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The three header words.
struct Header {
  uint32_t version = 0;
  uint32_t dimension = 0;     // D
  uint32_t preCondCount = 0;  // P
};

// Reads a header from the HeaderLength bytes at `at`.
inline Header ReadHeader(const char* at) {
  Header header;
  header.version = LoadWord(at + VersionOffset);
  header.dimension = LoadWord(at + DimensionOffset);
  header.preCondCount = LoadWord(at + PreCondCountOffset);
  return header;
}

// Writes a header as the HeaderLength bytes at `to`.
inline void WriteHeader(char* to, const Header& header) {
  StoreWord(to + VersionOffset, header.version);
  StoreWord(to + DimensionOffset, header.dimension);
  StoreWord(to + PreCondCountOffset, header.preCondCount);
}

// Where the preconditioning block and the value block begin, counted from
// the header's first byte.
constexpr uint64_t PreCondOffset() { return HeaderLength; }
constexpr uint64_t ValueOffset(const Header& header) { return HeaderLength + BlockLength(header.preCondCount); }

// The bytes a reader needs from the header's first byte on: the header,
// the preconditioning block with its padding, and the values.
constexpr uint64_t ReadLength(const Header& header) {
  return ValueOffset(header) + 4 * static_cast<uint64_t>(header.dimension);
}

// The bytes of the whole buffer as it is written, the value block's padding
// included.
constexpr uint64_t WholeLength(const Header& header) { return ValueOffset(header) + BlockLength(header.dimension); }

}  // namespace PLM3DIndexSignatureBuffer

#endif
