// The module as a host sees it: its marker export, and the registration of a
// component class on its first type query.
#include "DynamicLibrary.h"
#include "VYTAdpIndexSignature.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

extern "C" int BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl();

namespace {

TEST(Module, MarkerIsExportedUnderItsPlainNameAndReturnsOne) {
  EXPECT_EQ(BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl(), 1);
  EXPECT_EQ(BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl(), 1);
  // Found by its undecorated name, as a loader would look it up: among the
  // process's symbols, or on Windows (where a lookup names its DLL) in the
  // export table of the library this executable was linked with.
#ifdef _WIN32
  plm3dtest::LibraryHandle impl = plm3dtest::FindLoadedLibrary(PLM3D_IMPL_FILE);
  ASSERT_NE(impl, nullptr) << plm3dtest::LibraryError();
  auto marker = reinterpret_cast<int (*)()>(plm3dtest::LibrarySymbol(impl, "BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl"));
  // The reference taken is given back; the link keeps the library loaded.
  EXPECT_TRUE(plm3dtest::CloseLibrary(impl)) << plm3dtest::LibraryError();
#else
  auto marker = reinterpret_cast<int (*)()>(plm3dtest::GlobalSymbol("BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl"));
#endif
  ASSERT_NE(marker, nullptr) << plm3dtest::LibraryError();
  EXPECT_EQ(marker(), 1);
}

// Runs first in this executable (tests run in declaration order): the
// signature class is not registered yet. Many threads ask at once; the
// modeler is asked exactly once and everyone gets the same metaclass.
TEST(Module, ConcurrentFirstTypeQueriesRegisterOnce) {
  ASSERT_EQ(om_RetrieveMetaObjectCallCount("VYTAdpIndexSignature"), 0);
  // The first attempt fails inside the modeler: the exception reaches the
  // caller and nothing is stored, so the next query registers afresh.
  om_FailNextRegistrations("VYTAdpIndexSignature", 1);
  EXPECT_THROW(VYTAdpIndexSignature::MetaObject(), std::runtime_error);
  EXPECT_EQ(om_RetrieveMetaObjectCallCount("VYTAdpIndexSignature"), 1);

  std::vector<VYTMetaClass*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      // Half the threads come in through ClassName, which registers too.
      if (i % 2 == 0) (void)VYTAdpIndexSignature::ClassName();
      seen[i] = VYTAdpIndexSignature::MetaObject();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(om_RetrieveMetaObjectCallCount("VYTAdpIndexSignature"), 2);
  for (VYTMetaClass* m : seen) EXPECT_EQ(m, seen[0]);
}

TEST(Module, SignatureAnswersTheTypeQueries) {
  VYTComponent_var<VYTAdpIndexSignature> sig;
  sig.Attach(new VYTAdpIndexSignature);
  VYTMetaClass* meta = VYTAdpIndexSignature::MetaObject();
  EXPECT_EQ(sig->GetMetaObject(), meta);
  EXPECT_STREQ(sig->IsA(), "VYTAdpIndexSignature");
  EXPECT_EQ(sig->IsA(), VYTAdpIndexSignature::ClassName());
  EXPECT_EQ(VYTAdpIndexSignature::ClassId(), meta->GetClassId());
  EXPECT_EQ(VYTAdpIndexSignature::CreateItself(), nullptr);
  EXPECT_TRUE(sig->IsAKindOf("VYTAdpIndexSignature"));
  EXPECT_TRUE(sig->IsAKindOf("VYTIIndexSignature"));
  EXPECT_TRUE(sig->IsAKindOf("VYTBaseUnknown"));
  EXPECT_FALSE(sig->IsAKindOf("VYTIIndexID"));
  EXPECT_EQ(meta->GetBaseMetaObject(), VYTIIndexSignature::MetaObject());
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClass_Component);
  EXPECT_STREQ(meta->GetLateType(), "VYTNull");
  EXPECT_STREQ(meta->GetFrameworkName(), "PLM3DIndexInterfaces");
  EXPECT_EQ(meta->GetInstanceSize(), sizeof(VYTAdpIndexSignature));
  // A component of the library answers the by-name query of the modeler.
  VYTBaseUnknown* asItf = sig->QueryInterface("VYTIIndexSignature");
  EXPECT_EQ(asItf, sig.get());
  if (asItf) asItf->Release();
}

}  // namespace
