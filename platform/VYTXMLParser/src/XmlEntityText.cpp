/*
 * Swaps an internal general entity's stored text for a copy with its carriage returns escaped,
 * built in full before the old text is freed.
 */
#include "XmlEntityText.h"

#include <libxml/xmlmemory.h>
#include <libxml/xmlstring.h>

#include <cstring>
#include <string>

namespace vytxml {

bool KeepCarriageReturns(xmlEntityPtr entity) {
  if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->content) return true;
  const char* text = reinterpret_cast<const char*>(entity->content);
  if (!std::strchr(text, '\r')) return true;
  std::string mended;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      mended += "&#13;";
    } else {
      mended += *p;
    }
  }
  // Allocated by libxml2, as the entity's content is released with xmlFree.
  xmlChar* copy = xmlStrndup(reinterpret_cast<const xmlChar*>(mended.data()), static_cast<int>(mended.size()));
  if (!copy) return false;
  xmlFree(entity->content);
  entity->content = copy;
  // Kept in step with the content: "a\rb" grows from 3 bytes to 7.
  entity->length = static_cast<int>(mended.size());
  return true;
}

}  // namespace vytxml
