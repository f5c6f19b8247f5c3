// The default similarity factory module: what each create makes, and its
// installation as the process-wide factory, as a host sees them that links
// this module alone. Only the last test fills the library's factory cache;
// the others do not create through a manager.
#include "QueryTestFakes.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTIIndexID.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarQuery.h"
#include "VYTISimilarQueryManager.h"
#include "VYTISimilarSpecifications.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

namespace {

// The factory installed now, with a reference given back at once; null when
// none is installed.
VYTISimilarFactory* Installed() {
  VYTISimilarFactory* f = nullptr;
  GetSimilarFactory(&f);
  if (f) f->Release();
  return f;
}

class DefaultSimilarFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    live = om_LiveComponentCount();
    factory.Attach(new VYTAdpDefaultSimilarFactory);
  }
  void TearDown() override { SetSimilarFactory(nullptr); }

  int64_t live = 0;
  VYTComponent_var<VYTISimilarFactory> factory;
};

template <class Itf>
void ExpectMakes(HRESULT (VYTISimilarFactory::*create)(Itf**), VYTISimilarFactory* factory, const char* className) {
  SCOPED_TRACE(className);
  const int64_t live = om_LiveComponentCount();
  Itf* made = nullptr;
  ASSERT_EQ((factory->*create)(&made), S_OK);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->IsA(), className);
  EXPECT_EQ(om_LiveComponentCount(), live + 1);
  // The one reference handed out is the only one.
  EXPECT_EQ(made->Release(), 0u);
  EXPECT_EQ(om_LiveComponentCount(), live);
  EXPECT_EQ((factory->*create)(nullptr), E_INVALIDARG);
  EXPECT_EQ(om_LiveComponentCount(), live);
}

TEST_F(DefaultSimilarFactoryTest, MakesTheLibrarysClasses) {
  ExpectMakes(&VYTISimilarFactory::CreateID, factory.get(), "VYTAdpIndexID");
  ExpectMakes(&VYTISimilarFactory::CreateSignature, factory.get(), "VYTAdpIndexSignature");
  ExpectMakes(&VYTISimilarFactory::CreateSpecifications, factory.get(), "VYTAdpSimilarSpecifications");
  ExpectMakes(&VYTISimilarFactory::CreateQueryManager, factory.get(), "VYTAdpSimilarQueryManager");
  ExpectMakes(&VYTISimilarFactory::CreateQuery, factory.get(), "VYTAdpSimilarQuery");
}

TEST_F(DefaultSimilarFactoryTest, IsAComponentOfItsOwn) {
  EXPECT_STREQ(factory->IsA(), "VYTAdpDefaultSimilarFactory");
  EXPECT_TRUE(factory->IsAKindOf("VYTISimilarFactory"));
  EXPECT_TRUE(factory->IsAKindOf("VYTBaseUnknown"));
  EXPECT_EQ(VYTAdpDefaultSimilarFactory::CreateItself(), nullptr);
}

// Each installation replaces the one before, which is let go of.
TEST_F(DefaultSimilarFactoryTest, InstallReplacesTheInstalledFactory) {
  VYTComponent_var<CountingFactory> host;
  host.Attach(new CountingFactory);
  ASSERT_EQ(SetSimilarFactory(host.get()), S_OK);
  ASSERT_EQ(host->Refs(), 2);

  ASSERT_EQ(InstallDefaultSimilarFactory(), S_OK);
  EXPECT_EQ(host->Refs(), 1);
  VYTISimilarFactory* first = Installed();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->IsA(), "VYTAdpDefaultSimilarFactory");
  const int64_t withOne = om_LiveComponentCount();

  ASSERT_EQ(InstallDefaultSimilarFactory(), S_OK);
  VYTISimilarFactory* second = Installed();
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->IsA(), "VYTAdpDefaultSimilarFactory");
  EXPECT_EQ(om_LiveComponentCount(), withOne);  // the first one is gone

  SetSimilarFactory(nullptr);
  EXPECT_EQ(Installed(), nullptr);
  EXPECT_EQ(om_LiveComponentCount(), live + 2);  // only our factory of SetUp and `host` are left
}

// A host that installs the default factory gets the library's classes from
// any query manager. This fills the library's factory cache.
TEST_F(DefaultSimilarFactoryTest, ManagersCreateThroughTheInstalledDefault) {
  ASSERT_EQ(InstallDefaultSimilarFactory(), S_OK);
  VYTComponent_var<VYTISimilarQueryManager> manager;
  VYTISimilarQueryManager* rawManager = nullptr;
  ASSERT_EQ(factory->CreateQueryManager(&rawManager), S_OK);
  manager.Attach(rawManager);

  VYTComponent_var<VYTIIndexID> id;
  VYTIIndexID* rawId = nullptr;
  ASSERT_EQ(manager->CreateSimilarID(&rawId), S_OK);
  id.Attach(rawId);
  EXPECT_STREQ(id->IsA(), "VYTAdpIndexID");

  // Uninstalling does not disturb the library, which keeps the factory it
  // fetched.
  SetSimilarFactory(nullptr);
  VYTIIndexSignature* rawSig = nullptr;
  ASSERT_EQ(manager->CreateSimilarSignature(&rawSig), S_OK);
  VYTComponent_var<VYTIIndexSignature> sig;
  sig.Attach(rawSig);
  EXPECT_STREQ(sig->IsA(), "VYTAdpIndexSignature");
  VYTISimilarQuery* rawQuery = nullptr;
  ASSERT_EQ(manager->CreateSimilarQuery(&rawQuery), S_OK);
  VYTComponent_var<VYTISimilarQuery> query;
  query.Attach(rawQuery);
  EXPECT_STREQ(query->IsA(), "VYTAdpSimilarQuery");
}

}  // namespace
