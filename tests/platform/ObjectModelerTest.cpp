#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTMetaClass.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class Plain : public VYTBaseUnknown {};
class Other : public VYTBaseUnknown {};

TEST(ComponentBase, LastReleaseDestroysAndLiveCountFollows) {
  const int64_t before = om_LiveComponentCount();
  Plain* p = new Plain;  // created with one reference
  EXPECT_EQ(om_LiveComponentCount(), before + 1);
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(om_LiveComponentCount(), before + 1);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(om_LiveComponentCount(), before);
}

TEST(ComponentHandle, HoldsOneReferenceAndCastsToNullForOtherKinds) {
  const int64_t before = om_LiveComponentCount();
  {
    VYTComponent_var<Plain> h;
    h.Attach(new Plain);
    VYTBaseUnknown_var base(h);
    EXPECT_EQ(base.get(), h.get());
    VYTComponent_var<Plain> back(base);
    EXPECT_EQ(back.get(), h.get());
    VYTComponent_var<Other> other(base);
    // The object is a Plain, so the cast gives an empty handle, which also adds no reference to
    // the count checked below.
    EXPECT_FALSE(other);
    // base already holds this object, so the assignment must leave the count as it was.
    base = back;  // assignment from a handle of a derived type
    EXPECT_EQ(base.get(), h.get());
    other = base;  // and a cast by assignment
    EXPECT_FALSE(other);
    EXPECT_EQ(h->AddRef(), 4u);  // h, base, back, and this call
    // Gives back the extra reference, leaving three for the three handles to release at the end of
    // the block.
    h->Release();
  }
  EXPECT_EQ(om_LiveComponentCount(), before);
}

TEST(MetaClass, IsAKindOfWalksTheBases) {
  VYTMetaClass* root = VYTBaseUnknown::MetaObject();
  // Builds a chain of leaf, mid and root. The names are used by this test alone, since asking
  // again for a name gives the metaclass already registered.
  VYTMetaClass* mid = fct_RetrieveMetaObject("ModelerTestMid", TypeOfClass_Interface, root, "VYTNull", "T", 8);
  VYTMetaClass* leaf = fct_RetrieveMetaObject("ModelerTestLeaf", TypeOfClass_Component, mid, "VYTNull", "T", 16);
  EXPECT_TRUE(leaf->IsAKindOf("ModelerTestLeaf"));
  EXPECT_TRUE(leaf->IsAKindOf("ModelerTestMid"));
  EXPECT_TRUE(leaf->IsAKindOf("VYTBaseUnknown"));
  EXPECT_FALSE(leaf->IsAKindOf("ModelerTestOther"));
  EXPECT_FALSE(leaf->IsAKindOf(nullptr));
  EXPECT_FALSE(mid->IsAKindOf("ModelerTestLeaf"));
  EXPECT_STREQ(leaf->GetClassName(), "ModelerTestLeaf");
  EXPECT_EQ(leaf->GetBaseMetaObject(), mid);
  EXPECT_EQ(leaf->GetInstanceSize(), 16u);
  EXPECT_NE(leaf->GetClassId(), mid->GetClassId());
}

TEST(MetaClass, SameNameGivesSameMetaClassAndCountsCalls) {
  const int before = om_RetrieveMetaObjectCallCount("ModelerTestSame");
  std::vector<VYTMetaClass*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot, and the vector is not resized meanwhile, so the captured
  // references stay valid.
  for (auto& slot : seen)
    threads.emplace_back([&slot] {
      slot = fct_RetrieveMetaObject("ModelerTestSame", TypeOfClass_Component, nullptr, "VYTNull", "T", 1);
    });
  for (auto& t : threads) t.join();
  for (VYTMetaClass* m : seen) EXPECT_EQ(m, seen[0]);
  // Calls are counted even when the metaclass exists already: eight threads add 8.
  EXPECT_EQ(om_RetrieveMetaObjectCallCount("ModelerTestSame"), before + 8);
}

TEST(MetaClass, InjectedRegistrationFailureThrowsThenRecovers) {
  // Arms one failure. The first call uses it up, and the second registers normally under the same
  // name.
  om_FailNextRegistrations("ModelerTestFails", 1);
  EXPECT_THROW(fct_RetrieveMetaObject("ModelerTestFails", TypeOfClass_Component, nullptr, "VYTNull", "T", 1),
               std::runtime_error);
  EXPECT_NE(fct_RetrieveMetaObject("ModelerTestFails", TypeOfClass_Component, nullptr, "VYTNull", "T", 1),
            nullptr);
}

// ---- the live count across threads ----

using Held = std::vector<VYTComponent_var<Plain>>;

Held MakePlain(size_t n) {
  Held made(n);
  for (auto& h : made) h.Attach(new Plain);
  return made;
}

TEST(LiveCount, ComponentsMadeOnOneThreadAndReleasedOnAnotherCountOnce) {
  const int64_t before = om_LiveComponentCount();
  Held handed;
  std::thread maker([&] { handed = MakePlain(100); });
  maker.join();
  // The maker has ended with its components alive: they still count.
  EXPECT_EQ(om_LiveComponentCount(), before + 100);
  std::thread releaser([&] { handed.erase(handed.begin(), handed.begin() + 60); });
  releaser.join();
  EXPECT_EQ(om_LiveComponentCount(), before + 40);
  handed.clear();  // the rest on this thread
  EXPECT_EQ(om_LiveComponentCount(), before);
}

TEST(LiveCount, CountsOfRunningThreadsAreSeenBeforeTheyEnd) {
  const int64_t before = om_LiveComponentCount();
  std::mutex lock;
  std::condition_variable changed;
  int stage = 0;  // 1: made, 2: may release, 3: released
  std::thread worker([&] {
    Held made = MakePlain(25);
    std::unique_lock<std::mutex> guard(lock);
    stage = 1;
    changed.notify_all();
    changed.wait(guard, [&] { return stage == 2; });
    made.clear();
    stage = 3;
    changed.notify_all();
    changed.wait(guard, [&] { return stage == 4; });
  });
  std::unique_lock<std::mutex> guard(lock);
  changed.wait(guard, [&] { return stage == 1; });
  EXPECT_EQ(om_LiveComponentCount(), before + 25);
  stage = 2;
  changed.notify_all();
  changed.wait(guard, [&] { return stage == 3; });
  EXPECT_EQ(om_LiveComponentCount(), before);
  stage = 4;
  changed.notify_all();
  guard.unlock();
  worker.join();
  EXPECT_EQ(om_LiveComponentCount(), before);
}

TEST(LiveCount, ManyThreadsMakingAndReleasingEachOthersComponentsEndExact) {
  const int64_t before = om_LiveComponentCount();
  constexpr int kThreads = 8;
  constexpr size_t kEach = 2000;
  // Each thread makes its components, hands them to the next thread in a
  // ring, and releases those it is handed; a thread of each pair ends
  // leaving its handed components alive.
  std::vector<Held> made(kThreads);
  std::vector<Held> kept(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      made[t] = MakePlain(kEach);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      Held handed = std::move(made[(t + 1) % kThreads]);
      if (t % 2 == 0) kept[t] = std::move(handed);  // outlives this thread
      else handed.clear();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(om_LiveComponentCount(), before + static_cast<int64_t>(kThreads / 2 * kEach));
  kept.clear();
  EXPECT_EQ(om_LiveComponentCount(), before);
}

TEST(LiveCount, ThreadsThatCameAndWentLeaveTheCountExact) {
  const int64_t before = om_LiveComponentCount();
  Held survivors;
  std::mutex lock;
  for (int round = 0; round < 50; ++round) {
    std::thread t([&] {
      Held mine = MakePlain(3);
      std::lock_guard<std::mutex> guard(lock);
      survivors.push_back(std::move(mine[0]));  // one of three outlives the thread
    });
    t.join();
  }
  EXPECT_EQ(om_LiveComponentCount(), before + 50);
  survivors.clear();
  EXPECT_EQ(om_LiveComponentCount(), before);
}

#ifndef _WIN32
// MinGW's emulated thread-local storage may be given back before a
// thread_local's destructor runs at thread exit (see VYTError's slot), so
// a component held by one is released there only where the C++ runtime
// runs those destructors itself.
thread_local VYTComponent_var<Plain> t_HeldToTheEnd;

TEST(LiveCount, ComponentReleasedAtThreadExitAfterItsCounterIsCounted) {
  const int64_t before = om_LiveComponentCount();
  std::thread t([] {
    // The handle's destructor is registered first, so it runs after the
    // thread's counter (made by the first component) has been retired.
    t_HeldToTheEnd = nullptr;
    t_HeldToTheEnd.Attach(new Plain);
    VYTComponent_var<Plain> passing;
    passing.Attach(new Plain);
  });
  t.join();
  EXPECT_EQ(om_LiveComponentCount(), before);
}
#endif

}  // namespace
