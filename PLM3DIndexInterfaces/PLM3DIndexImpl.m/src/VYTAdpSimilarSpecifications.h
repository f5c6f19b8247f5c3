#ifndef VYTAdpSimilarSpecifications_H
#define VYTAdpSimilarSpecifications_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTBaseUnknown_var.h"
#include "VYTISimilarSpecifications.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <string>
#include <unordered_map>

// A node of the XML document service; the service's headers are needed only
// where the documents are read and written.
class VYTIDOMNode;
typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

// The similarity specifications: named text settings of a similarity
// configuration, with a description of the configuration document they were
// read from (number of signatures, settings per signature, number of steps,
// layout version). Read from and written to the "simspecs" document.
class PLM3DIndexImpl_API VYTAdpSimilarSpecifications : public VYTISimilarSpecifications {
  VYT_DECLARE_COMPONENT

public:
  VYTAdpSimilarSpecifications();
  ~VYTAdpSimilarSpecifications() override;

  HRESULT SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) override;
  HRESULT GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) override;
  HRESULT GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) override;
  HRESULT FromXMLFile(const VYTUnicodeString& path) override;
  HRESULT ToXMLFile(const VYTUnicodeString& path) override;
  HRESULT FromXMLString(const VYTUnicodeString& text) override;
  HRESULT ToXMLString(VYTUnicodeString& text) override;
  HRESULT getNbSigs(int* count) override;
  HRESULT getNbSpecs(VYTRawCollint* counts) override;
  HRESULT getNbSteps(int* count) override;
  HRESULT getVersion(int* version) override;
  HRESULT setVersion(int version) override;
  bool isBefore2016configFile(const VYTUnicodeString& path) override;

private:
  // Reading the root element of either form into the set, and building the
  // document of the set (always the single form).
  HRESULT FromXMLNode(const VYTIDOMNode_var& root);
  HRESULT FromXMLMultiNode(const VYTIDOMNode_var& root);
  HRESULT ToXMLNode(VYTIDOMNode_var& document);

  // Appends one setting to both lists.
  void AppendSetting(VYTUnicodeString&& name, VYTUnicodeString&& value);
  // Empties both lists (and the name lookup built over them).
  void RemoveAllSettings();
  // Position (1-based) of the first entry with that name, 0 when none.
  int LocateName(const VYTUnicodeString& name);

  VYTListValVYTUnicodeString _Names;
  VYTListValVYTUnicodeString _Values;
  int _NbSigs;
  VYTRawCollint _NbSpecs;
  int _NbSteps;
  int _Version;

  // Lookup by name, built lazily over the names list: maps a name to the
  // position of its first entry. Covers positions 1.._IndexedCount; entries
  // appended later are added on the next lookup. Only ever extended or
  // cleared with the lists, so it cannot disagree with them.
  std::unordered_map<std::string, int> _FirstPosition;
  int _IndexedCount;
};

#endif
