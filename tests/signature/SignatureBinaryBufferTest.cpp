#include "ArrayAllocationHook.h"
#include "SignatureTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace sigtest;

namespace {

using Bytes = std::vector<unsigned char>;

void PutWord(Bytes& b, uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

uint32_t WordAt(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b[offset]) | static_cast<uint32_t>(b[offset + 1]) << 8 |
         static_cast<uint32_t>(b[offset + 2]) << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}

size_t Pad16(size_t n) { return n % 16 == 0 ? 0 : 16 - n % 16; }

// A buffer laid out by hand: header, preconditioning block, value block,
// each block zero-padded to a multiple of 16 bytes.
Bytes Layout(uint32_t version, const std::vector<float>& values, const std::vector<float>& preCond) {
  Bytes b;
  PutWord(b, version);
  PutWord(b, static_cast<uint32_t>(values.size()));
  PutWord(b, static_cast<uint32_t>(preCond.size()));
  for (float f : preCond) PutWord(b, Bits(f));
  b.insert(b.end(), Pad16(4 * preCond.size()), 0);
  for (float f : values) PutWord(b, Bits(f));
  b.insert(b.end(), Pad16(4 * values.size()), 0);
  return b;
}

// A bare header announcing counts, with no blocks behind it.
Bytes Header(uint32_t version, uint32_t dimension, uint32_t preCondDim) {
  Bytes b;
  PutWord(b, version);
  PutWord(b, dimension);
  PutWord(b, preCondDim);
  return b;
}

HRESULT Read(VYTIIndexSignature* s, const Bytes& b, unsigned char flag = 1) {
  return s->FromBinBuffer(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()), flag);
}

// Writes the signature and takes the bytes, releasing the buffer with free.
Bytes Write(VYTIIndexSignature* s) {
  char* buffer = nullptr;
  int length = -1;
  EXPECT_EQ(s->ToBinBuffer(&buffer, length), S_OK);
  if (!buffer) return {};
  Bytes b(buffer, buffer + length);
  std::free(buffer);
  return b;
}

// Leaves freed, non-zero chunks of that size on the heap, so that a writer
// that fails to zero its padding shows it even without a sanitizer.
void DirtyHeap(size_t size) {
  for (int i = 0; i < 4; ++i) {
    void* p = std::malloc(size);
    std::memset(p, 0xA5, size);
    std::free(p);
  }
}

std::vector<float> Sequence(size_t n, float start) {
  std::vector<float> v;
  for (size_t i = 0; i < n; ++i) v.push_back(start + static_cast<float>(i) * 0.5f);
  return v;
}

TEST(SignatureBinaryBuffer, EmptySignatureWritesTwelveBytes) {
  Signature s = NewSignature();
  DirtyHeap(12);
  EXPECT_EQ(Write(s), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SignatureBinaryBuffer, ExampleBytes) {
  Signature s = MakeSignature({1.0f, 2.0f, 3.0f});
  DirtyHeap(28);
  const Bytes expected = {0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Write(s), expected);
}

// Lengths and block offsets for a range of counts; every buffer is checked
// byte by byte against the layout and read back into a new signature.
TEST(SignatureBinaryBuffer, LengthsAndOffsets) {
  struct Case {
    unsigned dimension, preCondDim;
    size_t length, valuesAt;
  };
  const Case cases[] = {
      {0, 0, 12, 12},   {1, 0, 28, 12},  {3, 0, 28, 12},  {4, 0, 28, 12},     {5, 0, 44, 12},
      {0, 4, 28, 28},   {1, 1, 44, 28},  {5, 2, 60, 28},  {4, 4, 44, 28},     {8, 5, 76, 44},
      {64, 64, 524, 268}, {3, 7, 60, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("D=" + std::to_string(c.dimension) + " P=" + std::to_string(c.preCondDim));
    const std::vector<float> values = Sequence(c.dimension, 1.0f);
    const std::vector<float> preCond = Sequence(c.preCondDim, -3.0f);
    Signature s = MakeSignature(values, preCond);
    DirtyHeap(c.length);
    const Bytes b = Write(s);
    ASSERT_EQ(b.size(), c.length);
    EXPECT_EQ(b, Layout(2, values, preCond));
    EXPECT_EQ(WordAt(b, 4), c.dimension);
    EXPECT_EQ(WordAt(b, 8), c.preCondDim);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(WordAt(b, c.valuesAt + 4 * i), Bits(values[i]));

    Signature back = NewSignature();
    ASSERT_EQ(Read(back, b), S_OK);
    EXPECT_EQ(Capture(back), Capture(s));
  }
}

TEST(SignatureBinaryBuffer, NormAndAxesAreNotStored) {
  Signature s = MakeSignature(Sequence(5, 2.0f), {9.0f, -1.0f});
  ASSERT_EQ(s->SetNorm(3.0f), S_OK);
  ASSERT_EQ(s->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9), S_OK);
  const Bytes b = Write(s);
  EXPECT_EQ(b.size(), 60u);

  Signature back = NewSignature();
  ASSERT_EQ(Read(back, b), S_OK);
  State expected;
  expected.dimension = 5;
  expected.values = BitsOf(Sequence(5, 2.0f));
  expected.preCondDim = 2;
  expected.preCond = BitsOf({9.0f, -1.0f});
  EXPECT_EQ(Capture(back), expected);
}

TEST(SignatureBinaryBuffer, EveryBitPatternRoundTrips) {
  const std::vector<float> values = {0.0f, FromBits(0x80000000u), std::numeric_limits<float>::infinity(),
                                     FromBits(0x7FC00001u), FromBits(0xFFFFFFFFu), FromBits(0x00000001u)};
  Signature s = MakeSignature(values, {FromBits(0x7F800001u)});
  Signature back = NewSignature();
  ASSERT_EQ(Read(back, Write(s)), S_OK);
  EXPECT_EQ(Capture(back), Capture(s));
}

TEST(SignatureBinaryBuffer, HeaderFlagZeroSkipsFourLeadingBytes) {
  const Bytes plain = Layout(2, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {6.0f, 7.0f});
  Bytes prefixed = {0xDE, 0xAD, 0xBE, 0xEF};
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());

  Signature a = NewSignature();
  Signature b = NewSignature();
  ASSERT_EQ(Read(a, plain, 1), S_OK);
  ASSERT_EQ(Read(b, prefixed, 0), S_OK);
  EXPECT_EQ(Capture(b), Capture(a));
  EXPECT_EQ(Capture(a).dimension, 5u);

  // Any non-zero flag means the header is at the first byte.
  Signature c = NewSignature();
  ASSERT_EQ(Read(c, plain, 0x80), S_OK);
  EXPECT_EQ(Capture(c), Capture(a));
}

TEST(SignatureBinaryBuffer, NoPreconditioningKeepsTheSignaturesOwn) {
  Signature s = MakeSignature({9.0f}, {0.25f, 0.5f, 0.75f});
  ASSERT_EQ(Read(s, Layout(2, {1.0f, 2.0f}, {})), S_OK);
  const State st = Capture(s);
  EXPECT_EQ(st.preCondDim, 3u);
  EXPECT_EQ(st.preCond, BitsOf({0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(st.values, BitsOf({1.0f, 2.0f}));  // taken from offset 12
}

TEST(SignatureBinaryBuffer, ArraysAreReplacedOnlyWhenTheCountsDiffer) {
  Signature s = MakeSignature(Sequence(8, 0.0f), Sequence(2, 0.0f));

  // Different counts: new arrays of the buffer's sizes.
  ASSERT_EQ(Read(s, Layout(2, Sequence(4, 10.0f), Sequence(3, 20.0f))), S_OK);
  State st = Capture(s);
  EXPECT_EQ(st.values, BitsOf(Sequence(4, 10.0f)));
  EXPECT_EQ(st.preCond, BitsOf(Sequence(3, 20.0f)));

  // Equal counts: the existing arrays are overwritten, nothing is allocated.
  const Bytes same = Layout(2, Sequence(4, 30.0f), Sequence(3, 40.0f));
  const int64_t before = ArrayAllocationHook::Count();
  ASSERT_EQ(Read(s, same), S_OK);
  if (ArrayAllocationHook::kSeesLibraryAllocations) { EXPECT_EQ(ArrayAllocationHook::Count(), before); }
  st = Capture(s);
  EXPECT_EQ(st.values, BitsOf(Sequence(4, 30.0f)));
  EXPECT_EQ(st.preCond, BitsOf(Sequence(3, 40.0f)));
}

TEST(SignatureBinaryBuffer, ReadingAnEmptyBufferEmptiesTheValues) {
  Signature s = MakeSignature({1.0f, 2.0f});
  ASSERT_EQ(Read(s, Layout(2, {}, {})), S_OK);
  unsigned n = 9;
  EXPECT_EQ(s->GetDimension(&n), S_FALSE);
  EXPECT_EQ(n, 0u);
  float v;
  EXPECT_EQ(s->GetValue(0, &v), E_FAIL);
}

TEST(SignatureBinaryBuffer, VersionCheck) {
  struct Case {
    uint32_t version;
    HRESULT expected;
  };
  const Case cases[] = {{0, E_FAIL}, {1, E_FAIL}, {2, S_OK}, {3, S_OK}, {0xFFFFFFFFu, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    Signature s = MakeFullSignature();
    const State before = Capture(s);
    const std::vector<float> values = {11.0f, 12.0f};
    EXPECT_EQ(Read(s, Layout(c.version, values, {13.0f})), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(Capture(s).values, BitsOf(values));
      // The signature keeps its own version and writes it.
      EXPECT_EQ(WordAt(Write(s), 0), 2u);
    } else {
      EXPECT_EQ(Capture(s), before);
    }
  }
}

// Every positive length short of header + preconditioning block + values is
// refused and leaves the signature alone; the padding behind the values may
// be missing. A length of 0 or below gives none: the buffer, whole, is read
// by its header. Each prefix is handed over in a vector of exactly its size,
// so that a read past it shows under the address checker.
TEST(SignatureBinaryBuffer, ShortLengthsAreRefusedAndNoLengthReadsByTheHeader) {
  struct Case {
    std::vector<float> values, preCond;
    size_t needed;
  };
  const Case cases[] = {
      {Sequence(5, 1.0f), Sequence(2, 5.0f), 48},  // 12 + 16 + 20, full length 60
      {Sequence(3, 1.0f), {}, 24},                 // 12 + 12, full length 28
      {{}, Sequence(1, 5.0f), 28},                 // 12 + 16
      {{}, {}, 12},
  };
  for (const Case& c : cases) {
    for (unsigned char flag : {1, 0}) {
      SCOPED_TRACE("needed " + std::to_string(c.needed) + " flag " + std::to_string(flag));
      Bytes full = Layout(2, c.values, c.preCond);
      if (flag == 0) full.insert(full.begin(), {1, 2, 3, 4});
      const int needed = static_cast<int>(c.needed) + (flag ? 0 : 4);
      std::vector<int> lengths = {std::numeric_limits<int>::min(), -1, 0};
      for (int length = 1; length <= static_cast<int>(full.size()); ++length) lengths.push_back(length);
      for (int length : lengths) {
        Signature s = MakeFullSignature();
        const State before = Capture(s);
        const Bytes given = length > 0 ? Bytes(full.begin(), full.begin() + length) : full;
        const HRESULT hr = s->FromBinBuffer(reinterpret_cast<const char*>(given.data()), length, flag);
        if (length > 0 && length < needed) {
          EXPECT_EQ(hr, E_FAIL) << "length " << length;
          EXPECT_EQ(Capture(s), before) << "length " << length;
        } else {
          EXPECT_EQ(hr, S_OK) << "length " << length;
          EXPECT_EQ(Capture(s).values, BitsOf(c.values)) << "length " << length;
          EXPECT_EQ(Capture(s).preCond, c.preCond.empty() ? before.preCond : BitsOf(c.preCond)) << "length " << length;
        }
      }
    }
  }
}

// A null buffer is refused whatever the length; without a length, a header
// whose layout would be longer than an int can tell is refused before
// anything is allocated, as no writer makes such a buffer.
TEST(SignatureBinaryBuffer, NullBufferAndImpossibleHeadersAreRefused) {
  Signature s = MakeFullSignature();
  const State before = Capture(s);
  for (int length : {1000, 0, -1, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(s->FromBinBuffer(nullptr, length, 1), E_FAIL);
    EXPECT_EQ(s->FromBinBuffer(nullptr, length, 0), E_FAIL);
  }
  for (const Bytes& header : {Header(2, 0x20000000u, 0), Header(2, 0, 0x1FFFFFFDu), Header(2, 0xFFFFFFFFu, 0)}) {
    const int64_t allocations = ArrayAllocationHook::Count();
    for (int length : {0, -1})
      EXPECT_EQ(s->FromBinBuffer(reinterpret_cast<const char*>(header.data()), length, 1), E_FAIL);
    if (ArrayAllocationHook::kSeesLibraryAllocations) { EXPECT_EQ(ArrayAllocationHook::Count(), allocations); }
  }
  EXPECT_EQ(Capture(s), before);
}

// Counts whose byte sizes wrap in 32 bits, or that no int length can hold,
// are refused before anything is allocated.
TEST(SignatureBinaryBuffer, HugeCountsAreRefusedWithoutAllocating) {
  struct Case {
    uint32_t dimension, preCondDim;
  };
  const Case cases[] = {
      {0x40000000u, 0},           // 4D is 2^32
      {0, 0x40000000u},           // 4P is 2^32
      {0, 0x3FFFFFFFu},           // 4P + padding is 2^32
      {0x3FFFFFFCu, 0x00000004u},  // block sizes add up to 2^32
      {0xFFFFFFFFu, 0},
      {0, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFFFFu},
      {0x20000000u, 0},           // 2 GiB of values: more than any length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("D=" + std::to_string(c.dimension) + " P=" + std::to_string(c.preCondDim));
    Signature s = MakeFullSignature();
    const State before = Capture(s);
    Bytes b = Header(2, c.dimension, c.preCondDim);
    b.resize(64, 0);
    const int64_t allocations = ArrayAllocationHook::Count();
    EXPECT_EQ(Read(s, b), E_FAIL);
    if (ArrayAllocationHook::kSeesLibraryAllocations) { EXPECT_EQ(ArrayAllocationHook::Count(), allocations); }
    EXPECT_EQ(Capture(s), before);
  }
}

// An allocation failure while reading reaches the caller and leaves the
// signature as it was, whichever of the two arrays could not be had, small
// or large (a large one asks for huge pages once it is had).
TEST(SignatureBinaryBuffer, AllocationFailureLeavesTheSignatureAlone) {
  if (!ArrayAllocationHook::kSeesLibraryAllocations)
    GTEST_SKIP() << "a replacement operator new[] in the executable does not reach a DLL's allocations";
  const Bytes buffers[] = {Layout(2, Sequence(6, 1.0f), Sequence(4, 2.0f)),
                           Layout(2, Sequence(size_t(1) << 21, 1.0f), Sequence(size_t(1) << 20, 2.0f))};
  for (const Bytes& b : buffers) {
    for (int skip : {0, 1}) {
      SCOPED_TRACE("buffer of " + std::to_string(b.size()) + " bytes, failing allocation " + std::to_string(skip));
      Signature s = MakeFullSignature();
      const State before = Capture(s);
      ArrayAllocationHook::FailAfter(skip);
      EXPECT_THROW(Read(s, b), std::bad_alloc);
      ArrayAllocationHook::Disarm();
      EXPECT_EQ(Capture(s), before);
    }
    Signature s = MakeFullSignature();
    ASSERT_EQ(Read(s, b), S_OK);
    EXPECT_EQ(Write(s), b);
  }
}

TEST(SignatureBinaryBuffer, WriterRefusesANullOutput) {
  Signature s = MakeSignature({1.0f});
  int length = 1234;
  EXPECT_EQ(s->ToBinBuffer(nullptr, length), E_FAIL);
  EXPECT_EQ(length, 1234);
}

TEST(SignatureBinaryBuffer, WritingTwiceGivesSeparateIdenticalBuffers) {
  Signature s = MakeSignature(Sequence(7, 1.0f), Sequence(3, 0.0f));
  const State before = Capture(s);
  char* first = nullptr;
  char* second = nullptr;
  int firstLength = 0, secondLength = 0;
  ASSERT_EQ(s->ToBinBuffer(&first, firstLength), S_OK);
  ASSERT_EQ(s->ToBinBuffer(&second, secondLength), S_OK);
  EXPECT_NE(first, second);
  ASSERT_EQ(firstLength, secondLength);
  EXPECT_EQ(std::memcmp(first, second, static_cast<size_t>(firstLength)), 0);
  std::free(first);
  std::free(second);
  EXPECT_EQ(Capture(s), before);
}

// Needs more than 2 GiB of memory; run with --gtest_also_run_disabled_tests.
TEST(SignatureBinaryBuffer, DISABLED_WriterRefusesALengthBeyondInt) {
  Signature s = NewSignature();
  ASSERT_EQ(s->SetDimension(0x20000000u), S_OK);  // 2 GiB of values, 12 bytes more than an int holds
  char* buffer = reinterpret_cast<char*>(&s);
  int length = 77;
  EXPECT_EQ(s->ToBinBuffer(&buffer, length), E_FAIL);
  EXPECT_EQ(buffer, reinterpret_cast<char*>(&s));
  EXPECT_EQ(length, 77);
}

}  // namespace
