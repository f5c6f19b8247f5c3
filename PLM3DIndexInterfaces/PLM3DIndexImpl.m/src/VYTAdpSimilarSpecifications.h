#ifndef VYTAdpSimilarSpecifications_H
#define VYTAdpSimilarSpecifications_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTBaseUnknown_var.h"
#include "VYTISimilarSpecifications.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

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
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTISimilarSpecifications.h.
  VYTAdpSimilarSpecifications();
  ~VYTAdpSimilarSpecifications() override;

  HRESULT SetValue(const VYTUnicodeString& name, const VYTUnicodeString& value) override;
  HRESULT GetValue(const VYTUnicodeString& name, VYTUnicodeString& value) override;
  HRESULT GetNameAndValue(int index, VYTUnicodeString* name, VYTUnicodeString* value) override;
  // The readers: what they change, and what an allocation failure leaves,
  // is told in VYTISimilarSpecifications.h.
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
  // document of the set (always the single form). `replaceCounts` (a file
  // read) makes the count of a single-form read the only entry of the
  // numbers of specs; a text read appends it. The multiple-form reader is
  // handed numbers of specs already emptied.
  HRESULT FromXMLNode(const VYTIDOMNode_var& root, bool replaceCounts);
  HRESULT FromXMLMultiNode(const VYTIDOMNode_var& root);
  HRESULT ToXMLNode(VYTIDOMNode_var& document);

  // One setting: a name and its value, always added and removed together.
  struct Setting {
    // Made in its place in the list from the strings given, which it takes,
    // or empty, to be filled there.
    Setting(VYTUnicodeString&& n, VYTUnicodeString&& v) noexcept : name(std::move(n)), value(std::move(v)) {}
    Setting() noexcept = default;
    VYTUnicodeString name;
    VYTUnicodeString value;
  };
  // A deque, so that a setting never moves once added: the name lookup
  // keeps views of the names where they lie.
  typedef std::deque<Setting> SettingList;

  // The parse and the form of FromXMLFile, and the parse of FromXMLString;
  // their callers put the set back after an allocation failure. A
  // multiple-form read swaps the numbers of specs with the empty
  // `countsBefore` and sets `countsTaken`.
  HRESULT ReadFile(const VYTUnicodeString& path, VYTRawCollint& countsBefore, bool& countsTaken);
  HRESULT ReadText(const VYTUnicodeString& text);

  // Appends one setting, whole or not at all.
  void AppendSetting(VYTUnicodeString&& name, VYTUnicodeString&& value);
  // Keeps the first `count` settings.
  void TruncateSettings(size_t count) noexcept;
  // Exchanges the settings (and the name lookup built over them) with
  // `other`, `otherIndexed` being the other side's indexed count.
  void SwapSettings(SettingList& other, std::unordered_map<std::string_view, int>& otherLookup,
                    int& otherIndexed) noexcept;
  // Position (1-based) of the first setting with that name, 0 when none.
  int LocateName(const VYTUnicodeString& name);

  SettingList _Settings;
  int _NbSigs;
  VYTRawCollint _NbSpecs;
  int _NbSteps;
  int _Version;

  // Lookup by name, built lazily over the settings: maps a name (a view of
  // the setting's own name) to the position of its first setting. Covers
  // positions 1.._IndexedCount; settings appended later are added on the
  // next lookup. Cleared whenever settings are taken away, so it cannot
  // disagree with them.
  std::unordered_map<std::string_view, int> _FirstPosition;
  int _IndexedCount;
};

#endif
