#ifndef VYTXMLParserClassIds_H
#define VYTXMLParserClassIds_H
// Class identifiers of the XML document service, passed to
// CreateVYTIXMLDOMDocumentBuilder and CreateVYTIXMLSAX2Factory.

#include "VYTDataTypes.h"
#include "VYTXMLParserExport.h"

// The tree (DOM) implementation.
extern VYTXMLParser_API const GUID CLSID_XML4C_DOM;
// The event (SAX) implementation; here it only makes input sources, which the
// tree builder reads.
extern VYTXMLParser_API const GUID CLSID_XML4C_SAX;

#endif
