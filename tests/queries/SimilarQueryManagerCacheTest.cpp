// The query manager and the library's factory cache, from an empty cache on.
// The cache is emptied only when the library is unloaded, so this scenario
// is the only test of its executable and runs as one sequence.
#include "QueryTestFakes.h"
#include "VYTAdpIndexID.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarQuery.h"
#include "VYTAdpSimilarQueryManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class SimilarQueryManagerCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    factory.Attach(new CountingFactory);
    factory->id.Attach(new VYTAdpIndexID);
    factory->signature.Attach(new VYTAdpIndexSignature);
    factory->query.Attach(new VYTAdpSimilarQuery);
    SetSimilarFactoryFetcher(&CountingFetch);
  }
  void TearDown() override {
    SetSimilarFactoryFetcher(nullptr);
    g_Fetch.factory = nullptr;
    factory->Clear();
  }

  // One create operation of the manager, by number: query, signature, id.
  // Gives the code and what was left in the out-pointer (released at once;
  // the out-pointer starts at a non-null mark to show it is cleared).
  static HRESULT Create(VYTISimilarQueryManager* m, int op, VYTBaseUnknown** left) {
    HRESULT hr;
    if (op == 0) {
      VYTISimilarQuery* p = reinterpret_cast<VYTISimilarQuery*>(0x10);
      hr = m->CreateSimilarQuery(&p);
      *left = p;
    } else if (op == 1) {
      VYTIIndexSignature* p = reinterpret_cast<VYTIIndexSignature*>(0x10);
      hr = m->CreateSimilarSignature(&p);
      *left = p;
    } else {
      VYTIIndexID* p = reinterpret_cast<VYTIIndexID*>(0x10);
      hr = m->CreateSimilarID(&p);
      *left = p;
    }
    if (*left) (*left)->Release();
    return hr;
  }
  VYTBaseUnknown* Handed(int op) const {
    if (op == 0) return factory->query.get();
    if (op == 1) return factory->signature.get();
    return factory->id.get();
  }
  int Calls(int op) const {
    if (op == 0) return factory->queryCalls;
    if (op == 1) return factory->signatureCalls;
    return factory->idCalls;
  }

  VYTComponent_var<CountingFactory> factory;
};

TEST_F(SimilarQueryManagerCacheTest, FetchesOnceThenCreatesThroughTheCachedFactory) {
  VYTComponent_var<VYTISimilarQueryManager> m1, m2;
  m1.Attach(new VYTAdpSimilarQueryManager);
  m2.Attach(new VYTAdpSimilarQueryManager);

  // 1. The fetch leaves its argument null (whatever it answers): every
  // create fails with E_FAIL and a null out-pointer, and every one asks again.
  g_Fetch.factory = nullptr;
  int fetches = 0;
  for (HRESULT fetchCode : {E_FAIL, S_OK}) {
    g_Fetch.code = fetchCode;
    for (int op = 0; op < 3; ++op) {
      SCOPED_TRACE(op);
      VYTBaseUnknown* left = nullptr;
      EXPECT_EQ(Create(m1.get(), op, &left), E_FAIL);
      EXPECT_EQ(left, nullptr);
      EXPECT_EQ(g_Fetch.calls, ++fetches);
    }
  }
  EXPECT_EQ(factory->Refs(), 1);

  // 2. A fetch that reports failure but writes a factory: it is cached and
  // used, and its reference becomes the cache's.
  g_Fetch.factory = factory.get();
  g_Fetch.code = E_FAIL;
  {
    VYTBaseUnknown* left = nullptr;
    EXPECT_EQ(Create(m1.get(), 2, &left), S_OK);
    EXPECT_EQ(left, factory->id.get());
    EXPECT_EQ(g_Fetch.calls, ++fetches);
    EXPECT_EQ(factory->idCalls, 1);
    EXPECT_EQ(factory->refsSeenInCreate, 3);  // ours, the cache's and the call's
    EXPECT_EQ(factory->Refs(), 2);            // ours and the cache's
  }

  // 3. From now on no fetch, on any manager; the factory's code and what it
  // left in the out-pointer reach the caller unchanged; the factory's count
  // is the same before and after every call.
  VYTComponent_var<VYTISimilarQueryManager> m3;
  m3.Attach(new VYTAdpSimilarQueryManager);
  VYTISimilarQueryManager* const managers[] = {m1.get(), m2.get(), m3.get()};
  struct Case {
    HRESULT code;
    bool write;
  };
  const Case cases[] = {
      {S_OK, true},  {S_FALSE, true},  {E_FAIL, false},
      {E_OUTOFMEMORY, true},  // a failure that still wrote: the caller sees the object
      {static_cast<HRESULT>(0x80041234), false}, {S_OK, false},
  };
  for (VYTISimilarQueryManager* m : managers) {
    for (const Case& k : cases) {
      for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE(testing::Message() << "code " << k.code << " write " << k.write << " op " << op);
        factory->code = k.code;
        factory->write = k.write;
        const int calls = Calls(op);
        VYTBaseUnknown* left = nullptr;
        EXPECT_EQ(Create(m, op, &left), k.code);
        EXPECT_EQ(left, k.write ? Handed(op) : nullptr);
        EXPECT_EQ(Calls(op), calls + 1);
        EXPECT_EQ(factory->refsSeenInCreate, 3);
        EXPECT_EQ(factory->Refs(), 2);
      }
    }
  }
  EXPECT_EQ(g_Fetch.calls, fetches);
  EXPECT_EQ(factory->otherCalls, 0);

  // 4. A factory operation that throws: the exception reaches the caller,
  // and the call's reference to the factory is still given back.
  factory->throwInCreate = true;
  VYTIIndexID* id = nullptr;
  EXPECT_THROW(m2->CreateSimilarID(&id), std::runtime_error);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(factory->Refs(), 2);
  factory->throwInCreate = false;

  // 5. Dropping the managers changes nothing: the cache keeps its reference
  // until the library is unloaded.
  m1 = nullptr;
  m2 = nullptr;
  m3 = nullptr;
  EXPECT_EQ(factory->Refs(), 2);
  EXPECT_EQ(g_Fetch.calls, fetches);
}

}  // namespace
