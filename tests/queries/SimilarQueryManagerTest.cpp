// The query manager's checks that come before the factory, and the
// operations it does not provide. Nothing here fills the factory cache; the
// cache's own behaviour is tested in executables of their own.
#include "QueryTestFakes.h"
#include "VYTAdpSimilarQueryManager.h"
#include "VYTListPtrVYTBaseUnknown.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs a fresh query manager against a counting fetch function, so each test can tell from the
// return codes and the fetch count whether the factory was asked for. The fetch state is one
// global shared by the tests, so the fixture resets its count and factory before installing the
// function. With the factory null, even an unexpected fetch would hand out nothing.
class SimilarQueryManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    manager.Attach(new VYTAdpSimilarQueryManager);
    g_Fetch.calls = 0;
    g_Fetch.factory = nullptr;
    SetSimilarFactoryFetcher(&CountingFetch);
  }
  void TearDown() override { SetSimilarFactoryFetcher(nullptr); }

  VYTComponent_var<VYTISimilarQueryManager> manager;
};

// A count of zero shows that the pointer check comes before the fetch; checking afterwards would
// give the same code but a count above zero.
TEST_F(SimilarQueryManagerTest, NullOutPointerIsRefusedWithoutAskingForTheFactory) {
  EXPECT_EQ(manager->CreateSimilarQuery(nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->CreateSimilarSignature(nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->CreateSimilarID(nullptr), E_INVALIDARG);
  EXPECT_EQ(g_Fetch.calls, 0);
}

TEST_F(SimilarQueryManagerTest, OperationsNotProvidedTouchNothing) {
  VYTComponent_var<Counted<VYTBaseUnknown>> entry;
  entry.Attach(new Counted<VYTBaseUnknown>("entry"));
  VYTListPtrVYTBaseUnknown results;
  // Append takes no reference of its own, which is why both counts on the entry can be expected to
  // be 0 at the end.
  results.Append(entry.get());

  // Opaque arguments point into a pattern that must stay as it is.
  alignas(16) unsigned char opaque[4][64];
  std::memset(opaque, 0x5A, sizeof opaque);
  // Sized from the whole array, 4 * 64 = 256 bytes, so the final comparison covers all four
  // blocks.
  unsigned char pattern[sizeof opaque];
  std::memcpy(pattern, opaque, sizeof opaque);
  auto* const query = reinterpret_cast<VYTISimilarQuery*>(opaque[0]);
  auto& found = *reinterpret_cast<VYTListValVYTPLMID*>(opaque[1]);
  auto& candidates = *reinterpret_cast<VYTListValVYTPLMID*>(opaque[2]);
  auto& rankings = *reinterpret_cast<VYTRawCollfloat*>(opaque[3]);
  auto* const rep = reinterpret_cast<VYT3DRep*>(opaque[0]);

  // Non-null marks reveal a method that clears its out-pointer as well as one that fills it. They
  // are only compared, never dereferenced.
  auto* const sigMark = reinterpret_cast<VYTIIndexSignature*>(0x10);
  auto* const specsMark = reinterpret_cast<VYTISimilarSpecifications*>(0x20);
  auto* const reportMark = reinterpret_cast<VYTISimilarReport*>(0x30);
  VYTIIndexSignature* extracted = sigMark;
  VYTIIndexSignature* async = sigMark;
  VYTISimilarSpecifications* specs = specsMark;
  VYTISimilarReport* report = reportMark;

  EXPECT_EQ(manager->RunQuery(query, results), E_NOTIMPL);
  EXPECT_EQ(manager->RunIndexQuery(query, found, candidates, rankings), E_NOTIMPL);
  EXPECT_EQ(manager->Extract3DSignature(rep, &extracted), E_NOTIMPL);
  EXPECT_EQ(manager->Push3DSignatureAsyncTask(rep), E_NOTIMPL);
  EXPECT_EQ(manager->GetAsyncResult(&async), E_NOTIMPL);
  EXPECT_EQ(manager->IsAsyncTaskEnded(), E_NOTIMPL);
  EXPECT_EQ(manager->GetIndexSpecifications(&specs), E_NOTIMPL);
  EXPECT_EQ(manager->GetLastQueryReport(&report), E_NOTIMPL);

  EXPECT_EQ(extracted, sigMark);
  EXPECT_EQ(async, sigMark);
  EXPECT_EQ(specs, specsMark);
  EXPECT_EQ(report, reportMark);
  ASSERT_EQ(results.Size(), 1);
  // List positions start at 1, so this is the sole entry.
  EXPECT_EQ(results[1], entry.get());
  EXPECT_EQ(entry->addRefs, 0);
  EXPECT_EQ(entry->releases, 0);
  EXPECT_EQ(std::memcmp(opaque, pattern, sizeof opaque), 0);
  EXPECT_EQ(g_Fetch.calls, 0);
}

// Managers hold nothing: making and dropping them asks for no factory.
TEST_F(SimilarQueryManagerTest, ManagersThemselvesHoldNothing) {
  // Each manager is released at the end of its pass, so creation and destruction are both covered
  // by the count below.
  for (int i = 0; i < 3; ++i) {
    VYTComponent_var<VYTISimilarQueryManager> m;
    m.Attach(new VYTAdpSimilarQueryManager);
  }
  EXPECT_EQ(g_Fetch.calls, 0);
}

}  // namespace
