/*
 * Holds the timings and status of a similarity query, which start as zeros and NotRun. The getters
 * copy the fields into the caller's references without locking or any check on the status, so a
 * report read before a run yields those starting values.
 */
#include "VYTISimilarReport.h"

#include "VYTAdpComponentFrame.h"

// A component class of its own, registered under the component base.
VYT_DEFINE_COMPONENT(VYTISimilarReport, VYTBaseUnknown, "VYTNull")

VYTISimilarReport::VYTISimilarReport()
    : _IndexQueryTime{0, 0}, _BaseQueryTime{0, 0}, _VaultStreamOpenTime{0, 0}, _QueryStatus(NotRun) {}

VYTISimilarReport::~VYTISimilarReport() = default;

void VYTISimilarReport::GetIndexQueryTime(unsigned int& first, unsigned int& second) {
  first = _IndexQueryTime[0];
  second = _IndexQueryTime[1];
}

void VYTISimilarReport::GetBaseQueryTime(unsigned int& first, unsigned int& second) {
  first = _BaseQueryTime[0];
  second = _BaseQueryTime[1];
}

void VYTISimilarReport::GetVaultStreamOpenTime(unsigned int& first, unsigned int& second) {
  first = _VaultStreamOpenTime[0];
  second = _VaultStreamOpenTime[1];
}

void VYTISimilarReport::GetQueryStatus(QueryStatus& status) { status = _QueryStatus; }
