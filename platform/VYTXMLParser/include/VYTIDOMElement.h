#ifndef VYTIDOMElement_H
#define VYTIDOMElement_H

#include "VYTIDOMNode.h"

// An element node.
class VYTXMLParser_API VYTIDOMElement : public VYTIDOMNode {
public:
  // The value of attribute `name`: S_OK when the element has it. When it
  // does not, S_FALSE (a success code, as in the DOM) and an empty `value`,
  // so callers that need the attribute can tell the two apart.
  virtual HRESULT GetAttribute(const VYTUnicodeString& name, VYTUnicodeString& value) = 0;

  // Sets attribute `name`, replacing its value when it exists, else adding it
  // after the others. A name that is not an XML name is refused with E_FAIL;
  // a value that is not valid UTF-8 or holds a character XML 1.0 does not
  // allow (as for VYTIDOMDocument::CreateTextNode) with E_INVALIDARG.
  virtual HRESULT SetAttribute(const VYTUnicodeString& name, const VYTUnicodeString& value) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMElement() = default;
  ~VYTIDOMElement() override;
};

typedef VYTComponent_var<VYTIDOMElement> VYTIDOMElement_var;

#endif
