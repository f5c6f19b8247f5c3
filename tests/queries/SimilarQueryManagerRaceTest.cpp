// Several first create calls at once, on different threads, all finding the
// factory cache empty. Only test of its executable: it needs an empty cache.
#include "QueryTestFakes.h"
#include "VYTAdpIndexID.h"
#include "VYTAdpSimilarQueryManager.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// Holds every fetch until all threads are fetching, so that each of them has
// found the cache empty and each comes back with a reference of its own.
std::mutex g_GateLock;
std::condition_variable g_Gate;
int g_Fetching = 0;

void WaitForAllFetchers() {
  std::unique_lock<std::mutex> lock(g_GateLock);
  ++g_Fetching;
  g_Gate.notify_all();
  // The bound only keeps a broken build from hanging; the count is checked.
  g_Gate.wait_for(lock, std::chrono::seconds(30), [] { return g_Fetching >= kThreads; });
}

TEST(SimilarQueryManagerRace, ConcurrentFirstFetchesLeaveExactlyOneCachedReference) {
  VYTComponent_var<CountingFactory> factory;
  factory.Attach(new CountingFactory);
  factory->id.Attach(new VYTAdpIndexID);
  g_Fetch.factory = factory.get();
  g_Fetch.onFetch = &WaitForAllFetchers;
  SetSimilarFactoryFetcher(&CountingFetch);

  VYTComponent_var<VYTISimilarQueryManager> shared;
  shared.Attach(new VYTAdpSimilarQueryManager);
  std::vector<HRESULT> codes(kThreads, E_FAIL);
  std::vector<VYTIIndexID*> made(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Half the threads use the shared manager, half one of their own.
      VYTComponent_var<VYTISimilarQueryManager> own;
      own.Attach(new VYTAdpSimilarQueryManager);
      VYTISimilarQueryManager* m = i % 2 ? shared.get() : own.get();
      codes[i] = m->CreateSimilarID(&made[i]);
    });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(g_Fetch.calls, kThreads);  // every thread really fetched
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(codes[i], S_OK);
    EXPECT_EQ(made[i], factory->id.get());
    if (made[i]) made[i]->Release();
  }
  // Ours plus the cache's: every losing fetch gave its reference back once.
  EXPECT_EQ(factory->Refs(), 2);
  EXPECT_EQ(factory->idCalls, kThreads);

  // The cached factory serves every later call without a fetch.
  g_Fetch.onFetch = nullptr;
  VYTIIndexID* later = nullptr;
  EXPECT_EQ(shared->CreateSimilarID(&later), S_OK);
  if (later) later->Release();
  EXPECT_EQ(g_Fetch.calls, kThreads);
  EXPECT_EQ(factory->Refs(), 2);

  SetSimilarFactoryFetcher(nullptr);
  g_Fetch.factory = nullptr;
  factory->Clear();
}

}  // namespace
