// Unloading the implementation library empties its factory cache: the
// cached factory is released exactly once if it was ever fetched, and not at
// all otherwise. This executable does not link the library: it loads it
// through a helper module and unloads it by closing that module.
#include "QueryTestFakes.h"
#include "VYTISimilarQueryManager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using CreateManagerFn = HRESULT (*)(VYTISimilarQueryManager**);
using MarkerFn = int (*)();

bool ImplLoaded() {
  void* handle = dlopen(PLM3D_IMPL_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

class ImplUnloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(ImplLoaded()) << "the library must not be linked into this test";
    factory.Attach(new CountingFactory);
    factory->id.Attach(new MinimalID);
    g_Fetch.calls = 0;
    g_Fetch.factory = factory.get();
    SetSimilarFactoryFetcher(&CountingFetch);

    helper = dlopen(PLM3D_UNLOAD_HELPER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(helper, nullptr) << dlerror();
    createManager = reinterpret_cast<CreateManagerFn>(dlsym(helper, "UnloadHelper_CreateManager"));
    ASSERT_NE(createManager, nullptr) << dlerror();
    ASSERT_TRUE(ImplLoaded());
  }
  void TearDown() override {
    if (helper) dlclose(helper);
    SetSimilarFactoryFetcher(nullptr);
    g_Fetch.factory = nullptr;
    factory->Clear();
  }

  // Closes the helper; true when that unloaded the library too.
  bool Unload() {
    const int rc = dlclose(helper);
    helper = nullptr;
    return rc == 0 && !ImplLoaded();
  }

  VYTComponent_var<CountingFactory> factory;
  void* helper = nullptr;
  CreateManagerFn createManager = nullptr;
};

TEST_F(ImplUnloadTest, MarkerIsFoundByItsPlainName) {
  void* impl = dlopen(PLM3D_IMPL_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(impl, nullptr);
  auto marker = reinterpret_cast<MarkerFn>(dlsym(impl, "BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl"));
  ASSERT_NE(marker, nullptr) << dlerror();
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
  dlclose(impl);
  EXPECT_TRUE(Unload());
}

TEST_F(ImplUnloadTest, FetchedFactoryIsReleasedOnceAtUnload) {
  for (int round = 0; round < 2; ++round) {  // two managers, two creates each
    VYTISimilarQueryManager* manager = nullptr;
    ASSERT_EQ(createManager(&manager), S_OK);
    for (int i = 0; i < 2; ++i) {
      VYTIIndexID* id = nullptr;
      ASSERT_EQ(manager->CreateSimilarID(&id), S_OK);
      EXPECT_EQ(id, factory->id.get());
      id->Release();
    }
    manager->Release();
  }
  EXPECT_EQ(g_Fetch.calls, 1);
  EXPECT_EQ(factory->Refs(), 2);  // ours and the cache's
  const int releases = factory->releases;

  ASSERT_TRUE(Unload());
  EXPECT_EQ(factory->releases, releases + 1);
  EXPECT_EQ(factory->Refs(), 1);
  EXPECT_EQ(g_Fetch.calls, 1);
}

TEST_F(ImplUnloadTest, NeverFetchedFactoryIsNotReleasedAtUnload) {
  VYTISimilarQueryManager* manager = nullptr;
  ASSERT_EQ(createManager(&manager), S_OK);
  EXPECT_EQ(manager->CreateSimilarID(nullptr), E_INVALIDARG);  // refused before any fetch
  manager->Release();

  ASSERT_TRUE(Unload());
  EXPECT_EQ(g_Fetch.calls, 0);
  EXPECT_EQ(factory->addRefs, 0);
  EXPECT_EQ(factory->releases, 0);
}

// Each load starts with an empty cache: after an unload, the next loaded
// copy fetches again and releases again.
TEST_F(ImplUnloadTest, ReloadedLibraryStartsWithAnEmptyCache) {
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    if (!helper) {
      helper = dlopen(PLM3D_UNLOAD_HELPER_PATH, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(helper, nullptr) << dlerror();
      createManager = reinterpret_cast<CreateManagerFn>(dlsym(helper, "UnloadHelper_CreateManager"));
      ASSERT_NE(createManager, nullptr);
    }
    VYTISimilarQueryManager* manager = nullptr;
    ASSERT_EQ(createManager(&manager), S_OK);
    VYTIIndexID* id = nullptr;
    ASSERT_EQ(manager->CreateSimilarID(&id), S_OK);
    id->Release();
    manager->Release();
    EXPECT_EQ(g_Fetch.calls, load + 1);
    EXPECT_EQ(factory->Refs(), 2);
    ASSERT_TRUE(Unload());
    EXPECT_EQ(factory->Refs(), 1);
  }
}

}  // namespace
