// The index time stamp: a watermark and an order, held as given.
#include "VYTAdpIndexTimeStamp.h"
#include "VYTBaseUnknown_var.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The test framework builds a new fixture for each test, so a mark or order set in one test is not
// seen by the next.
class IndexTimeStampTest : public ::testing::Test {
protected:
  // Attach takes over the one reference a new component starts with, so the handle alone ends its
  // life.
  void SetUp() override { stamp.Attach(new VYTAdpIndexTimeStamp); }
  VYTComponent_var<VYTIIndexTimeStamp> stamp;
};

TEST_F(IndexTimeStampTest, NewStampHasWatermarkZeroAndOrderTwo) {
  // 99 differs from the expected 0, so a getter that returned S_OK without writing would fail.
  unsigned int mark = 99;
  VYTIIndexTimeStamp::Order order = VYTIIndexTimeStamp::Older;
  EXPECT_EQ(stamp->GetWaterMark(mark), S_OK);
  EXPECT_EQ(stamp->GetOrder(order), S_OK);
  EXPECT_EQ(mark, 0u);
  EXPECT_EQ(static_cast<int>(order), 2);
}

TEST_F(IndexTimeStampTest, HandsBackWhatItWasGiven) {
  for (unsigned int mark : {0u, 1u, 123456u, UINT_MAX}) {
    EXPECT_EQ(stamp->SetWaterMark(mark), S_OK);
    // This always differs from mark: for UINT_MAX the unsigned sum wraps to 0.
    unsigned int back = mark + 1;
    EXPECT_EQ(stamp->GetWaterMark(back), S_OK);
    EXPECT_EQ(back, mark);
  }
  // Any 32-bit value, enumerator or not.
  for (int value : {0, 1, 2, 7, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(stamp->SetOrder(static_cast<VYTIIndexTimeStamp::Order>(value)), S_OK);
    VYTIIndexTimeStamp::Order back = VYTIIndexTimeStamp::Unknown;
    EXPECT_EQ(stamp->GetOrder(back), S_OK);
    EXPECT_EQ(static_cast<int>(back), value);
  }
}

TEST_F(IndexTimeStampTest, WatermarkAndOrderAreIndependent) {
  ASSERT_EQ(stamp->SetWaterMark(42), S_OK);
  ASSERT_EQ(stamp->SetOrder(VYTIIndexTimeStamp::Newer), S_OK);
  unsigned int mark = 0;
  ASSERT_EQ(stamp->GetWaterMark(mark), S_OK);
  EXPECT_EQ(mark, 42u);
  // The mark is changed after the order was set, so an order disturbed by the write would show
  // below.
  ASSERT_EQ(stamp->SetWaterMark(43), S_OK);
  VYTIIndexTimeStamp::Order order = VYTIIndexTimeStamp::Unknown;
  ASSERT_EQ(stamp->GetOrder(order), S_OK);
  EXPECT_EQ(order, VYTIIndexTimeStamp::Newer);
}

}  // namespace
