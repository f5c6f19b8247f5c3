// The type queries that every component class answers, and what each class
// registered with the object modeler.
#include "ComponentClassTable.h"
#include "VYTBaseUnknown_var.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ComponentTypeQueries, EveryClassAnswersWithItsOwnRegistration) {
  for (const ComponentClass& c : AllComponentClasses()) {
    SCOPED_TRACE(c.name);
    VYTBaseUnknown_var instance;
    instance.Attach(c.make());

    VYTMetaClass* meta = c.metaObject();
    ASSERT_NE(meta, nullptr);
    // A repeated query must hand back the same metaclass object, not an equal one.
    EXPECT_EQ(c.metaObject(), meta);
    // Through the component base, as a caller holding any interface sees it.
    EXPECT_EQ(instance->GetMetaObject(), meta);
    EXPECT_STREQ(instance->IsA(), c.name);
    EXPECT_STREQ(c.className(), c.name);
    // Compares pointers, not text: both queries must return the same character array.
    EXPECT_EQ(c.className(), instance->IsA());
    // Addresses again: the class must return a reference to the identifier held by its metaclass,
    // so an equal copy would fail.
    EXPECT_EQ(&c.classId(), &meta->GetClassId());
    EXPECT_EQ(c.createItself(), nullptr);

    EXPECT_TRUE(instance->IsAKindOf(c.name));
    // For VYTISimilarReport this and the next check ask the same thing, its base being
    // VYTBaseUnknown.
    EXPECT_TRUE(instance->IsAKindOf(c.baseName));
    EXPECT_TRUE(instance->IsAKindOf("VYTBaseUnknown"));
    // A name outside the class's ancestry and a null name must both give false.
    EXPECT_FALSE(instance->IsAKindOf("VYTISimilarFactory"));
    EXPECT_FALSE(instance->IsAKindOf(nullptr));

    EXPECT_STREQ(meta->GetClassName(), c.name);
    EXPECT_EQ(meta->GetBaseMetaObject(), c.baseMetaObject());
    EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClass_Component);
    EXPECT_STREQ(meta->GetLateType(), c.lateType);
    EXPECT_STREQ(meta->GetFrameworkName(), "PLM3DIndexInterfaces");
    EXPECT_EQ(meta->GetInstanceSize(), c.instanceSize);
  }
}

TEST(ComponentTypeQueries, ClassesAreDistinct) {
  std::set<VYTMetaClass*> metas;
  std::set<std::string> ids;
  for (const ComponentClass& c : AllComponentClasses()) {
    metas.insert(c.metaObject());
    const GUID& g = c.classId();
    // The explicit length keeps zero bytes inside the identifier from cutting the key short.
    ids.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
    // No class counts as another of the nine.
    for (const ComponentClass& other : AllComponentClasses())
      if (&other != &c && std::string(other.name) != c.name) {
        // Nine classes against eight others each make 72 checks, in both directions of every pair.
        EXPECT_FALSE(c.metaObject()->IsAKindOf(other.name)) << c.name << " / " << other.name;
      }
  }
  // Sets drop duplicates, so two classes sharing a metaclass would leave 8 here, and two sharing
  // an identifier 8 below.
  EXPECT_EQ(metas.size(), 9u);
  EXPECT_EQ(ids.size(), 9u);
}

}  // namespace
