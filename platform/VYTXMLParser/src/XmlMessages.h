#ifndef VYTXML_XmlMessages_H
#define VYTXML_XmlMessages_H
// The service's own wording of what the parser refused.
//
// libxml2 tells a failure by an error code, with the names and numbers that
// go with it (str1, str2, int1), and a text of its own that often begins
// with the name of the function that met it. Users see only the wording
// here: it is chosen by the code, made more precise where libxml2 uses one
// code for several things (told apart by a phrase of its text), and filled
// with the names and numbers the error carries. libxml2's own text is never
// passed on.

#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

namespace vytxml {

// What `error` means, in the service's words (no place: the caller adds
// where).
std::string PlainMessage(const xmlError& error);

// Whether `text` names a function of the parser ("xmlParseCharRef: ...",
// "SAX.xmlSAX2NotationDecl(...)"), which no message of the service may.
bool NamesParserFunction(std::string_view text);

}  // namespace vytxml

#endif
