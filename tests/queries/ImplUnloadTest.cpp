// Unloading the implementation library empties its factory cache: the
// cached factory is released exactly once if it was ever fetched, and not at
// all otherwise. This executable does not link the library: it loads it
// through a helper module and unloads it by closing that module.
#include "DynamicLibrary.h"
#include "QueryTestFakes.h"
#include "VYTISimilarQueryManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CreateManagerFn = HRESULT (*)(VYTISimilarQueryManager**);
using MarkerFn = int (*)();

using plm3dtest::CloseLibrary;
using plm3dtest::LibraryError;
using plm3dtest::LibraryHandle;
using plm3dtest::LibrarySymbol;
using plm3dtest::OpenLibrary;

// The build puts the two DLLs beside the executable on Windows (the paths
// it knows are the build machine's, not what the program sees under wine);
// elsewhere it names the files it built.
#ifdef _WIN32
const std::string kImplPath = plm3dtest::BesideExecutable(PLM3D_IMPL_FILE);
const std::string kHelperPath = plm3dtest::BesideExecutable(PLM3D_UNLOAD_HELPER_FILE);
#else
const std::string kImplPath = PLM3D_IMPL_PATH;
const std::string kHelperPath = PLM3D_UNLOAD_HELPER_PATH;
#endif

bool ImplLoaded() { return plm3dtest::LibraryIsLoaded(kImplPath); }

class ImplUnloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(ImplLoaded()) << "the library must not be linked into this test";
    factory.Attach(new CountingFactory);
    factory->id.Attach(new MinimalID);
    g_Fetch.calls = 0;
    g_Fetch.factory = factory.get();
    SetSimilarFactoryFetcher(&CountingFetch);

    helper = OpenLibrary(kHelperPath);
    ASSERT_NE(helper, nullptr) << LibraryError();
    createManager = reinterpret_cast<CreateManagerFn>(LibrarySymbol(helper, "UnloadHelper_CreateManager"));
    ASSERT_NE(createManager, nullptr) << LibraryError();
    ASSERT_TRUE(ImplLoaded());
  }
  void TearDown() override {
    if (helper) CloseLibrary(helper);
    SetSimilarFactoryFetcher(nullptr);
    g_Fetch.factory = nullptr;
    factory->Clear();
  }

  // Closes the helper; true when that unloaded the library too.
  bool Unload() {
    const bool closed = CloseLibrary(helper);
    helper = nullptr;
    return closed && !ImplLoaded();
  }

  VYTComponent_var<CountingFactory> factory;
  LibraryHandle helper = nullptr;
  CreateManagerFn createManager = nullptr;
};

TEST_F(ImplUnloadTest, MarkerIsFoundByItsPlainName) {
  LibraryHandle impl = plm3dtest::FindLoadedLibrary(kImplPath);
  ASSERT_NE(impl, nullptr) << LibraryError();
  auto marker = reinterpret_cast<MarkerFn>(LibrarySymbol(impl, "BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl"));
  ASSERT_NE(marker, nullptr) << LibraryError();
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
  EXPECT_TRUE(CloseLibrary(impl)) << LibraryError();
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
      helper = OpenLibrary(kHelperPath);
      ASSERT_NE(helper, nullptr) << LibraryError();
      createManager = reinterpret_cast<CreateManagerFn>(LibrarySymbol(helper, "UnloadHelper_CreateManager"));
      ASSERT_NE(createManager, nullptr) << LibraryError();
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
