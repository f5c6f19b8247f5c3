#ifndef VYTXML_XmlNames_H
#define VYTXML_XmlNames_H

#include <string_view>

namespace vytxml {

// True when `name` is an XML 1.0 Name: a NameStartChar then NameChars, in
// valid UTF-8. Colons are allowed anywhere, as namespaces are not processed.
bool IsXmlName(std::string_view name);

}  // namespace vytxml

#endif
