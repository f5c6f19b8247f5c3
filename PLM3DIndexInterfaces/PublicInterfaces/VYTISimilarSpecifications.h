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
  // Replaces the settings by those of the file, in the form the path
  // selects (isBefore2016configFile). The numbers of specs follow: a
  // successful single-form read leaves exactly its one entry, a
  // multiple-form read starts them afresh with the number of signatures,
  // and a single-form or parse failure leaves them as they were. In the
  // multiple form, a pair of attributes whose first attribute cannot be
  // read gives no setting and the next pair is still read.
  virtual HRESULT FromXMLFile(const VYTUnicodeString& path) = 0;
  virtual HRESULT ToXMLFile(const VYTUnicodeString& path) = 0;
  // Appends the settings of the text (single form) after those held, and
  // appends one entry to the numbers of specs.
  //
  // Both readers: a read that meets an allocation failure (std::bad_alloc,
  // let through, or E_OUTOFMEMORY from the document service, returned)
  // leaves the set exactly as it was before the call; a setting is added
  // with its name and value or not at all.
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
