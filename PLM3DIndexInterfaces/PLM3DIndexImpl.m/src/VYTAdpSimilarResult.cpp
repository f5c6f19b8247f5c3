/*
 * Implements the result interface with stubs that share no state, so calls may come in any order.
 */
#include "VYTAdpSimilarResult.h"

// This class is registered with the late type "VYTnull", lower-case n.
VYT_DEFINE_COMPONENT(VYTAdpSimilarResult, VYTISimilarResult, "VYTnull")

VYTAdpSimilarResult::VYTAdpSimilarResult() = default;

VYTAdpSimilarResult::~VYTAdpSimilarResult() = default;

// Null is accepted, since the pointer is never read; test the return code before using the output.
HRESULT VYTAdpSimilarResult::GetRanking(float*) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarResult::GetDisplay(VYTUnicodeString&) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarResult::GetRepresentation(VYTRepWeakRef**) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarResult::GetSimilarID(VYTIIndexID**) { return E_NOTIMPL; }

// A handle passed in still holds its earlier object afterwards.
HRESULT VYTAdpSimilarResult::GetSimilarReference(VYTBaseUnknown_var&) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarResult::GetSimilarRepReference(VYTBaseUnknown_var&) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarResult::GetThumbnail(VYTPixelImage**) { return E_NOTIMPL; }
