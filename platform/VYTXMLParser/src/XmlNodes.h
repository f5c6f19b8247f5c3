#ifndef VYTXML_XmlNodes_H
#define VYTXML_XmlNodes_H
// The node components: thin handles on nodes of a shared DocumentState.

#include "VYTIDOMDocument.h"
#include "VYTIDOMNode.h"
#include "XmlDocumentState.h"

#include <memory>

namespace vytxml {

// What every tree node component holds; reached from a VYTIDOMNode by
// dynamic_cast when a node is handed back to the service (AppendChild,
// WriteToString). Attribute components are not NodeRefs: they cannot be
// placed anywhere.
class NodeRef {
public:
  NodeRef(std::shared_ptr<DocumentState> state, pugi::xml_node node) : _State(std::move(state)), _Node(node) {}
  virtual ~NodeRef() = default;
  NodeRef(const NodeRef&) = delete;
  NodeRef& operator=(const NodeRef&) = delete;

  const std::shared_ptr<DocumentState>& State() const { return _State; }
  pugi::xml_node Node() const { return _Node; }

protected:
  std::shared_ptr<DocumentState> _State;
  pugi::xml_node _Node;
};

// The component for `node`, of the kind its type calls for.
VYTIDOMNode_var WrapNode(const std::shared_ptr<DocumentState>& state, pugi::xml_node node);

// The document component of `state`.
VYTIDOMDocument_var WrapDocument(const std::shared_ptr<DocumentState>& state);

}  // namespace vytxml

#endif
