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

  // Sets the value of the first setting of that name, or appends a new
  // setting; always S_OK.
  virtual HRESULT SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) = 0;
  // Copies the value of the first setting of that name into `value`. E_FAIL
  // when there is none; `value` is emptied then.
  virtual HRESULT GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) = 0;
  // Copies the name and value of setting `index` (1-based, in order of
  // addition). E_FAIL, writing neither, for a null pointer or an index
  // outside 1..number of settings.
  virtual HRESULT GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) = 0;
  // Replaces the settings by those of the file, in the form the path
  // selects (isBefore2016configFile). The numbers of specs follow: a
  // successful single-form read leaves exactly its one entry, a
  // multiple-form read starts them afresh with the number of signatures,
  // and a single-form or parse failure leaves them as they were. In the
  // multiple form, a pair of attributes whose first attribute cannot be
  // read gives no setting and the next pair is still read.
  // E_FAIL for a file that cannot be parsed or has the wrong root.
  virtual HRESULT FromXMLFile(const VYTUnicodeString& path) = 0;
  // Writes the settings as a single-form document (root `simspecs`, one
  // `spec` element per setting) into the file at `path`, replacing it whole.
  // E_FAIL when the document cannot be built or written; an existing file
  // is then left as it was.
  virtual HRESULT ToXMLFile(const VYTUnicodeString& path) = 0;
  // Appends the settings of the text (single form) after those held, and
  // appends one entry to the numbers of specs.
  //
  // Both readers: a read that meets an allocation failure (std::bad_alloc,
  // let through, or E_OUTOFMEMORY from the document service, returned)
  // leaves the set exactly as it was before the call; a setting is added
  // with its name and value or not at all.
  // E_FAIL, the set unchanged, for a text that cannot be parsed or has the
  // wrong root.
  virtual HRESULT FromXMLString(const VYTUnicodeString& text) = 0;
  // As ToXMLFile, the document text going into `text`.
  virtual HRESULT ToXMLString(VYTUnicodeString& text) = 0;
  // The number of signatures: 0 for a new set, 1 after a single-form read,
  // the number of `signature` elements after a multiple-form file read.
  // S_OK; E_FAIL for a null pointer.
  virtual HRESULT getNbSigs(int* count) = 0;
  // Copies the numbers of specs per signature. S_OK; E_FAIL for a null
  // pointer.
  virtual HRESULT getNbSpecs(VYTRawCollint* counts) = 0;
  // The number of steps (1 for a new set and after every file read). S_OK;
  // E_FAIL for a null pointer.
  virtual HRESULT getNbSteps(int* count) = 0;
  // The version: 418 for a new set, 417 or 418 after a file read (single or
  // multiple form), or what setVersion stored. S_OK; E_FAIL for a null
  // pointer.
  virtual HRESULT getVersion(int* version) = 0;
  // Sets the version; always S_OK.
  virtual HRESULT setVersion(int version) = 0;
  // True when a configuration file of that path is in the single form: the
  // path is "specs.xml" or holds none of "Multi", "SVLF", "CNN", "SDD"
  // (anywhere, directories included).
  virtual bool isBefore2016configFile(const VYTUnicodeString& path) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
