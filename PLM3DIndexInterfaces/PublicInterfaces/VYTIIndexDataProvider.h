#ifndef VYTIIndexDataProvider_H
#define VYTIIndexDataProvider_H

#include "PLM3DIndexItfExport.h"
#include "PLM3DIndexPlatformTypes.h"
#include "VYTBaseUnknown.h"

class VYTIIndexerTrigger;
class VYTIIndexID;
class VYTIIndexSignature;
class VYTIIndexTimeStamp;
class VYTISimilarSpecifications;
class VYTListPtrVYTBaseUnknown;

// Source of the nodes to index.
class PLM3DIndexItf_API VYTIIndexDataProvider : public VYTBaseUnknown {
public:
  VYTIIndexDataProvider();
  ~VYTIIndexDataProvider() override;

  // Not provided by this library's provider: E_NOTIMPL.
  virtual HRESULT SetSpecifications(VYTISimilarSpecifications* specifications) = 0;
  // Hands every non-null node of GetNodes to trigger->IndexNode, in list
  // order, and gives back the list's reference to each once the trigger is
  // done with it (the trigger's answers are not looked at). S_OK;
  // E_INVALIDARG for a null trigger or when GetNodes fails (then the
  // trigger is never called).
  virtual HRESULT LaunchIndexation(VYTIIndexerTrigger* trigger) = 0;
  // Fills the list with the nodes to index, one reference per non-null entry
  // passing to the caller.
  virtual HRESULT GetNodes(VYTListPtrVYTBaseUnknown& nodes) = 0;
  // The node's identifier, signature, time stamp and representation, each
  // with a reference the caller owns. Not provided by this library's
  // provider (nor GetNodes): E_NOTIMPL, no argument touched.
  virtual HRESULT GetIDFromNode(VYTBaseUnknown* node, VYTIIndexID** id) = 0;
  virtual HRESULT GetSignatureFromNode(VYTBaseUnknown* node, VYTIIndexSignature** signature) = 0;
  virtual HRESULT GetTimeStampFromNode(VYTBaseUnknown* node, VYTIIndexTimeStamp** timeStamp) = 0;
  virtual HRESULT Get3DRepFromNode(VYTBaseUnknown* node, VYT3DRep** rep) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
