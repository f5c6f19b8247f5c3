#ifndef VYTIDOMText_H
#define VYTIDOMText_H

#include "VYTIDOMNode.h"

#include <string_view>

// A text node; CDATA sections are text nodes too (their node type and name
// tell them apart).
class VYTXMLParser_API VYTIDOMText : public VYTIDOMNode {
public:
  // The text, with references already replaced by the characters they stand
  // for.
  virtual HRESULT GetData(VYTUnicodeString& data) = 0;
  // The same text where it lies in the document, without a copy. It stays
  // valid as long as the document lives and the node is not changed.
  virtual HRESULT GetDataView(std::string_view& data) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMText() = default;
  ~VYTIDOMText() override;
};

typedef VYTComponent_var<VYTIDOMText> VYTIDOMText_var;

#endif
