// A registration that throws: the exception reaches the caller of the type
// query, the class stays unregistered, and the next query registers it.
// Only test of its executable, so that no class is registered before it
// starts.
#include "ComponentClassTable.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ComponentRegistrationFailure, FailedRegistrationIsRetriedByTheNextQuery) {
  const std::vector<ComponentClass> classes = AllComponentClasses();
  for (const ComponentClass& c : classes) ASSERT_EQ(om_RetrieveMetaObjectCallCount(c.name), 0) << c.name;

  int entry = 0;
  for (const ComponentClass& c : classes) {
    SCOPED_TRACE(c.name);
    VYTBaseUnknown_var instance;
    instance.Attach(c.make());
    // Each entry point reaches the registration and lets the failure through.
    auto query = [&] {
      switch (entry % 5) {
        case 0: return static_cast<const void*>(c.metaObject());
        case 1: return static_cast<const void*>(c.className());
        case 2: return static_cast<const void*>(&c.classId());
        case 3: return static_cast<const void*>(instance->IsA());
        default: return static_cast<const void*>(instance->IsAKindOf(c.name) ? c.name : nullptr);
      }
    };
    // The base registers first, inside the class's registration: its
    // failure fails the class's query too, before the modeler is asked for
    // the class itself.
    if (std::string(c.baseName) != "VYTBaseUnknown") {
      ASSERT_EQ(om_RetrieveMetaObjectCallCount(c.baseName), 0);
      om_FailNextRegistrations(c.baseName, 1);
      EXPECT_THROW(query(), std::runtime_error);
      EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.baseName), 1);
      EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.name), 0);
      ++entry;
    }
    om_FailNextRegistrations(c.name, 2);
    EXPECT_THROW(query(), std::runtime_error);
    EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.name), 1);
    ++entry;
    // Nothing was stored: the next query asks the modeler again (and fails).
    EXPECT_THROW(query(), std::runtime_error);
    EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.name), 2);
    ++entry;
    // Then it registers, once.
    EXPECT_NE(query(), nullptr);
    VYTMetaClass* meta = c.metaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->GetClassName(), c.name);
    EXPECT_STREQ(instance->IsA(), c.name);
    EXPECT_EQ(meta->GetBaseMetaObject(), c.baseMetaObject());
    EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.name), 3);
    ++entry;
  }
}

}  // namespace
