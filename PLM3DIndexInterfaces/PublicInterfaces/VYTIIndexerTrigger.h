#ifndef VYTIIndexerTrigger_H
#define VYTIIndexerTrigger_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

// Implemented by whoever launches an indexation: receives each node.
class PLM3DIndexItf_API VYTIIndexerTrigger : public VYTBaseUnknown {
public:
  VYTIIndexerTrigger();
  ~VYTIIndexerTrigger() override;

  // Indexes one node, which is lent for the call (take a reference to keep
  // it). The answer is the implementer's own; LaunchIndexation ignores it.
  virtual HRESULT IndexNode(VYTBaseUnknown* node) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
