/*
 * Exercises the base that components rest on: reference counts, handles that cast between kinds,
 * and metaclasses registered by name. The process-wide count of live components shows whether
 * references balance, and the call count per name shows how often a registration was asked for.
 * Both outlive a single test, so the tests compare with a value read at their start.
 */
#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTMetaClass.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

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

}  // namespace
