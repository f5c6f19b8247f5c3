/*
 * Checks three list types that count their entries from 1 and throw std::out_of_range for an index
 * outside the list. The string list is also searched and emptied, the integer collection copied,
 * and the pointer list filled with pointers that are not objects.
 */
#include "VYTListPtrVYTBaseUnknown.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTRawCollint.h"
#include "VYTStringsExtras.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(StringList, IsOneBasedAndLocatesTheFirstEqualEntry) {
  VYTListValVYTUnicodeString list;
  list.Append(VYTUnicodeString("a"));
  list.Append(VYTUnicodeString("b"));
  list.Append(VYTUnicodeString("a"));
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(list[1], "a");
  EXPECT_EQ(list[2], "b");
  EXPECT_EQ(list.Locate(VYTUnicodeString("a")), 1);
  EXPECT_EQ(list.Locate(VYTUnicodeString("b")), 2);
  // 0 can mean "not found" because positions start at 1.
  EXPECT_EQ(list.Locate(VYTUnicodeString("c")), 0);
  EXPECT_THROW(list[0], std::out_of_range);
  EXPECT_THROW(list[4], std::out_of_range);
  VYTListReserve(list, 16);  // room only: the entries stay
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(list[3], "a");
  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
}

TEST(IntCollection, IsOneBasedAndCopiedByAssignment) {
  VYTRawCollint a;
  a.Append(2);
  a.Append(0);
  VYTRawCollint b;
  b.Append(9);
  b = a;
  // Changed after the copy: b[1] must stay 2.
  a[1] = 5;
  ASSERT_EQ(b.Size(), 2);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(a[1], 5);
  EXPECT_THROW(b[3], std::out_of_range);
}

TEST(PointerList, HoldsNullEntriesAndNeverTouchesReferences) {
  VYTListPtrVYTBaseUnknown list;
  list.Append(nullptr);
  // An AddRef or Release through this made-up address, even from the list's destructor, would be
  // undefined behaviour.
  auto* fake = reinterpret_cast<VYTBaseUnknown*>(0x10);  // never dereferenced by the list
  list.Append(fake);
  ASSERT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(list[2], fake);
  EXPECT_THROW(list[0], std::out_of_range);
}

}  // namespace
