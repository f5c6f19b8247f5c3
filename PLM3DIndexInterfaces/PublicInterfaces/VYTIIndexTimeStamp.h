#ifndef VYTIIndexTimeStamp_H
#define VYTIIndexTimeStamp_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

// Time stamp of an index: a watermark and an order.
class PLM3DIndexItf_API VYTIIndexTimeStamp : public VYTBaseUnknown {
public:
  // How a time stamp compares with the index it describes.
  enum Order : int32_t { Older = 0, Newer = 1, Unknown = 2 };

  VYTIIndexTimeStamp();
  ~VYTIIndexTimeStamp() override;

  // Sets the watermark; always S_OK.
  virtual HRESULT SetWaterMark(unsigned int waterMark) = 0;
  // Writes the watermark (0 until set); always S_OK.
  virtual HRESULT GetWaterMark(unsigned int& waterMark) = 0;
  // Sets the order; always S_OK.
  virtual HRESULT SetOrder(Order order) = 0;
  // Writes the order; always S_OK.
  virtual HRESULT GetOrder(Order& order) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
