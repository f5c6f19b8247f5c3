#ifndef VYTXML_XmlEntityText_H
#define VYTXML_XmlEntityText_H
// Mends to the replacement text of internal entities, made before libxml2
// reads it.

#include <libxml/entities.h>

namespace vytxml {

// A carriage return in an internal entity's replacement text can only come
// from a character reference (&#13;, &#xD;): the document's own line ends
// were normalised before the declaration was read. libxml2 2.9 reads that
// text again as markup and normalises it a second time, so the character
// would reach the tree as a line feed. Writing it back as "&#13;" makes the
// second reading give the carriage return, in content; in an attribute
// value it is a space either way, as XML 1.0 3.3.3 wants. Does nothing to
// other entities or to a text without a carriage return; false when the
// new text cannot be allocated (the entity is then left as it was).
bool KeepCarriageReturns(xmlEntityPtr entity);

}  // namespace vytxml

#endif
