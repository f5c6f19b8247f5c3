#ifndef VYTXML_XmlNames_H
#define VYTXML_XmlNames_H

#include <string>
#include <string_view>

namespace vytxml {

// True when `name` is an XML 1.0 Name: a NameStartChar then NameChars, in
// valid UTF-8. Colons are allowed anywhere, as namespaces are not processed.
bool IsXmlName(std::string_view name);

// True when `text` is valid UTF-8 holding only characters XML 1.0 allows
// (tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD,
// U+10000-U+10FFFF). Otherwise `problem` says what is wrong and where, as a
// phrase that follows "the text".
bool IsXmlText(std::string_view text, std::string& problem);

}  // namespace vytxml

#endif
