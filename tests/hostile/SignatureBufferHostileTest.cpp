// Hostile binary buffers: counts near 2^32, every truncation of a valid
// buffer, lengths not given (0 or below), versions out of range. Every buffer is
// handed over in an allocation of exactly its length, so that a read past it
// is caught by the address checker.

#include "AllocationWatch.h"
#include "HostileSupport.h"

#include <climits>
#include <memory>

namespace hostile {
namespace {

void PutWord(std::string& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
}

std::string Header(uint32_t version, uint32_t dim, uint32_t pre) {
  std::string h;
  PutWord(h, version);
  PutWord(h, dim);
  PutWord(h, pre);
  return h;
}

// A buffer in the stored layout, with `lead` bytes in front of the header.
std::string Buffer(const std::vector<float>& values, const std::vector<float>& pre, const std::string& lead = "") {
  std::string b = lead + Header(2, static_cast<uint32_t>(values.size()), static_cast<uint32_t>(pre.size()));
  for (const std::vector<float>* block : {&pre, &values}) {
    for (float f : *block) PutWord(b, Bits(f));
    while ((b.size() - lead.size() - 12) % 16) b += '\0';
  }
  return b;
}

// Reads the first `length` bytes of `bytes`, copied into an allocation of
// exactly that size.
HRESULT Read(VYTIIndexSignature* sig, const std::string& bytes, size_t length, unsigned char flag) {
  std::unique_ptr<char[]> exact = std::make_unique<char[]>(length);
  std::memcpy(exact.get(), bytes.data(), length);
  return sig->FromBinBuffer(exact.get(), static_cast<int>(length), flag);
}

class SignatureBufferHostile : public ::testing::Test {
protected:
  NoComponentLeak _NoLeak;
};

TEST_F(SignatureBufferHostile, CountsNearTwoToThe32AreRefusedWithoutAllocating) {
  // Counts whose byte sizes wrap in 32 bits to something the buffer holds.
  const struct {
    uint32_t dim, pre;
  } counts[] = {
      {0xFFFFFFFFu, 0},           {0x40000000u, 0},           {0x40000001u, 0},
      {0, 0xFFFFFFFFu},           {0, 0x40000000u},           {1, 0x3FFFFFFDu},
      {0x3FFFFFFCu, 4},           {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 0x80000000u},
      {0xFFFFFFFCu, 0x00000004u},
  };
  for (const auto& c : counts) {
    for (unsigned char flag : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << std::hex << "dim 0x" << c.dim << " pre 0x" << c.pre << " flag "
                                        << int(flag));
      // The header and 64 more bytes: room for a few values of any layout.
      const std::string bytes = (flag ? "" : "LEAD") + Header(2, c.dim, c.pre) + std::string(64, '\x11');
      Signature sig = FullSignature();
      const SigState before = Capture(sig.get());
      AllocationWatch::Reset();
      EXPECT_EQ(E_FAIL, Read(sig.get(), bytes, bytes.size(), flag));
      // Without a length, each of them announces a layout longer than any
      // buffer can be.
      std::unique_ptr<char[]> exact = std::make_unique<char[]>(bytes.size());
      std::memcpy(exact.get(), bytes.data(), bytes.size());
      for (int noLength : {0, -1}) EXPECT_EQ(E_FAIL, sig->FromBinBuffer(exact.get(), noLength, flag));
      EXPECT_LT(AllocationWatch::Largest(), 4096u);
      EXPECT_EQ(before, Capture(sig.get()));
    }
  }
}

TEST_F(SignatureBufferHostile, EveryTruncationIsRefusedUntilTheValuesAreThere) {
  const std::vector<float> values = {1.0f, 0.5f, -2.5f, 0.1f, 3.25f};
  const std::vector<float> pre = {0.75f, 2.0f};
  const struct {
    std::string bytes;
    unsigned char flag;
    size_t throughValues;  // header, preconditioning block, values
    size_t dim;
    bool withPre;
  } buffers[] = {
      {Buffer(values, pre), 1, 12 + 16 + 20, 5, true},
      {Buffer(values, pre, "\xDE\xAD\xBE\xEF"), 0, 4 + 12 + 16 + 20, 5, true},
      {Buffer(values, {}), 1, 12 + 20, 5, false},
      {Buffer({}, {}), 1, 12, 0, false},
  };
  for (const auto& b : buffers) {
    for (size_t length = 1; length <= b.bytes.size(); ++length) {
      SCOPED_TRACE(::testing::Message() << "flag " << int(b.flag) << ", " << length << " of " << b.bytes.size()
                                        << " bytes");
      Signature sig = FullSignature();
      const SigState before = Capture(sig.get());
      const HRESULT hr = Read(sig.get(), b.bytes, length, b.flag);
      const SigState after = Capture(sig.get());
      if (length < b.throughValues) {
        EXPECT_EQ(E_FAIL, hr);
        EXPECT_EQ(before, after);
        continue;
      }
      // The padding behind the values is never read, so it may be missing.
      ASSERT_EQ(S_OK, hr);
      ASSERT_EQ(b.dim, after.dimension);
      for (size_t i = 0; i < b.dim; ++i) EXPECT_EQ(Bits(values[i]), after.values[i]);
      // Without preconditioning values the signature keeps its own.
      const std::vector<uint32_t> expectedPre = b.withPre ? std::vector<uint32_t>{Bits(0.75f), Bits(2.0f)} : before.preCond;
      EXPECT_EQ(expectedPre, after.preCond);
      EXPECT_EQ(before.norm, after.norm);
      EXPECT_EQ(before.axes, after.axes);
    }
  }
}

TEST_F(SignatureBufferHostile, NullBuffersAndOldVersionsAreRefused) {
  const std::string good = Buffer({1.0f}, {});
  Signature sig = FullSignature();
  const SigState before = Capture(sig.get());
  for (int length : {28, 0, -1, INT_MIN}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(E_FAIL, sig->FromBinBuffer(nullptr, length, 1));
    EXPECT_EQ(E_FAIL, sig->FromBinBuffer(nullptr, length, 0));
  }
  for (uint32_t version : {0u, 1u}) {
    std::string old = good;
    old[0] = static_cast<char>(version);
    EXPECT_EQ(E_FAIL, Read(sig.get(), old, old.size(), 1));
    EXPECT_EQ(E_FAIL, sig->FromBinBuffer(old.data(), 0, 1));
  }
  EXPECT_EQ(before, Capture(sig.get()));

  // A length of 0 or below is no length: the whole buffer is read by its header.
  for (int length : {0, -1, -12, INT_MIN}) {
    SCOPED_TRACE(length);
    Signature other = FullSignature();
    ASSERT_EQ(S_OK, other->FromBinBuffer(good.data(), length, 1));
    EXPECT_EQ(1u, Capture(other.get()).dimension);
    EXPECT_EQ(Bits(1.0f), Capture(other.get()).values.at(0));
  }

  // The highest version reads; the signature keeps writing its own.
  std::string newest = good;
  newest.replace(0, 4, "\xFF\xFF\xFF\xFF");
  ASSERT_EQ(S_OK, Read(sig.get(), newest, newest.size(), 1));
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(S_OK, sig->ToBinBuffer(&out, length));
  const std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
  EXPECT_EQ(std::string("\x02\0\0\0", 4), std::string(out, 4));
}

}  // namespace
}  // namespace hostile
