/*
 * Stores an error record under a code and reads it back, with a different code, after a clean, and
 * from another thread. A record comes back only on its own thread and for its own code.
 */
#include "VYTError.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LastError, RecordIsGivenOnlyForItsCodeAndUntilCleaned) {
  VYTError::VYTSetLastError(E_FAIL, VYTUnicodeString("line 3, column 7: unexpected end"));
  EXPECT_EQ(VYTError::VYTGetLastError(E_INVALIDARG), nullptr);
  VYTError* record = VYTError::VYTGetLastError(E_FAIL, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetNLSMessage(), "line 3, column 7: unexpected end");
  EXPECT_STREQ(record->IsA(), "VYTError");
  // Gives back the caller's reference; the stored record is dropped separately by the clean.
  record->Release();
  VYTError::VYTCleanLastError();
  EXPECT_EQ(VYTError::VYTGetLastError(E_FAIL), nullptr);
}

TEST(LastError, IsKeptPerThreadAndLeavesNoComponentBehind) {
  const int64_t before = om_LiveComponentCount();
  std::thread([] {
    VYTError::VYTSetLastError(E_FAIL, VYTUnicodeString("other thread"));
  }).join();
  EXPECT_EQ(VYTError::VYTGetLastError(E_FAIL), nullptr);
  EXPECT_EQ(om_LiveComponentCount(), before);
}

}  // namespace
