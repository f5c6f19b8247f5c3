#ifndef VYTISimilarQuery_H
#define VYTISimilarQuery_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTIIndexSignature;
class VYTIIndexID;
class VYTUnicodeString;

// One similarity search: a centre object, a query type and a parameter.
//
// The query holds at most one centre object: a signature, an identifier or
// any other component. It keeps a reference of its own to it, given back
// when another centre is set or the query is destroyed.
class PLM3DIndexItf_API VYTISimilarQuery : public VYTBaseUnknown {
public:
  enum VYTISimilarQueryType : int32_t {
    SimilarShape = 0,      // items whose shape resembles the centre
    SimilarSignature = 1,  // items whose signature is near the centre's
    SimilarReference = 2,  // items near a referenced component
  };

  VYTISimilarQuery();
  ~VYTISimilarQuery() override;

  // Makes `signature` the centre, dropping any previous centre of any kind.
  // E_INVALIDARG for null (the query unchanged).
  virtual HRESULT SetSignature(VYTIIndexSignature* signature) = 0;
  // Hands out the centre signature with a reference the caller owns and
  // gives back with Release. E_INVALIDARG for a null pointer; E_FAIL, with
  // `*signature` set to null, when the centre is no signature.
  virtual HRESULT GetSignature(VYTIIndexSignature** signature) = 0;
  // As SetSignature, for an identifier.
  virtual HRESULT SetID(VYTIIndexID* id) = 0;
  // As GetSignature, for an identifier: the caller owns the reference.
  virtual HRESULT GetID(VYTIIndexID** id) = 0;
  // As SetSignature, for any other component.
  virtual HRESULT SetReference(VYTBaseUnknown* reference) = 0;
  // As GetSignature, for a centre set with SetReference: the caller owns the
  // reference.
  virtual HRESULT GetReference(VYTBaseUnknown** reference) = 0;
  // Sets the query type; always S_OK.
  virtual HRESULT SetType(VYTISimilarQueryType type) = 0;
  // Writes the query type (SimilarShape until set); always S_OK.
  virtual HRESULT GetType(VYTISimilarQueryType& type) = 0;
  // Keeps a copy of the parameter text; always S_OK.
  virtual HRESULT SetParam(VYTUnicodeString& param) = 0;
  // Copies the parameter text (empty until set) into `param`; always S_OK.
  virtual HRESULT GetParam(VYTUnicodeString& param) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
