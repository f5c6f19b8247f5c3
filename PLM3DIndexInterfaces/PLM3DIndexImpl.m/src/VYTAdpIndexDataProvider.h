#ifndef VYTAdpIndexDataProvider_H
#define VYTAdpIndexDataProvider_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTIIndexDataProvider.h"

// Source of the nodes to index. LaunchIndexation hands every node that
// GetNodes lists to an indexer trigger; GetNodes and the per-node getters
// are not provided here, so a derived provider supplies them.
class PLM3DIndexImpl_API VYTAdpIndexDataProvider : public VYTIIndexDataProvider {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTIIndexDataProvider.h.
  VYTAdpIndexDataProvider();
  ~VYTAdpIndexDataProvider() override;

  HRESULT LaunchIndexation(VYTIIndexerTrigger* trigger) override;

  // Not provided: each answers E_NOTIMPL and leaves its arguments alone.
  HRESULT SetSpecifications(VYTISimilarSpecifications* specifications) override;
  HRESULT GetNodes(VYTListPtrVYTBaseUnknown& nodes) override;
  HRESULT GetIDFromNode(VYTBaseUnknown* node, VYTIIndexID** id) override;
  HRESULT GetSignatureFromNode(VYTBaseUnknown* node, VYTIIndexSignature** signature) override;
  HRESULT GetTimeStampFromNode(VYTBaseUnknown* node, VYTIIndexTimeStamp** timeStamp) override;
  HRESULT Get3DRepFromNode(VYTBaseUnknown* node, VYT3DRep** rep) override;
};

#endif
