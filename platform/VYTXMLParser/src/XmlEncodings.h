#ifndef VYTXML_XmlEncodings_H
#define VYTXML_XmlEncodings_H
// Encodings the service reads besides those libxml2 knows by itself.

namespace vytxml {

// Registers, once libxml2 is initialised, the decoders that libxml2 lacks
// when it was built without a converter library (iconv or ICU), as it is
// for Windows: windows-1252 (also "cp1252"), the code page most Windows
// text is in, and the short names of Latin-1 ("latin1", "l1", ...). With a
// converter library this does nothing, since that library knows them.
void RegisterFallbackEncodings();

}  // namespace vytxml

#endif
