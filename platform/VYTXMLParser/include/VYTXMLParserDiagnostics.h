#ifndef VYTXMLParserDiagnostics_H
#define VYTXMLParserDiagnostics_H
// A hook of the XML document service that tests use to see how the service
// and its callers bear an exhausted heap. Not part of the platform: the
// index libraries never include this header.

#include "VYTXMLParserExport.h"

#include <cstddef>

// Makes allocations inside the service fail as an exhausted heap would:
// those of the parser library it reads documents with, and those of its own
// trees' memory blocks (its C++ objects go through operator new, which a
// test replaces itself). While `refuse` is set, it is asked before each such
// allocation, with its size, from whichever thread makes it; true makes that
// allocation fail. It must be thread-safe and must not call the service.
// Null fails nothing. Sets the service up first if it was not (the hooks go
// in then); false when the hooks could not be put in place.
VYTXMLParser_API bool VYTXMLFailAllocations(bool (*refuse)(std::size_t size));

#endif
