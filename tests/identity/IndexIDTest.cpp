// The index identifier: owned copies of the stream and client bytes, lent
// back until the next set.
#include "VYTAdpIndexID.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Array allocations of the whole process go through here, so that a test
// can make the identifier's next copy fail. Exported so that the library's
// allocations bind to it as well (on ELF systems; on Windows a DLL's stay
// with the C++ runtime DLL).
namespace {
std::atomic<bool> failNextArray{false};

void* AllocateArray(std::size_t size) {
  if (failNextArray.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

#define IDTEST_EXPORT __attribute__((visibility("default")))
IDTEST_EXPORT void* operator new[](std::size_t size) { return AllocateArray(size); }
IDTEST_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateArray(size);
  } catch (...) {
    return nullptr;
  }
}
IDTEST_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
IDTEST_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
IDTEST_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class IndexIDTest : public ::testing::Test {
protected:
  void SetUp() override { id.Attach(new VYTAdpIndexID); }
  void TearDown() override { failNextArray = false; }

  VYTComponent_var<VYTAdpIndexID> id;
};

// The two strings behave the same way; each case runs on both.
struct ByteString {
  const char* name;
  HRESULT (VYTIIndexID::*set)(const void*, unsigned int);
  HRESULT (VYTIIndexID::*lend)(void**);
  HRESULT (VYTIIndexID::*size)(unsigned int*);
};

const ByteString kStrings[] = {
    {"stream", &VYTIIndexID::Unstream, &VYTIIndexID::Stream, &VYTIIndexID::GetByteSize},
    {"client", &VYTIIndexID::SetClientData, &VYTIIndexID::GetClientBuffer, &VYTIIndexID::GetClientByteSize},
};

// Reads one string back; false when either getter refuses.
bool ReadBack(VYTIIndexID* id, const ByteString& s, std::vector<unsigned char>& bytes) {
  void* p = nullptr;
  unsigned int n = 0;
  if ((id->*s.lend)(&p) != S_OK || (id->*s.size)(&n) != S_OK) return false;
  const auto* b = static_cast<const unsigned char*>(p);
  bytes.assign(b, b + n);
  return true;
}

TEST_F(IndexIDTest, NewIdentifierHasNeitherString) {
  for (const ByteString& s : kStrings) {
    SCOPED_TRACE(s.name);
    void* p = reinterpret_cast<void*>(0x1234);
    unsigned int n = 77;
    EXPECT_EQ((id.get()->*s.lend)(&p), E_FAIL);
    EXPECT_EQ((id.get()->*s.size)(&n), E_FAIL);
    // A refusal writes nothing.
    EXPECT_EQ(p, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(n, 77u);
    EXPECT_EQ((id.get()->*s.lend)(nullptr), E_FAIL);
    EXPECT_EQ((id.get()->*s.size)(nullptr), E_FAIL);
  }
}

TEST_F(IndexIDTest, SetCopiesTheCallersBytes) {
  for (const ByteString& s : kStrings) {
    SCOPED_TRACE(s.name);
    unsigned char source[5] = {1, 2, 3, 0, 255};
    ASSERT_EQ((id.get()->*s.set)(source, 5), S_OK);
    std::memset(source, 9, sizeof source);
    std::vector<unsigned char> back;
    ASSERT_TRUE(ReadBack(id.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{1, 2, 3, 0, 255}));
    void* lent = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&lent), S_OK);
    EXPECT_NE(lent, static_cast<void*>(source));
    // Refused getters with a null out-pointer still refuse on a present string.
    EXPECT_EQ((id.get()->*s.lend)(nullptr), E_FAIL);
    EXPECT_EQ((id.get()->*s.size)(nullptr), E_FAIL);
  }
}

TEST_F(IndexIDTest, RefusedSetKeepsTheEarlierBytes) {
  for (const ByteString& s : kStrings) {
    SCOPED_TRACE(s.name);
    const unsigned char first[3] = {7, 8, 9};
    const unsigned char other[2] = {1, 1};
    ASSERT_EQ((id.get()->*s.set)(first, 3), S_OK);
    void* before = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&before), S_OK);
    EXPECT_EQ((id.get()->*s.set)(other, 0), E_FAIL);
    EXPECT_EQ((id.get()->*s.set)(nullptr, 2), E_FAIL);
    void* after = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&after), S_OK);
    EXPECT_EQ(after, before);
    std::vector<unsigned char> back;
    ASSERT_TRUE(ReadBack(id.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{7, 8, 9}));
  }
}

TEST_F(IndexIDTest, LentPointerIsStableUntilTheNextSet) {
  for (const ByteString& s : kStrings) {
    SCOPED_TRACE(s.name);
    const unsigned char first[4] = {1, 2, 3, 4};
    ASSERT_EQ((id.get()->*s.set)(first, 4), S_OK);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&a), S_OK);
    ASSERT_EQ((id.get()->*s.lend)(&b), S_OK);
    EXPECT_EQ(a, b);
    const unsigned char second[6] = {6, 5, 4, 3, 2, 1};
    ASSERT_EQ((id.get()->*s.set)(second, 6), S_OK);
    void* c = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&c), S_OK);
    EXPECT_NE(c, a);  // a new array; the old one is gone (ASan would flag a read of it)
    std::vector<unsigned char> back;
    ASSERT_TRUE(ReadBack(id.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{6, 5, 4, 3, 2, 1}));
  }
}

// Setting a string from the bytes the identifier itself lent (all of them,
// or a part) copies them before the old array goes.
TEST_F(IndexIDTest, SetFromItsOwnLentBytes) {
  for (const ByteString& s : kStrings) {
    SCOPED_TRACE(s.name);
    const unsigned char first[4] = {10, 20, 30, 40};
    ASSERT_EQ((id.get()->*s.set)(first, 4), S_OK);
    void* lent = nullptr;
    ASSERT_EQ((id.get()->*s.lend)(&lent), S_OK);
    ASSERT_EQ((id.get()->*s.set)(lent, 4), S_OK);
    std::vector<unsigned char> back;
    ASSERT_TRUE(ReadBack(id.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{10, 20, 30, 40}));
    ASSERT_EQ((id.get()->*s.lend)(&lent), S_OK);
    ASSERT_EQ((id.get()->*s.set)(static_cast<unsigned char*>(lent) + 2, 2), S_OK);
    ASSERT_TRUE(ReadBack(id.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{30, 40}));
  }
}

TEST_F(IndexIDTest, TheTwoStringsAreIndependent) {
  const unsigned char stream[3] = {1, 2, 3};
  const unsigned char client[2] = {8, 9};
  ASSERT_EQ(id->Unstream(stream, 3), S_OK);
  void* p = nullptr;
  EXPECT_EQ(id->GetClientBuffer(&p), E_FAIL);
  ASSERT_EQ(id->SetClientData(client, 2), S_OK);
  std::vector<unsigned char> back;
  ASSERT_TRUE(ReadBack(id.get(), kStrings[0], back));
  EXPECT_EQ(back, (std::vector<unsigned char>{1, 2, 3}));
  const unsigned char stream2[1] = {5};
  ASSERT_EQ(id->Unstream(stream2, 1), S_OK);
  ASSERT_TRUE(ReadBack(id.get(), kStrings[1], back));
  EXPECT_EQ(back, (std::vector<unsigned char>{8, 9}));
}

// A copy that cannot be allocated raises the allocator's exception; the
// old bytes are gone, so the string reads as absent. The other string is
// untouched.
TEST_F(IndexIDTest, FailedAllocationLeavesTheStringAbsent) {
#ifdef _WIN32
  // Each DLL's operator new[] is bound to the C++ runtime DLL at link time.
  GTEST_SKIP() << "a replacement operator new[] in the executable does not reach a DLL's allocations";
#endif
  for (size_t i = 0; i < 2; ++i) {
    const ByteString& s = kStrings[i];
    const ByteString& other = kStrings[1 - i];
    SCOPED_TRACE(s.name);
    VYTComponent_var<VYTAdpIndexID> fresh;
    fresh.Attach(new VYTAdpIndexID);
    const unsigned char bytes[3] = {4, 5, 6};
    ASSERT_EQ((fresh.get()->*s.set)(bytes, 3), S_OK);
    ASSERT_EQ((fresh.get()->*other.set)(bytes, 2), S_OK);
    failNextArray = true;
    EXPECT_THROW((fresh.get()->*s.set)(bytes, 3), std::bad_alloc);
    void* p = nullptr;
    unsigned int n = 0;
    EXPECT_EQ((fresh.get()->*s.lend)(&p), E_FAIL);
    EXPECT_EQ((fresh.get()->*s.size)(&n), E_FAIL);
    std::vector<unsigned char> back;
    ASSERT_TRUE(ReadBack(fresh.get(), other, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{4, 5}));
    // The string can be set again afterwards.
    ASSERT_EQ((fresh.get()->*s.set)(bytes, 1), S_OK);
    ASSERT_TRUE(ReadBack(fresh.get(), s, back));
    EXPECT_EQ(back, (std::vector<unsigned char>{4}));
  }
}

TEST(IndexIDLifetime, ReleaseDestroysTheIdentifierAndItsBytes) {
  const int64_t live = om_LiveComponentCount();
  {
    VYTComponent_var<VYTAdpIndexID> id;
    id.Attach(new VYTAdpIndexID);
    const unsigned char bytes[2] = {1, 2};
    ASSERT_EQ(id->Unstream(bytes, 2), S_OK);
    ASSERT_EQ(id->SetClientData(bytes, 2), S_OK);
    EXPECT_EQ(om_LiveComponentCount(), live + 1);
  }
  // The arrays themselves are watched by the leak checker of the sanitizer build.
  EXPECT_EQ(om_LiveComponentCount(), live);
}

}  // namespace
