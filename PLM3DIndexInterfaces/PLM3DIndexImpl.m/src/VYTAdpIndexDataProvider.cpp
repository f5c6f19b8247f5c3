#include "VYTAdpIndexDataProvider.h"

#include "VYTBaseUnknown_var.h"
#include "VYTIIndexerTrigger.h"
#include "VYTListPtrVYTBaseUnknown.h"

VYT_DEFINE_COMPONENT(VYTAdpIndexDataProvider, VYTIIndexDataProvider, "VYTNull")

namespace {

// Gives back the references of the listed nodes not yet handed on, so that a
// trigger that throws leaks none of them.
struct PendingNodes {
  VYTListPtrVYTBaseUnknown& nodes;
  int next;
  int last;
  ~PendingNodes() {
    for (; next <= last; ++next)
      if (VYTBaseUnknown* node = nodes[next]) node->Release();
  }
};

}  // namespace

VYTAdpIndexDataProvider::VYTAdpIndexDataProvider() = default;

VYTAdpIndexDataProvider::~VYTAdpIndexDataProvider() = default;

HRESULT VYTAdpIndexDataProvider::LaunchIndexation(VYTIIndexerTrigger* trigger) {
  if (!trigger) return E_INVALIDARG;
  VYTListPtrVYTBaseUnknown nodes;
  // Through the interface, so that a derived provider's list is used. On
  // failure the list carries no references, so nothing is released.
  if (FAILED(GetNodes(nodes))) return E_INVALIDARG;

  PendingNodes pending{nodes, 1, nodes.Size()};
  while (pending.next <= pending.last) {
    VYTBaseUnknown* node = nodes[pending.next++];
    if (!node) continue;
    VYTBaseUnknown_var listed;
    listed.Attach(node);  // the list's reference, given back once the trigger is done with the node
    (void)trigger->IndexNode(node);
  }
  return S_OK;
}

HRESULT VYTAdpIndexDataProvider::SetSpecifications(VYTISimilarSpecifications*) { return E_NOTIMPL; }

HRESULT VYTAdpIndexDataProvider::GetNodes(VYTListPtrVYTBaseUnknown&) { return E_NOTIMPL; }

HRESULT VYTAdpIndexDataProvider::GetIDFromNode(VYTBaseUnknown*, VYTIIndexID**) { return E_NOTIMPL; }

HRESULT VYTAdpIndexDataProvider::GetSignatureFromNode(VYTBaseUnknown*, VYTIIndexSignature**) { return E_NOTIMPL; }

HRESULT VYTAdpIndexDataProvider::GetTimeStampFromNode(VYTBaseUnknown*, VYTIIndexTimeStamp**) { return E_NOTIMPL; }

HRESULT VYTAdpIndexDataProvider::Get3DRepFromNode(VYTBaseUnknown*, VYT3DRep**) { return E_NOTIMPL; }
