#ifndef VYTAdpIndexTimeStamp_H
#define VYTAdpIndexTimeStamp_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTIIndexTimeStamp.h"

// Time stamp of an index: a watermark and an order, stored and handed back
// as given.
class PLM3DIndexImpl_API VYTAdpIndexTimeStamp : public VYTIIndexTimeStamp {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTIIndexTimeStamp.h.
  VYTAdpIndexTimeStamp();
  ~VYTAdpIndexTimeStamp() override;

  HRESULT SetWaterMark(unsigned int waterMark) override;
  HRESULT GetWaterMark(unsigned int& waterMark) override;
  HRESULT SetOrder(Order order) override;
  HRESULT GetOrder(Order& order) override;

private:
  unsigned int _WaterMark;
  Order _Order;
};

#endif
