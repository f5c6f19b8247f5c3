/*
 * Keeps two independent values, 0 and Unknown until set; setters overwrite and getters copy out,
 * so calls need no order and each returns S_OK.
 */
#include "VYTAdpIndexTimeStamp.h"

VYT_DEFINE_COMPONENT(VYTAdpIndexTimeStamp, VYTIIndexTimeStamp, "VYTNull")

VYTAdpIndexTimeStamp::VYTAdpIndexTimeStamp() : _WaterMark(0), _Order(Unknown) {}

VYTAdpIndexTimeStamp::~VYTAdpIndexTimeStamp() = default;

// No comparison with the stored mark: a lower value replaces a higher one.
HRESULT VYTAdpIndexTimeStamp::SetWaterMark(unsigned int waterMark) {
  _WaterMark = waterMark;
  return S_OK;
}

HRESULT VYTAdpIndexTimeStamp::GetWaterMark(unsigned int& waterMark) {
  waterMark = _WaterMark;
  return S_OK;
}

HRESULT VYTAdpIndexTimeStamp::SetOrder(Order order) {
  _Order = order;
  return S_OK;
}

HRESULT VYTAdpIndexTimeStamp::GetOrder(Order& order) {
  order = _Order;
  return S_OK;
}
