// The query report (a plain holder of three time pairs and a status) and the
// similar result (nothing provided).
#include "QueryTestFakes.h"
#include "VYTAdpSimilarResult.h"
#include "VYTISimilarReport.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

namespace {

// The outputs are set to 5 before each getter, so one that returns without writing shows up as a 5
// where 0 is expected.
TEST(SimilarReport, NewReportIsAllZeroAndNotRun) {
  VYTComponent_var<VYTISimilarReport> report;
  report.Attach(new VYTISimilarReport);
  unsigned int first = 5, second = 5;
  report->GetIndexQueryTime(first, second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  first = second = 5;
  report->GetBaseQueryTime(first, second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  first = second = 5;
  report->GetVaultStreamOpenTime(first, second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  VYTISimilarReport::QueryStatus status = VYTISimilarReport::Failed;
  report->GetQueryStatus(status);
  // Compared as a number, which ties the initial state to the value 0 and not just to an
  // enumerator's name.
  EXPECT_EQ(static_cast<int>(status), 0);
}

// What the code that runs queries would do: a report filled by a class
// derived from it.
class FilledReport : public VYTISimilarReport {
public:
  // Six different numbers, so a getter that reads the wrong pair or swaps its two halves cannot
  // pass.
  FilledReport() {
    _IndexQueryTime[0] = 1;
    _IndexQueryTime[1] = 2;
    _BaseQueryTime[0] = 3;
    _BaseQueryTime[1] = 4;
    _VaultStreamOpenTime[0] = 7;
    _VaultStreamOpenTime[1] = 9;
    _QueryStatus = Succeeded;
  }
};

TEST(SimilarReport, GettersCopyEachPairInOrder) {
  VYTComponent_var<VYTISimilarReport> report;
  report.Attach(new FilledReport);
  // No reset is needed between the calls below: each pair differs from the one before, so values
  // left over from the previous getter would fail.
  unsigned int first = 0, second = 0;
  report->GetIndexQueryTime(first, second);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  report->GetBaseQueryTime(first, second);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(second, 4u);
  report->GetVaultStreamOpenTime(first, second);
  EXPECT_EQ(first, 7u);
  EXPECT_EQ(second, 9u);
  VYTISimilarReport::QueryStatus status = VYTISimilarReport::NotRun;
  report->GetQueryStatus(status);
  EXPECT_EQ(status, VYTISimilarReport::Succeeded);
}

TEST(SimilarResult, EveryOperationIsNotImplementedAndTouchesNothing) {
  VYTComponent_var<VYTISimilarResult> result;
  result.Attach(new VYTAdpSimilarResult);

  float ranking = 0.25f;
  EXPECT_EQ(result->GetRanking(&ranking), E_NOTIMPL);
  EXPECT_EQ(ranking, 0.25f);
  // A null output gets the same code as a valid one, so callers cannot use the result to detect a
  // bad argument.
  EXPECT_EQ(result->GetRanking(nullptr), E_NOTIMPL);

  VYTUnicodeString display("kept");
  EXPECT_EQ(result->GetDisplay(display), E_NOTIMPL);
  EXPECT_EQ(display, "kept");

  // The marker is a made-up address that is only compared, never dereferenced. It is not null, so
  // a method that cleared its output would be noticed.
  auto* const repMark = reinterpret_cast<VYTRepWeakRef*>(0x10);
  VYTRepWeakRef* rep = repMark;
  EXPECT_EQ(result->GetRepresentation(&rep), E_NOTIMPL);
  EXPECT_EQ(rep, repMark);

  auto* const idMark = reinterpret_cast<VYTIIndexID*>(0x20);
  VYTIIndexID* id = idMark;
  EXPECT_EQ(result->GetSimilarID(&id), E_NOTIMPL);
  EXPECT_EQ(id, idMark);

  auto* const imageMark = reinterpret_cast<VYTPixelImage*>(0x30);
  VYTPixelImage* image = imageMark;
  EXPECT_EQ(result->GetThumbnail(&image), E_NOTIMPL);
  EXPECT_EQ(image, imageMark);

  // Handles keep what they hold, and its count.
  VYTComponent_var<Counted<VYTBaseUnknown>> held;
  held.Attach(new Counted<VYTBaseUnknown>("held"));
  VYTBaseUnknown_var reference(held.get());
  VYTBaseUnknown_var repReference(held.get());
  // Taken once both handles exist, so only the two calls below could change it.
  const int refs = held->Refs();
  EXPECT_EQ(result->GetSimilarReference(reference), E_NOTIMPL);
  EXPECT_EQ(result->GetSimilarRepReference(repReference), E_NOTIMPL);
  EXPECT_EQ(reference.get(), held.get());
  EXPECT_EQ(repReference.get(), held.get());
  // The pointer comparisons alone would miss a reference released or added without changing the
  // handle; the count shows it.
  EXPECT_EQ(held->Refs(), refs);
}

}  // namespace
