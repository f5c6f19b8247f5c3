// Class identifiers, and what each public interface defines out of line:
// its destructor and metaclass (which also anchor its type information in
// this library, so casts across libraries agree on it).

#include "VYTIDOMAttr.h"
#include "VYTIDOMComment.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMDocumentType.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMImplementation.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNode.h"
#include "VYTIDOMNodeList.h"
#include "VYTIDOMText.h"
#include "VYTISAXEntityResolver.h"
#include "VYTISAXErrorHandler.h"
#include "VYTISAXInputSource.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTMetaClass.h"
#include "VYTXMLParserClassIds.h"

// The two identifiers differ only in their last byte, 0x01 for DOM and 0x02 for SAX, so a copied
// line needs that byte changed.
const GUID CLSID_XML4C_DOM = {0x5b1d7c42, 0x2e0f, 0x4a8b, {0x9c, 0x31, 0x6e, 0x0a, 0x47, 0xd2, 0x18, 0x01}};
const GUID CLSID_XML4C_SAX = {0x5b1d7c42, 0x2e0f, 0x4a8b, {0x9c, 0x31, 0x6e, 0x0a, 0x47, 0xd2, 0x18, 0x02}};

// The metaclass is a function-local static: the first call registers it, later calls return the
// same pointer, and C++ makes concurrent first calls wait for that one. Base::MetaObject() is an
// argument of the registration, so base metaclasses come first: asking for VYTIDOMElement's
// obtains VYTIDOMNode's, which in turn obtains VYTBaseUnknown's. #Class passes the class name as
// text, so renaming a class changes the name it is registered under.
#define VYTXML_DEFINE_INTERFACE(Class, Base)                                                               \
  Class::~Class() = default;                                                                               \
  VYTMetaClass* Class::MetaObject() {                                                                      \
    static VYTMetaClass* const meta = fct_RetrieveMetaObject(#Class, TypeOfClass_Interface, Base::MetaObject(), \
                                                             "VYTNull", "VYTXMLParser", sizeof(Class));    \
    return meta;                                                                                           \
  }                                                                                                        \
  VYTMetaClass* Class::GetMetaObject() const { return MetaObject(); }

// The second argument names the class whose metaclass becomes the parent: VYTIDOMNode for the
// specific node kinds, VYTBaseUnknown for the rest. The order of these lines is free, as parents
// are fetched on call.
VYTXML_DEFINE_INTERFACE(VYTIDOMNode, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTIDOMDocument, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMElement, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMText, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMComment, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMAttr, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMDocumentType, VYTIDOMNode)
VYTXML_DEFINE_INTERFACE(VYTIDOMNodeList, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTIDOMNamedNodeMap, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTIDOMImplementation, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTISAXInputSource, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTISAXEntityResolver, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTISAXErrorHandler, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTIXMLSAX2Factory, VYTBaseUnknown)
VYTXML_DEFINE_INTERFACE(VYTIXMLDOMDocumentBuilder, VYTBaseUnknown)
