#ifndef VYTXML_XmlNodes_H
#define VYTXML_XmlNodes_H
// The node components: thin handles on nodes of a shared DocumentState.

#include "VYTIDOMDocument.h"
#include "VYTIDOMNode.h"
#include "XmlDocumentState.h"

#include <memory>

namespace vytxml {

// What every tree node component holds: the node and the storage of its
// document. Attribute components hold none: they cannot be placed anywhere.
class NodeRef {
public:
  NodeRef(std::shared_ptr<DocumentState> state, pugi::xml_node node) : _State(std::move(state)), _Node(node) {}
  NodeRef(const NodeRef&) = delete;
  NodeRef& operator=(const NodeRef&) = delete;

  const std::shared_ptr<DocumentState>& State() const { return _State; }
  pugi::xml_node Node() const { return _Node; }
  // Another node of the same document, for a component handed out again.
  void Rebind(pugi::xml_node node) { _Node = node; }

private:
  std::shared_ptr<DocumentState> _State;
  pugi::xml_node _Node;
};

// The tree node behind a node component of this service, for a node handed
// back to it (AppendChild, WriteToString); null for an attribute, a null
// pointer or a node made elsewhere.
const NodeRef* NodeRefOf(const VYTIDOMNode* node);

// The component for `node`, of the kind its type calls for.
VYTIDOMNode_var WrapNode(const std::shared_ptr<DocumentState>& state, pugi::xml_node node);

// The document component of `state`.
VYTIDOMDocument_var WrapDocument(const std::shared_ptr<DocumentState>& state);

}  // namespace vytxml

#endif
