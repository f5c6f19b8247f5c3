// The signature's byte and token coding, tested directly: the fast token
// decoder against a plain one for every byte at every position, the encoder,
// the value-list splitter, the little-endian words, the buffer layout's
// lengths and the block copy.
#include "PLM3DIndexSignatureBuffer.h"
#include "VYTAdpSignatureCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace VYTAdpSignatureCodec;
namespace Buffer = PLM3DIndexSignatureBuffer;

// A plain reading of a token: each character's value by comparison, the
// bits assembled pair by pair, least significant byte first.
bool PlainDecode(const std::string& token, uint32_t& bits) {
  if (token.size() != 8) return false;
  uint32_t result = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = token[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    const size_t byte = i / 2;
    const unsigned shift = static_cast<unsigned>(8 * byte + (i % 2 == 0 ? 4 : 0));
    result |= static_cast<uint32_t>(digit) << shift;
  }
  bits = result;
  return true;
}

uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float FloatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// The token as the format spells it, built with printf.
std::string PlainEncode(uint32_t bits) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", static_cast<unsigned>(bits & 0xFF),
                static_cast<unsigned>(bits >> 8 & 0xFF), static_cast<unsigned>(bits >> 16 & 0xFF),
                static_cast<unsigned>(bits >> 24));
  return text;
}

TEST(SignatureCodec, FastDecoderAgreesWithPlainForEveryByteAtEveryPosition) {
  // Starting tokens of digits only, upper and lower case letters, and mixed.
  const char* const bases[] = {"0123ABCD", "89abcdef", "FFFFFFFF", "00000000", "a0B1c2D3"};
  for (const char* base : bases) {
    for (size_t position = 0; position < 8; ++position) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string token = base;
        token[position] = static_cast<char>(byte);
        uint32_t expected = 0;
        const bool valid = PlainDecode(token, expected);

        uint32_t fast = 0xDEADBEEF;
        const bool fastValid = DecodeHexToken(token.data(), fast);
        ASSERT_EQ(valid, fastValid) << "token " << base << ", byte " << byte << " at " << position;
        if (valid) {
          ASSERT_EQ(expected, fast) << "token " << token;
        }

        // The general decoder: the same bits, or all bits zero when invalid.
        float general = 1.0f;
        DecodeToken(token, &general);
        ASSERT_EQ(valid ? expected : 0u, BitsOf(general)) << "byte " << byte << " at " << position;
      }
    }
  }
}

TEST(SignatureCodec, GeneralDecoderGivesZeroForTokensOfAnotherLength) {
  for (const std::string token : {"", "0000803", "0000803F0", "0000803F 0000803F"}) {
    float value = 1.0f;
    DecodeToken(token, &value);
    EXPECT_EQ(0u, BitsOf(value)) << '"' << token << '"';
  }
}

TEST(SignatureCodec, EncoderSpellsEveryByteAtEveryPosition) {
  for (int byte = 0; byte < 256; ++byte) {
    for (unsigned position = 0; position < 4; ++position) {
      // The byte in one place, and the byte among set bits elsewhere.
      for (uint32_t around : {0u, 0xFFFFFFFFu}) {
        const uint32_t mask = 0xFFu << (8 * position);
        const uint32_t bits = (around & ~mask) | static_cast<uint32_t>(byte) << (8 * position);
        const float value = FloatOf(bits);
        char token[8];
        EncodeToken(&value, token);
        ASSERT_EQ(PlainEncode(bits), std::string(token, 8)) << std::hex << bits;
        uint32_t back = 0;
        ASSERT_TRUE(DecodeHexToken(token, back));
        ASSERT_EQ(bits, back);
      }
    }
  }
}

struct ListCase {
  const char* list;
  unsigned count;
  bool accepted;
  std::vector<uint32_t> bits;  // when accepted
};

TEST(SignatureCodec, ValueListSplitsAtSingleSpaces) {
  const uint32_t one = 0x3F800000, half = 0x3F000000;
  const ListCase cases[] = {
      {"0000803F", 1, true, {one}},
      {"0000803F 0000003F", 2, true, {one, half}},
      {"0000803f 0000003f", 2, true, {one, half}},         // lower case
      {"0000803F 0000003F ", 2, true, {one, half}},        // trailing space: no third token
      {" 0000803F", 2, true, {0, one}},                    // leading space: an empty first token
      {"0000803F  0000003F", 3, true, {one, 0, half}},     // two spaces: an empty token between
      {"0000803F XYZ 0000003F", 3, true, {one, 0, half}},  // a bad token stands for 0
      {"0000803FF 0000003F", 2, true, {0, half}},          // nine digits
      {"0000803F0000003F", 2, false, {}},                  // no separator: one long token
      {"0000803F 0000003F", 1, false, {}},                 // more tokens than announced
      {"0000803F 0000003F", 3, false, {}},                 // fewer
      {" ", 1, true, {0}},                                 // one empty token
  };
  for (const ListCase& c : cases) {
    std::vector<float> values(c.count, 9.0f);
    const bool accepted = DecodeValueList(c.list, c.count, values.data());
    EXPECT_EQ(c.accepted, accepted) << '"' << c.list << "\" count " << c.count;
    if (!c.accepted || !accepted) continue;
    for (unsigned i = 0; i < c.count; ++i) EXPECT_EQ(c.bits[i], BitsOf(values[i])) << c.list << " [" << i << "]";
  }
}

TEST(SignatureCodec, ValueListRoundTripsEveryBitPattern) {
  // NaNs of both signs with payloads, infinities, zeros of both signs,
  // subnormals and ordinary values.
  const std::vector<uint32_t> bits = {0x7FC00000, 0xFFC00001, 0x7F800001, 0x7F800000, 0xFF800000,
                                      0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x3DCCCCCD};
  std::vector<float> values;
  for (uint32_t b : bits) values.push_back(FloatOf(b));
  const VYTUnicodeString list = BuildValueList(static_cast<unsigned>(values.size()), values.data());
  const std::string text(list.ConvertToChar(), static_cast<size_t>(list.GetLengthInChar()));
  ASSERT_EQ(values.size() * 9 - 1, text.size());
  EXPECT_EQ("0000C07F 0100C0FF", text.substr(0, 17));
  std::vector<float> back(values.size());
  ASSERT_TRUE(DecodeValueList(text, static_cast<unsigned>(back.size()), back.data()));
  for (size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], BitsOf(back[i])) << i;
}

TEST(SignatureCodec, WordsAreLittleEndian) {
  char bytes[4];
  Buffer::StoreWord(bytes, 0x04030201u);
  EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x03\x04", 4));
  EXPECT_EQ(0x04030201u, Buffer::LoadWord(bytes));
  Buffer::StoreWord(bytes, 0xFFFFFFFEu);
  EXPECT_EQ(0xFFFFFFFEu, Buffer::LoadWord(bytes));

  const float values[2] = {1.0f, -2.5f};
  char block[8];
  StoreFloatsLE(block, values, 2);
  EXPECT_EQ(0, std::memcmp(block, "\x00\x00\x80\x3F\x00\x00\x20\xC0", 8));
  float back[2] = {0, 0};
  LoadFloatsLE(back, block, 2);
  EXPECT_EQ(BitsOf(values[0]), BitsOf(back[0]));
  EXPECT_EQ(BitsOf(values[1]), BitsOf(back[1]));
}

TEST(SignatureCodec, BlocksArePaddedToSixteenBytes) {
  const struct {
    unsigned count;
    uint64_t bytes;
  } cases[] = {{0, 0}, {1, 16}, {4, 16}, {5, 32}, {8, 32}, {9, 48}, {0xFFFFFFFFu, 0x400000000ull}};
  for (const auto& c : cases) EXPECT_EQ(c.bytes, Buffer::BlockLength(c.count)) << c.count;
}

// Where the blocks begin and how long a buffer is, for the lengths the
// format names and for counts up to 2^32 - 1, where 32-bit sums would wrap.
TEST(SignatureCodec, LayoutLengthsFollowTheHeader) {
  const struct {
    uint32_t dimension, preCond;
    uint64_t valueOffset, readLength, wholeLength;
  } cases[] = {
      {0, 0, 12, 12, 12},
      {3, 0, 12, 24, 28},
      {4, 0, 12, 28, 28},
      {5, 2, 28, 48, 60},
      {64, 64, 268, 524, 524},
      {0xFFFFFFFFu, 0, 12, 12 + 0x3FFFFFFFCull, 12 + 0x400000000ull},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 12 + 0x400000000ull, 12 + 0x400000000ull + 0x3FFFFFFFCull,
       12 + 0x800000000ull},
  };
  for (const auto& c : cases) {
    char bytes[Buffer::HeaderLength];
    Buffer::Header written;
    written.version = Buffer::FormatVersion;
    written.dimension = c.dimension;
    written.preCondCount = c.preCond;
    Buffer::WriteHeader(bytes, written);
    const Buffer::Header header = Buffer::ReadHeader(bytes);
    EXPECT_EQ(2u, header.version);
    EXPECT_EQ(c.dimension, Buffer::LoadWord(bytes + 4));
    EXPECT_EQ(c.preCond, Buffer::LoadWord(bytes + 8));
    EXPECT_EQ(12u, Buffer::PreCondOffset());
    EXPECT_EQ(c.valueOffset, Buffer::ValueOffset(header)) << c.dimension << " " << c.preCond;
    EXPECT_EQ(c.readLength, Buffer::ReadLength(header)) << c.dimension << " " << c.preCond;
    EXPECT_EQ(c.wholeLength, Buffer::WholeLength(header)) << c.dimension << " " << c.preCond;
  }
}

// The block copy, in every layout it treats apart: destinations just past
// the source modulo the page size (copied piece by piece from the end),
// others, and blocks on either side of the size where the pieces begin.
TEST(SignatureCodec, BlockCopyCopiesEveryLayout) {
  constexpr size_t page = 4096;
  for (size_t bytes : {size_t{4}, size_t{2044}, size_t{2048}, size_t{2052}, size_t{4100}, size_t{65540}}) {
    for (size_t ahead : {size_t{0}, size_t{4}, size_t{12}, size_t{64}, size_t{68}, size_t{2048}}) {
      std::vector<char> memory(2 * page + 2 * bytes + ahead + page);
      char* from = memory.data();
      char* to = from + ((bytes + page - 1) / page + 1) * page + ahead;  // past the source, no overlap
      for (size_t i = 0; i < bytes; ++i) from[i] = static_cast<char>(i * 7 + i / 256);
      CopyFloatBlock(to, from, bytes);
      ASSERT_EQ(0, std::memcmp(to, from, bytes)) << bytes << " bytes, " << ahead << " ahead";
    }
  }
}

}  // namespace
