#ifndef VYTISimilarSpecifications_H
#define VYTISimilarSpecifications_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTUnicodeString;
class VYTRawCollint;

// Named text settings of a similarity configuration, with the description of
// the configuration document they were read from.
class PLM3DIndexItf_API VYTISimilarSpecifications : public VYTBaseUnknown {
public:
  VYTISimilarSpecifications();
  ~VYTISimilarSpecifications() override;

  virtual HRESULT SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) = 0;
  virtual HRESULT GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) = 0;
  // index is 1-based.
  virtual HRESULT GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) = 0;
  virtual HRESULT FromXMLFile(const VYTUnicodeString& path) = 0;
  virtual HRESULT ToXMLFile(const VYTUnicodeString& path) = 0;
  virtual HRESULT FromXMLString(const VYTUnicodeString& text) = 0;
  virtual HRESULT ToXMLString(VYTUnicodeString& text) = 0;
  virtual HRESULT getNbSigs(int* count) = 0;
  virtual HRESULT getNbSpecs(VYTRawCollint* counts) = 0;
  virtual HRESULT getNbSteps(int* count) = 0;
  virtual HRESULT getVersion(int* version) = 0;
  virtual HRESULT setVersion(int version) = 0;
  // True when a configuration file of that name is in the single form.
  virtual bool isBefore2016configFile(const VYTUnicodeString& path) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
