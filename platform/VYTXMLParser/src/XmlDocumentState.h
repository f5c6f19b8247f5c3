#ifndef VYTXML_XmlDocumentState_H
#define VYTXML_XmlDocumentState_H
// Storage of one document, shared by every handle on it or on its nodes.

#include <pugixml.hpp>

namespace vytxml {

struct DocumentState {
  pugi::xml_document doc;

  // Nodes made by CreateElement / CreateTextNode live here until they are
  // appended somewhere: the tree library only makes nodes inside a parent.
  // It is an unnamed element under the document node, skipped by every view
  // of the document's children and by the writer.
  pugi::xml_node parking;

  pugi::xml_node Parking() {
    if (!parking) parking = doc.append_child(pugi::node_element);
    return parking;
  }
};

}  // namespace vytxml

#endif
