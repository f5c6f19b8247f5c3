#include "XmlParse.h"

#include "XmlEncodings.h"
#include "XmlEntityText.h"
#include "XmlFailure.h"
#include "XmlFiles.h"
#include "XmlLimits.h"
#include "XmlLineEnds.h"
#include "XmlMemory.h"
#include "XmlMessages.h"
#include "XmlScreen.h"
#include "XmlSetup.h"
#include "XmlTree.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>


namespace vytxml {
namespace {

// A text node longer than this is held as a LongText (see XmlTree.h): in
// a block of its own, grown once, whose strings share it.
constexpr size_t kLongText = 4 * 1024;

std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The tree under construction and the first failure met, shared by the
// document's parser and those libxml2 makes for entity contents (all of
// them carry it in _private).
struct Builder {
  StoreHandle store;
  NodeCore* current = nullptr;  // the open element, or the document
  size_t depth = 0;             // of `current`, counting the root as 1
  xmlParserCtxtPtr main = nullptr;
  // Attribute declarations of the internal subset by element name, in
  // declaration order; filled on first use.
  std::unordered_map<std::string, std::vector<const xmlAttribute*>> declared;
  bool declaredFilled = false;
  uint64_t produced = 0;
  uint64_t budget = 0;
  uint64_t looked = 0;     // replacement text of the entities expanded, against `budget` too
  uint64_t defaulted = 0;  // declared defaults added, as they would be written
  uint64_t defaultsBudget = 0;
  // Entities whose replacement text holds a start tag with more than
  // kMaxAttributes attributes: refused when referred to.
  std::unordered_set<const xmlEntity*> crowded;
  const xmlEntity* justDeclared = nullptr;  // the entity declared last, until the parser has looked it up
  const size_t* remaining = nullptr;  // bytes of the text not yet given to the parser
  // The text node that characters go to, and its characters while it is
  // short: they are collected here, in room reserved once for the parse,
  // and the node takes them whole when the text ends.
  NodeCore* openText = nullptr;
  std::string pending;
  // The open text came in one piece so far, which the node holds already
  // (most texts, blanks between elements above all, are one piece).
  bool direct = false;
  // The name of the last element made, when the parser's dictionary holds
  // it: the next element of that name is named without a look-up (or a
  // count of its length).
  const xmlChar* lastTag = nullptr;
  std::string_view lastKept;

  // Bytes the input can still bring from the piece of `add` bytes at
  // `piece` on, that piece included. The piece may lie in the parser's
  // buffer, which is read on from its end, or in a copy of its own.
  size_t Rest(xmlParserCtxtPtr ctxt, const char* piece, size_t add) const {
    size_t buffered = 0;
    if (const xmlParserInputPtr in = ctxt->input) {
      const char* base = reinterpret_cast<const char*>(in->base);
      const char* end = reinterpret_cast<const char*>(in->end);
      const char* from = piece >= base && piece < end ? piece + add : reinterpret_cast<const char*>(in->cur);
      buffered = from < end ? static_cast<size_t>(end - from) : 0;
    }
    return add + buffered + (remaining ? *remaining : 0);
  }

  // The room a long text of `now` bytes takes when it grows, given `rest`
  // bytes still to come. An entity's expansion may bring more than the
  // input holds, up to what the budget has left; its text grows by doubling.
  size_t Room(xmlParserCtxtPtr ctxt, size_t rest, size_t now) const {
    if (ctxt != main) {
      rest = std::max(rest, static_cast<size_t>(std::min<uint64_t>(budget - produced, SIZE_MAX)));
      return std::min(rest, now);
    }
    return rest;
  }

  // Starts collecting the characters of `text` (not long) in `pending`,
  // from what it holds already, before a piece of `add` bytes at `piece`.
  void Collect(xmlParserCtxtPtr ctxt, NodeCore* text, const char* piece, size_t add) {
    // Room for the text once per parse, no more than the input can still
    // bring: a single text is collected without growing. A text whose first
    // piece makes it long goes to a block of its own at once.
    if (pending.capacity() < kLongText && add <= kLongText)
      pending.reserve(std::min(Rest(ctxt, piece, add), kLongText));
    pending.assign(text->Value());
    text->ClearValue();
  }

  // A text ends with anything but more characters. A short one takes a
  // copy of the characters collected; a long one gives its room back.
  void EndText(xmlParserCtxtPtr ctxt) noexcept {
    NodeCore* text = openText;
    if (!text) return;
    openText = nullptr;
    if (direct) {
      direct = false;
      return;
    }
    if (LongText* grown = text->Long()) {
      grown->Freeze();
      return;
    }
    Step(ctxt, [&] {
      text->SetValue(pending);
      pending.clear();
    });
  }

  // What libxml2 said through its generic channel (encoding trouble is
  // told there), which explains the fatal error that follows it.
  std::string generic;

  bool failed = false;
  HRESULT code = S_OK;
  std::string what;
  int line = 0;
  int column = 0;

  // Where the document's own parser is: for a failure met in an entity's
  // text, the place of the reference to it.
  void Place(xmlParserCtxtPtr ctxt, int& l, int& c) const {
    const xmlParserCtxtPtr at = main ? main : ctxt;
    if (!at || !at->input) return;
    l = at->input->line;
    c = at->input->col;
  }

  // Records the first failure and stops every parser at work on the text.
  void Refuse(xmlParserCtxtPtr ctxt, HRESULT failure, std::string message) {
    if (!failed) {
      failed = true;
      code = failure;
      what = std::move(message);
      Place(ctxt, line, column);
    }
    if (ctxt) {
      ctxt->wellFormed = 0;
      xmlStopParser(ctxt);
    }
    if (main && main != ctxt) {
      main->wellFormed = 0;
      xmlStopParser(main);
    }
  }

  // Counts `size` more bytes of content against the expansion budget.
  bool Produce(xmlParserCtxtPtr ctxt, size_t size) {
    produced += size;
    if (produced <= budget) return true;
    RefuseBomb(ctxt);
    return false;
  }

  // Counts the replacement text of an entity about to be expanded. Expansion
  // into an attribute value, or into the DTD, raises no event on the way, so
  // this bounds what it builds (and the work of expanding entities that
  // expand to nothing) before it is built.
  bool Expand(xmlParserCtxtPtr ctxt, size_t size) {
    looked += size;
    if (looked <= budget) return true;
    RefuseBomb(ctxt);
    return false;
  }

  void RefuseBomb(xmlParserCtxtPtr ctxt) {
    Refuse(ctxt, E_FAIL,
           "entity expansion makes the document more than " + std::to_string(kExpansionRatio) +
               " times larger than its text; refused as an entity bomb");
  }

  // Counts a declared default added to an element, `size` bytes as written.
  bool Default(xmlParserCtxtPtr ctxt, size_t size) {
    defaulted += size;
    if (defaulted <= defaultsBudget) return true;
    Refuse(ctxt, E_FAIL,
           "declared attribute defaults make the document more than " + std::to_string(kDefaultsRatio) +
               " times larger than its text");
    return false;
  }

  // Runs a step of tree building, turning an exception into a refusal.
  template <class F>
  void Step(xmlParserCtxtPtr ctxt, F&& body) noexcept {
    if (failed) return;
    try {
      body();
    } catch (const std::bad_alloc&) {
      Refuse(ctxt, E_OUTOFMEMORY, "out of memory");
    } catch (const std::exception& e) {
      Refuse(ctxt, E_FAIL, e.what());
    }
  }
};

// Whether `text` holds a start tag with more than kMaxAttributes attributes.
bool HoldsCrowdedTag(std::string_view text);

xmlParserCtxtPtr Ctxt(void* ctx) { return static_cast<xmlParserCtxtPtr>(ctx); }
Builder& Of(void* ctx) { return *static_cast<Builder*>(Ctxt(ctx)->_private); }

// ----- what the internal subset declares -----

xmlDtdPtr SubsetOf(xmlParserCtxtPtr ctxt) { return ctxt->myDoc ? ctxt->myDoc->intSubset : nullptr; }

// Collapses runs of spaces into one and drops leading and trailing ones, as
// values of attributes declared with a type other than CDATA are read.
void CollapseSpaces(std::string& value) {
  size_t out = 0;
  bool pendingSpace = false;
  for (const char c : value) {
    if (c == ' ') {
      pendingSpace = out > 0;
      continue;
    }
    if (pendingSpace) value[out++] = ' ';
    pendingSpace = false;
    value[out++] = c;
  }
  value.resize(out);
}

std::string QualifiedName(const xmlAttribute* decl) {
  std::string name;
  if (decl->prefix) name.append(View(decl->prefix)).push_back(':');
  name.append(View(decl->name));
  return name;
}

// The internal subset's attribute declarations of element `name`, in the
// order they were declared.
const std::vector<const xmlAttribute*>* DeclaredFor(Builder& b, xmlParserCtxtPtr ctxt, std::string_view name) {
  if (!b.declaredFilled) {
    b.declaredFilled = true;
    if (const xmlDtdPtr dtd = SubsetOf(ctxt)) {
      for (xmlNodePtr n = dtd->children; n; n = n->next) {
        if (n->type != XML_ATTRIBUTE_DECL) continue;
        const auto* a = reinterpret_cast<const xmlAttribute*>(n);
        b.declared[std::string(View(a->elem))].push_back(a);
      }
    }
  }
  const auto it = b.declared.find(std::string(name));
  return it == b.declared.end() ? nullptr : &it->second;
}

// Applies what the internal subset declares for `element`'s attributes:
// typed values are normalised, and declared defaults missing from the tag
// are added after the attributes it gives, in declaration order.
void ApplyDeclarations(xmlParserCtxtPtr ctxt, NodeCore* element) {
  if (!SubsetOf(ctxt)) return;
  Builder& b = *static_cast<Builder*>(ctxt->_private);
  const std::vector<const xmlAttribute*>* declared = DeclaredFor(b, ctxt, element->Name());
  if (!declared) return;
  if (declared->size() > kMaxAttributes) {
    b.Refuse(ctxt, E_FAIL, "more than " + std::to_string(kMaxAttributes) + " attributes are declared for element \"" +
                               std::string(element->Name()) + "\"");
    return;
  }
  // The attributes the tag gives, by name (at most kMaxAttributes of them).
  std::unordered_map<std::string_view, NodeCore*> given;
  for (NodeCore* attr : element->Attributes()) given.emplace(attr->Name(), attr);
  std::unordered_set<std::string> seen;
  for (const xmlAttribute* a : *declared) {
    std::string name = QualifiedName(a);
    if (!seen.insert(name).second) continue;  // declared again: the first declaration holds
    const auto found = given.find(name);
    NodeCore* target = found == given.end() ? nullptr : found->second;
    if (!target) {
      if (!a->defaultValue || a->def == XML_ATTRIBUTE_REQUIRED || a->def == XML_ATTRIBUTE_IMPLIED) continue;
      const std::string_view value = View(a->defaultValue);
      if (!b.Default(ctxt, value.size() + name.size() + 4)) return;
      target = element->Doc()->MakeAttr(element->Doc()->Intern(name));
      target->SetValue(value);
      target->_Parent = element;
      element->Attributes().Push(element->Doc()->GetArena(), target);
    }
    if (a->atype != XML_ATTRIBUTE_CDATA) {
      std::string collapsed(target->Value());
      CollapseSpaces(collapsed);
      target->SetValue(collapsed);
    }
  }
}

// ----- events -----

// libxml2's own document, which holds the DTD's declarations and entities
// and nothing else (the tree is the service's), is made where the document
// type declaration is met, not at the start of the document: a document
// without one has no use for it. What it is made from (the XML
// declaration's version, encoding and standalone, the options, the
// dictionary) is all known by then, and nothing before a document type
// declaration needs it (no entity but the predefined ones can be referred
// to there).
//
// The DTD is read under the parser's limits for ordinary texts (a sound
// DTD never meets them): among them, content models nest at most 128 levels
// deep, which the parser reads by recursion. The document's content is read
// under the service's own bounds (see ParseFrom).
void OnInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
  if (!Ctxt(ctx)->myDoc) xmlSAX2StartDocument(ctx);
  Ctxt(ctx)->options &= ~XML_PARSE_HUGE;
  xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

// Told once the DTD has been read: the external subset itself never is.
void OnExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Ctxt(ctx)->options |= XML_PARSE_HUGE;
}

xmlEntityPtr RefuseExternal(xmlParserCtxtPtr ctxt, std::string_view kind, const xmlChar* name) {
  Of(ctxt).Refuse(ctxt, E_FAIL,
                  std::string(kind) + " \"" + std::string(View(name)) +
                      "\" is external; external entities are never loaded");
  return nullptr;
}

// An entity the parser is about to expand (or to look at once, when it is
// declared) is counted against the expansion budget, and refused when it
// nests too deep or holds a start tag with too many attributes.
xmlEntityPtr Expanding(xmlParserCtxtPtr ctxt, xmlEntityPtr entity, const xmlChar* name) {
  Builder& b = Of(ctxt);
  if (b.failed) return nullptr;
  if (entity == b.justDeclared) {
    // The parser looks the entity up once as it declares it: no expansion.
    b.justDeclared = nullptr;
    if (ctxt->inSubset) return entity;
  }
  if (ctxt->depth > static_cast<int>(kMaxEntityDepth) || ctxt->inputNr > static_cast<int>(kMaxEntityDepth)) {
    b.Refuse(ctxt, E_FAIL,
             "entity references nest deeper than " + std::to_string(kMaxEntityDepth) +
                 " levels (an entity loop or bomb)");
    return nullptr;
  }
  if (!b.Expand(ctxt, static_cast<size_t>(std::max(entity->length, 0)) + kExpansionCost)) return nullptr;
  if (b.crowded.count(entity)) {
    b.Refuse(ctxt, E_FAIL,
             "an element in the entity \"" + std::string(View(name)) + "\" has more than " +
                 std::to_string(kMaxAttributes) + " attributes");
    return nullptr;
  }
  return entity;
}

xmlEntityPtr OnGetEntity(void* ctx, const xmlChar* name) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  if (ctxt->inSubset == 0) {
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
  }
  xmlEntityPtr entity = ctxt->myDoc ? xmlGetDocEntity(ctxt->myDoc, name) : nullptr;
  if (entity && entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
    return RefuseExternal(ctxt, "the entity", name);
  }
  if (entity && entity->etype != XML_INTERNAL_PREDEFINED_ENTITY) return Expanding(ctxt, entity, name);
  if (!entity && (ctxt->hasExternalSubset || ctxt->hasPErefs) && ctxt->inSubset == 0) {
    // Not a well-formedness error here, but its text is unknown: expanding
    // it to nothing would lose what the document meant.
    Of(ctxt).Refuse(ctxt, E_FAIL,
                    "the entity \"" + std::string(View(name)) + "\" is not declared" +
                        (ctxt->hasExternalSubset ? " in the internal subset; the external subset is never read"
                                                 : "; its text is unknown"));
    return nullptr;
  }
  return entity;
}

xmlEntityPtr OnGetParameterEntity(void* ctx, const xmlChar* name) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  xmlEntityPtr entity = ctxt->myDoc ? xmlGetParameterEntity(ctxt->myDoc, name) : nullptr;
  if (entity && entity->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
    return RefuseExternal(ctxt, "the parameter entity", name);
  }
  return entity ? Expanding(ctxt, entity, name) : nullptr;
}

// Declares an entity. The replacement text of an internal general entity is
// looked over for a start tag with more than kMaxAttributes attributes: the
// parser's duplicate check would spend the square of their number on every
// expansion, so such an entity is refused where it is referred to.
void OnEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  if (!ctxt->myDoc) return;
  Builder& b = Of(ctx);
  const bool parameter = type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
  const xmlEntityPtr entity = parameter ? xmlGetParameterEntity(ctxt->myDoc, name) : xmlGetDocEntity(ctxt->myDoc, name);
  b.justDeclared = entity;
  if (type != XML_INTERNAL_GENERAL_ENTITY || !content || !entity) return;
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY || !xmlStrEqual(entity->content, content)) return;
  if (HoldsCrowdedTag(View(content))) b.Step(ctxt, [&] { b.crowded.insert(entity); });
  // Once, where the entity is declared, rather than at every reference.
  if (!b.failed && !KeepCarriageReturns(entity)) b.Refuse(ctxt, E_OUTOFMEMORY, "out of memory");
}

// Makes the declaration of element `elem` in the internal subset, undefined
// as yet, unless there is one. libxml2 2.9 makes it itself when an attribute
// list names an element not declared yet, but loses the declaration it made
// when its table cannot take it for want of memory; made here first, with
// every failure seen, libxml2 only finds it. False: out of memory.
bool DeclareElementOfAttributes(xmlParserCtxtPtr ctxt, const xmlChar* elem) {
  const xmlDtdPtr dtd = ctxt->inSubset == 1 ? SubsetOf(ctxt) : nullptr;
  if (!dtd || !elem) return true;
  if (!dtd->elements) {
    dtd->elements = xmlHashCreateDict(0, ctxt->myDoc->dict);
    if (!dtd->elements) return false;
  }
  auto* table = static_cast<xmlHashTablePtr>(dtd->elements);
  xmlChar* prefix = nullptr;
  xmlChar* local = xmlSplitQName2(elem, &prefix);
  const xmlChar* name = local ? local : elem;
  bool made = true;
  if (!xmlHashLookup2(table, name, prefix)) {
    auto* decl = static_cast<xmlElementPtr>(xmlMalloc(sizeof(xmlElement)));
    made = decl != nullptr;
    if (decl) {
      std::memset(decl, 0, sizeof(xmlElement));
      decl->type = XML_ELEMENT_DECL;
      decl->etype = XML_ELEMENT_TYPE_UNDEFINED;
      decl->name = xmlStrdup(name);
      decl->prefix = prefix ? xmlStrdup(prefix) : nullptr;
      made = decl->name && (!prefix || decl->prefix) && xmlHashAddEntry2(table, name, prefix, decl) == 0;
      if (!made) {
        xmlFree(const_cast<xmlChar*>(decl->name));
        xmlFree(const_cast<xmlChar*>(decl->prefix));
        xmlFree(decl);
      }
    }
  }
  xmlFree(local);
  xmlFree(prefix);
  return made;
}

void OnAttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr tree) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  if (!DeclareElementOfAttributes(ctxt, elem)) {
    xmlFreeEnumeration(tree);  // the declaration's to free, as libxml2's handler does on every way out
    Of(ctx).Refuse(ctxt, E_OUTOFMEMORY, "out of memory");
    return;
  }
  xmlSAX2AttributeDecl(ctx, elem, fullname, type, def, defaultValue, tree);
}

xmlParserInputPtr OnResolveEntity(void* ctx, const xmlChar* publicId, const xmlChar* systemId) {
  const xmlChar* id = systemId ? systemId : publicId;
  RefuseExternal(Ctxt(ctx), "the external resource", id ? id : reinterpret_cast<const xmlChar*>(""));
  return nullptr;
}

void OnStartElement(void* ctx, const xmlChar* name, const xmlChar** attributes) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  Builder& b = Of(ctx);
  b.EndText(ctxt);
  b.Step(ctxt, [&] {
    DocStore* store = b.store.get();
    // A name the dictionary holds stays where it is as long as the store
    // holds the dictionary: the same address is the same name.
    const bool again = name == b.lastTag;
    const std::string_view tag = again ? b.lastKept : View(name);
    // An element counts as its tags would: expanding entities that hold
    // only markup is bounded too.
    if (!b.Produce(ctxt, 2 * tag.size() + 5)) return;
    std::string_view kept = tag;
    if (!again) {
      kept = store->Intern(tag);
      b.lastTag = kept.data() == tag.data() ? name : nullptr;
      b.lastKept = kept;
    }
    NodeCore* element = store->MakeElement(kept);
    if (attributes) {
      for (const xmlChar** a = attributes; a[0]; a += 2) {
        const std::string_view value = View(a[1]);
        if (!b.Produce(ctxt, value.size() + 4)) return;
        NodeCore* attr = store->MakeAttr(store->Intern(View(a[0])));
        attr->SetValue(value);
        attr->_Parent = element;
        element->Attributes().Push(store->GetArena(), attr);
      }
    }
    if (element->Attributes().Size() > kMaxAttributes) {
      b.Refuse(ctxt, E_FAIL, "an element has more than " + std::to_string(kMaxAttributes) + " attributes");
      return;
    }
    ApplyDeclarations(ctxt, element);
    if (b.failed) return;
    if (b.depth + 1 > kMaxDepth) {
      b.Refuse(ctxt, E_FAIL, "elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    AppendNew(b.current, element);
    b.current = element;
    ++b.depth;
  });
}

void OnEndElement(void* ctx, const xmlChar*) {
  Builder& b = Of(ctx);
  b.EndText(Ctxt(ctx));
  if (b.failed) return;
  if (b.current->Parent()) {
    b.current = b.current->Parent();
    --b.depth;
  }
}

void OnCharacters(void* ctx, const xmlChar* text, int size) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  Builder& b = Of(ctx);
  b.Step(ctxt, [&] {
    if (size <= 0 || !b.Produce(ctxt, static_cast<size_t>(size))) return;
    NodeCore* parent = b.current;
    if (parent->GetKind() != Kind::Element) return;  // blanks around the root
    const uint32_t n = parent->Children().Size();
    NodeCore* last = n ? parent->Children()[n - 1] : nullptr;
    bool made = false;  // a new text, with no value yet
    if (!last || last->GetKind() != Kind::Text) {
      last = b.store->MakeCharData(Kind::Text);
      AppendNew(parent, last);
      made = true;
    }
    const size_t add = static_cast<size_t>(size);
    const char* piece = reinterpret_cast<const char*>(text);
    if (last != b.openText) {
      b.EndText(ctxt);
      if (b.failed) return;
      b.openText = last;
      if (made && add <= kLongText) {
        // The first piece of a new text is its value until another comes.
        last->SetValue(std::string_view(piece, add));
        b.direct = true;
        return;
      }
      if (!last->Long()) b.Collect(ctxt, last, piece, add);
    } else if (b.direct) {
      b.direct = false;
      b.Collect(ctxt, last, piece, add);
    }
    if (!last->Long() && b.pending.size() + add <= kLongText) {
      b.pending.append(piece, add);
      return;
    }
    // A long text (a value list, say) takes room for all the input can still
    // bring, so that it never grows again: the text of a document's one
    // large node is about that size. No input is held whole beside it (a
    // file is read a piece at a time). The room left is given back when it
    // ends.
    const size_t rest = b.Rest(ctxt, piece, add);
    if (!last->Long()) {
      auto grown = std::make_unique<LongText>();
      const size_t held = b.pending.size();
      grown->Append(b.pending.data(), held, held + b.Room(ctxt, rest, held + add));
      b.pending.clear();
      last->SetLong(std::move(grown));
    }
    LongText* grown = last->Long();
    const size_t now = grown->View().size();
    grown->Append(piece, add, now + b.Room(ctxt, rest, now + add));
  });
}

void OnCData(void* ctx, const xmlChar* text, int size) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  Builder& b = Of(ctx);
  b.EndText(ctxt);
  b.Step(ctxt, [&] {
    if (size < 0 || !b.Produce(ctxt, static_cast<size_t>(size))) return;
    NodeCore* node = b.store->MakeCharData(Kind::CData);
    node->SetValue(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
    AppendNew(b.current, node);
  });
}

void OnComment(void* ctx, const xmlChar* text) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  if (ctxt->inSubset) return;  // the DTD is not part of the tree
  Builder& b = Of(ctx);
  b.EndText(ctxt);
  b.Step(ctxt, [&] {
    const std::string_view value = View(text);
    if (!b.Produce(ctxt, value.size())) return;
    NodeCore* node = b.store->MakeCharData(Kind::Comment);
    node->SetValue(value);
    AppendNew(b.current, node);
  });
}

void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  if (ctxt->inSubset) return;
  Builder& b = Of(ctx);
  b.EndText(ctxt);
  b.Step(ctxt, [&] {
    const std::string_view value = View(data);
    if (!b.Produce(ctxt, value.size())) return;
    NodeCore* node = b.store->MakePI(b.store->Intern(View(target)));
    node->SetValue(value);
    AppendNew(b.current, node);
  });
}

void OnReference(void* ctx, const xmlChar* name) {
  // Every entity is expanded; a reference left over could not be.
  Of(ctx).Refuse(Ctxt(ctx), E_FAIL, "the entity \"" + std::string(View(name)) + "\" cannot be expanded");
}

// True when the encoding converter stopped short of the input's end: bytes
// that are not valid in the text's encoding.
bool UnconvertedInput(xmlParserCtxtPtr ctxt) {
  const xmlParserInputBufferPtr in = ctxt && ctxt->input ? ctxt->input->buf : nullptr;
  if (!in) return false;
  if (in->error != 0) return true;
  if (!in->encoder || !in->raw) return false;
  // Bytes left unconverted once the whole text has been handed over: the
  // converter refused them.
  const Builder& b = *static_cast<const Builder*>(ctxt->_private);
  return (!b.remaining || *b.remaining == 0) && xmlBufUse(in->raw) > 0;
}

// "the text holds bytes that are not valid in its encoding" with the
// encoding's name and what the converter said.
std::string EncodingTrouble(xmlParserCtxtPtr ctxt, const std::string& said) {
  const xmlChar* name = ctxt->encoding ? ctxt->encoding : (ctxt->input ? ctxt->input->encoding : nullptr);
  std::string message = "the text holds bytes that are not valid in its encoding";
  if (name) message += std::string(" ") + reinterpret_cast<const char*>(name);
  if (!said.empty()) message += " (" + said + ")";
  return message;
}

// The parser's error channel. The error just raised is the parser's last
// error, with its level and place; the first fatal one is kept (warnings and
// validity errors are not failures for a non-validating reader).
void OnError(void* ctx, const char*, ...) {
  xmlParserCtxtPtr ctxt = Ctxt(ctx);
  // Raised while the parser is still being made (it ran out of memory),
  // before it carries the parse's builder: the parse learns of it from the
  // parser that could not be made.
  if (!ctxt || !ctxt->_private) return;
  const xmlError& error = ctxt->lastError;
  if (error.level < XML_ERR_FATAL) return;
  Builder& b = Of(ctx);
  if (b.failed) return;
  // The service's own words for what libxml2 met; a byte the encoding
  // converter refused is told with what the converter said of it.
  std::string message;
  if (UnconvertedInput(ctxt)) {
    message = EncodingTrouble(ctxt, b.generic);
  } else if (error.message && std::strncmp(error.message, "Excessive depth in document", 27) == 0) {
    message = "elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
  } else {
    message = PlainMessage(error);
  }
  b.failed = true;
  b.code = error.code == XML_ERR_NO_MEMORY ? E_OUTOFMEMORY : E_FAIL;
  b.what = std::move(message);
  b.line = error.line;
  b.column = error.int2;
  if (ctxt != b.main) b.Place(ctxt, b.line, b.column);  // met in an entity's text
}

xmlSAXHandler MakeHandler() {
  xmlSAXHandler h;
  std::memset(&h, 0, sizeof h);
  h.internalSubset = OnInternalSubset;
  h.isStandalone = xmlSAX2IsStandalone;
  h.hasInternalSubset = xmlSAX2HasInternalSubset;
  h.hasExternalSubset = xmlSAX2HasExternalSubset;
  h.resolveEntity = OnResolveEntity;
  h.getEntity = OnGetEntity;
  h.entityDecl = OnEntityDecl;
  h.notationDecl = xmlSAX2NotationDecl;
  h.attributeDecl = OnAttributeDecl;
  h.elementDecl = xmlSAX2ElementDecl;
  h.unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
  h.startElement = OnStartElement;
  h.endElement = OnEndElement;
  h.reference = OnReference;
  h.characters = OnCharacters;
  h.ignorableWhitespace = OnCharacters;
  h.processingInstruction = OnProcessingInstruction;
  h.comment = OnComment;
  h.getParameterEntity = OnGetParameterEntity;
  h.cdataBlock = OnCData;
  h.externalSubset = OnExternalSubset;
  h.error = OnError;
  h.fatalError = OnError;
  // The plain (non-namespace) event interface: names stay as written and
  // xmlns attributes are attributes like any other.
  h.initialized = 1;
  return h;
}

const xmlSAXHandler kHandler = MakeHandler();

// libxml2 tells some trouble (a byte its encoding converter refuses) only
// through its generic channel; while the service parses, that goes into the
// builder of the parse on this thread instead of standard error.
thread_local Builder* t_Parsing = nullptr;

void Generic(void*, const char* format, ...) {
  Builder* b = t_Parsing;
  if (!b || b->failed || b->generic.size() > 200) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string piece(text);
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == ' ')) piece.pop_back();
  for (char& c : piece) {
    if (c == '\n') c = ' ';
  }
  // What names a function of libxml2 is not for users' eyes.
  if (piece.empty() || NamesParserFunction(piece) || b->generic.find(piece) != std::string::npos) return;
  if (!b->generic.empty()) b->generic.append("; ");
  b->generic.append(piece);
}

class QuietGenericErrors {
public:
  explicit QuietGenericErrors(Builder* b) : _Handler(xmlGenericError), _Context(xmlGenericErrorContext) {
    t_Parsing = b;
    xmlSetGenericErrorFunc(nullptr, Generic);
  }
  ~QuietGenericErrors() {
    xmlSetGenericErrorFunc(_Context, _Handler);
    t_Parsing = nullptr;
  }
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
  xmlGenericErrorFunc _Handler;
  void* _Context;
};

// Where the parser's text comes from: handed over as the parser asks for
// it, through LineEnds.
struct Source {
  size_t left = 0;  // bytes not handed to the parser yet
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;
  // Copies up to `size` bytes into `buffer`: how many, 0 at the end, -1
  // when the text is refused on the way in (Refused then says why).
  virtual int Read(char* buffer, size_t size) = 0;
  virtual bool Refused(ParseOutcome&) const { return false; }
  // The whole text, handed over at once where that costs no more than the
  // text itself (it is then handed over, and Read is not called); empty
  // otherwise. A text handed over whole is followed by a NUL and stays
  // where it is until the parse is over.
  virtual std::string_view TakeWhole() { return {}; }
  static int ReadFrom(void* source, char* buffer, int size) {
    return size > 0 ? static_cast<Source*>(source)->Read(buffer, static_cast<size_t>(size)) : 0;
  }
};

// A text in memory, followed by a NUL, handed over piece by piece; a small
// one with no carriage return (nothing for LineEnds to do) at once, read
// where it lies, which spares the parser a copy of it and reading it in
// pieces of 4000 bytes.
struct MemoryReader : Source {
  static constexpr size_t kWhole = 64 * 1024;
  const char* next;
  MemoryReader(const char* text, size_t size) : next(text) { left = size; }
  std::string_view TakeWhole() override {
    if (left == 0 || left > kWhole || std::memchr(next, '\r', left)) return {};
    const std::string_view whole(next, left);
    next += left;
    left = 0;
    return whole;
  }
  int Read(char* buffer, size_t size) override {
    const size_t n = std::min(left, size);
    std::memcpy(buffer, next, n);
    next += n;
    left -= n;
    return static_cast<int>(n);
  }
};

struct CtxtFree {
  void operator()(xmlParserCtxtPtr ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
};

// Parsers whose parse is over, kept for the next parse: making one and
// freeing it (its stacks and its handler, about ten allocations, and the
// set-up of each) is a fixed cost that a small document feels. libxml2
// makes a parser ready for another document with xmlCtxtReset, which frees
// what the document left in it (its inputs, the libxml2 document holding
// its DTD and entities, its version and encoding, its error) and sets every
// state of the parse back. Only a parser whose parse succeeded is kept. The
// dictionary a parse named its names in stays with the document read,
// whose store holds it: a kept parser holds none, and the next parse takes
// a new one, as a new parser does. The handler and the options are set
// again by every parse (NewParser, ParseFrom). Shared by every thread; a
// parser serves one parse at a time.
class KeptParsers {
public:
  KeptParsers() = default;
  KeptParsers(const KeptParsers&) = delete;
  KeptParsers& operator=(const KeptParsers&) = delete;
  ~KeptParsers() {
    const std::lock_guard<std::mutex> lock(_Lock);
    _Closed = true;
    while (_Count > 0) xmlFreeParserCtxt(_Idle[--_Count]);
  }

  // A kept parser, with no dictionary and no input; null when none is kept.
  xmlParserCtxtPtr Take() {
    const std::lock_guard<std::mutex> lock(_Lock);
    return _Count > 0 ? _Idle[--_Count] : nullptr;
  }

  // Takes `ctxt`, whose parse is over and succeeded (its libxml2 document
  // included): reset and kept, or freed when enough are kept.
  void Give(xmlParserCtxtPtr ctxt) {
    // A catalog that a processing instruction of the document named is left
    // behind by the reset; freed with its parser.
    if (!ctxt->catalogs) {
      xmlCtxtReset(ctxt);
      ctxt->intSubName = nullptr;  // a name in the dictionary let go below
      ctxt->_private = nullptr;
      xmlDictFree(ctxt->dict);  // the document's store holds it
      ctxt->dict = nullptr;
      ctxt->str_xml = ctxt->str_xmlns = ctxt->str_xml_ns = nullptr;
      const std::lock_guard<std::mutex> lock(_Lock);
      if (!_Closed && _Count < kKept) {
        _Idle[_Count++] = ctxt;
        return;
      }
    }
    CtxtFree()(ctxt);
  }

  static KeptParsers& Get() {
    static KeptParsers kept;
    return kept;
  }

private:
  // As many as threads commonly parse at once; more are freed.
  static constexpr size_t kKept = 16;
  std::mutex _Lock;
  xmlParserCtxtPtr _Idle[kKept] = {};
  size_t _Count = 0;
  bool _Closed = false;  // at the end of the process: nothing more is kept
};

// A parser with the service's handler and no input yet; null when memory
// ran out. A kept parser takes a new dictionary, as a new parser makes
// one (and the options of ParseFrom leave either without a size limit).
xmlParserCtxtPtr NewParser() {
  xmlParserCtxtPtr ctxt = KeptParsers::Get().Take();
  if (ctxt) {
    ctxt->dict = xmlDictCreate();
    if (!ctxt->dict) {
      xmlFreeParserCtxt(ctxt);
      return nullptr;
    }
  } else {
    ctxt = xmlNewParserCtxt();
    if (!ctxt) return nullptr;
  }
  *ctxt->sax = kHandler;  // the handler the parser made for itself, replaced
  return ctxt;
}

// A parser over the whole of `text` (a small text, followed by a NUL),
// read where it lies: the input is neither copied nor asked for more (with
// no buffer behind it, the parser's many checks for more input, each a call
// down to the buffer while it is within 250 bytes of the end, answer at
// once). Null when memory ran out.
xmlParserCtxtPtr MakeParser(std::string_view text) {
  const xmlParserCtxtPtr ctxt = NewParser();
  if (!ctxt) return nullptr;
  const xmlParserInputPtr stream = xmlNewInputStream(ctxt);
  if (!stream) {
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  stream->base = stream->cur = reinterpret_cast<const xmlChar*>(text.data());
  stream->length = static_cast<int>(text.size());
  stream->end = stream->base + text.size();
  if (inputPush(ctxt, stream) < 0) {  // the stream is freed then
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  return ctxt;
}

// A parser with the service's handler over `input` (which it takes, or
// frees); null when memory ran out. Made step by step rather than by
// xmlCreateIOParserCtxt, which loses the input buffer it made when a later
// step of it fails.
xmlParserCtxtPtr MakeParser(xmlParserInputBufferPtr input) {
  if (!input) return nullptr;
  const xmlParserCtxtPtr ctxt = NewParser();
  if (!ctxt) {
    xmlFreeParserInputBuffer(input);
    return nullptr;
  }
  const xmlParserInputPtr stream = xmlNewIOInputStream(ctxt, input, XML_CHAR_ENCODING_NONE);
  if (!stream) {
    xmlFreeParserInputBuffer(input);
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  if (inputPush(ctxt, stream) < 0) {  // the stream, and its input, are freed then
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  return ctxt;
}

ParseOutcome Failure(HRESULT code, std::string_view label, int line, int column, std::string_view what) {
  ParseOutcome out;
  out.code = code;
  out.message = "XML parse error in " + QuotedPath(label) + " at line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": " + std::string(what);
  return out;
}

// The bytes of a text in one run.
struct Run {
  const unsigned char* u;
  size_t n;
  size_t size() const { return n; }
  unsigned char operator[](size_t i) const { return u[i]; }
  // Where the next byte `c` at or after `from` is, or npos.
  size_t Find(unsigned char c, size_t from) const {
    const void* p = std::memchr(u + from, c, n - from);
    return p ? static_cast<size_t>(static_cast<const unsigned char*>(p) - u) : std::string_view::npos;
  }
};

bool HoldsCrowdedTag(std::string_view text) {
  Screen screen(Screen::Text::Content);
  return !screen.LookAtText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Refuses what `screen` found at its offset in `text`.
ParseOutcome Screened(const Screen& screen, const unsigned char* text, std::string_view label) {
  Locator at;
  at.Feed(text, screen.Offset());
  return Failure(E_FAIL, label, at.Line(), at.Column(), screen.Reason());
}

// Refuses, before anything is parsed, a file whose byte order mark and
// declared encoding contradict each other: no reading of it could be the one
// its author meant.
template <class Bytes>
bool MarkAgrees(const Bytes& bytes, std::string_view label, ParseOutcome& refusal) {
  // The declaration stands at the very start; this covers any that is read.
  std::string head;
  for (size_t i = 0; i < bytes.size() && i < 1024; ++i) head.push_back(static_cast<char>(bytes[i]));
  int column = 0;
  const std::string contradiction = MarkContradiction(head, column);
  if (contradiction.empty()) return true;
  refusal = Failure(E_FAIL, label, 1, column, contradiction);
  return false;
}

ParseOutcome CannotOpen(const std::string& path, const std::string& reason) {
  ParseOutcome out;
  out.code = E_FAIL;
  out.message = "Cannot open XML file " + QuotedPath(path) + ": " + reason;
  return out;
}

ParseOutcome CannotRead(const std::string& path, HRESULT code, const std::string& reason) {
  ParseOutcome out;
  out.code = code;
  out.message = "Cannot read XML file " + QuotedPath(path) + ": " + reason;
  return out;
}

// A file read a piece at a time as the parser asks for it, each piece
// screened before any of it is handed over: the file is never held whole,
// and a long text can take room for all the file still brings at once. It
// reads no more than the file's size when it was opened (a file that grows
// meanwhile is read as it was) and stops where it ends (a file that shrinks
// meanwhile is read as far as it goes, and then is no document).
class FileReader : public Source {
public:
  explicit FileReader(const std::string& path) : _Path(path) {}

  // Opens the file and reads its first piece; false with the refusal when
  // it is no regular file, is too large, or its first piece is refused.
  bool Open(ParseOutcome& refusal) {
    std::string reason;
    const auto refusedKind = [&] {
      if (_File.Kind() == FileKind::Regular) return false;
      reason = _File.Kind() == FileKind::Directory ? "not a regular file (a directory)" : "not a regular file";
      return true;
    };
    // Opened without waiting: a FIFO put in the file's place meanwhile is
    // refused, not waited on.
    if (!_File.Look(_Path, reason) || refusedKind() || !_File.Open(reason, false) || refusedKind()) {
      refusal = CannotOpen(_Path, reason);
      return false;
    }
    if (!_File.SizeKnown() || _File.SizeLeft() > kMaxDocumentBytes) {
      refusal = CannotOpen(_Path, "the file is larger than the 1 GiB a document may have");
      return false;
    }
    _Total = static_cast<size_t>(_File.SizeLeft());
    left = _Total;
    try {
      _Piece = std::make_unique<unsigned char[]>(std::max<size_t>(1, std::min(kFilePiece, _Total)));
    } catch (const std::bad_alloc&) {
      refusal = CannotRead(_Path, E_OUTOFMEMORY, "out of memory");
      return false;
    }
    if (!Next()) {
      refusal = _Refusal;
      return false;
    }
    return true;
  }

  size_t Size() const { return _Total; }

  int Read(char* buffer, size_t size) override {
    if (_Stopped) return -1;
    size_t given = 0;
    while (given < size) {
      if (_At == _Held) {
        if (_Read >= _Total) break;
        if (!NextWithin()) return -1;
        if (_Held == 0) break;
      }
      const size_t n = std::min(size - given, _Held - _At);
      std::memcpy(buffer + given, _Piece.get() + _At, n);
      _At += n;
      given += n;
      left -= n;
    }
    return static_cast<int>(given);
  }

  bool Refused(ParseOutcome& out) const override {
    if (_OutOfMemory) out = CannotRead(_Path, E_OUTOFMEMORY, "out of memory");
    else if (_Stopped) out = _Refusal;
    return _Stopped;
  }

private:
  // Next, called from within the parser, where no exception may pass: memory
  // that runs out while a refusal is told stops the parse all the same.
  bool NextWithin() noexcept {
    try {
      return Next();
    } catch (const std::exception&) {
      _Stopped = _OutOfMemory = true;
      return false;
    }
  }

  // Reads the next piece and screens it; false (and the parse stops) when
  // it cannot be read or is refused.
  bool Next() {
    _At = 0;
    _Held = 0;
    const bool first = _Read == 0;
    const size_t want = std::min(kFilePiece, _Total - _Read);
    std::string reason;
    while (_Held < want) {
      size_t got = 0;
      if (!_File.Read(reinterpret_cast<char*>(_Piece.get()) + _Held, want - _Held, got, reason))
        return Stop(CannotRead(_Path, E_FAIL, reason));
      if (got == 0) break;
      _Held += got;
    }
    _Read += _Held;
    if (_Held < want) _Total = _Read;  // the file ended early: nothing more is to come
    left = _Held + (_Total - _Read);
    if (first && !MarkAgrees(Run{_Piece.get(), _Held}, _Path, _Refusal)) return Stop(_Refusal);
    if (!_Screen.Look(_Piece.get(), _Held)) return Stop(Located());
    return true;
  }

  bool Stop(ParseOutcome refusal) {
    _Refusal = std::move(refusal);
    _Stopped = true;
    return false;
  }

  // The refusal of what the screen found, placed by reading the file again
  // up to it (the pieces before it are gone).
  ParseOutcome Located() {
    Locator at;
    InputFile again;
    std::string reason;
    size_t fed = 0;
    const size_t upTo = _Screen.Offset();
    if (again.Look(_Path, reason) && again.Kind() == FileKind::Regular && again.Open(reason, false)) {
      while (fed < upTo) {
        size_t got = 0;
        const size_t want = std::min(std::min(kFilePiece, _Total), upTo - fed);
        if (!again.Read(reinterpret_cast<char*>(_Piece.get()), want, got, reason) || got == 0) break;
        at.Feed(_Piece.get(), got);
        fed += got;
      }
    }
    _Held = _At = 0;
    return Failure(E_FAIL, _Path, at.Line(), at.Column(), _Screen.Reason());
  }

  std::string _Path;
  InputFile _File;
  size_t _Total = 0;  // the file's size when opened, or where it ended
  size_t _Read = 0;   // bytes read from it
  std::unique_ptr<unsigned char[]> _Piece;
  size_t _Held = 0;  // bytes in the piece
  size_t _At = 0;    // of them, handed over
  Screen _Screen;
  bool _Stopped = false;
  bool _OutOfMemory = false;
  ParseOutcome _Refusal;
};

// Parses the `size` bytes that `source` hands over. `characters`: the bytes
// are the UTF-8 of a text of characters, not the bytes of a file, so the
// encoding a declaration names is not applied to them.
ParseOutcome ParseFrom(Source& source, size_t size, std::string_view label, bool characters) {
  Setup();
  // libxml2 keeps a copy of the last failure it met for the thread, texts
  // included: let go once the parse is over, whatever its outcome.
  struct ForgetLastError {
    ~ForgetLastError() { xmlResetLastError(); }
  } forget;
  const AllocationFailures failures;
  Builder b;
  QuietGenericErrors quiet(&b);
  b.budget = kExpansionAllowance + kExpansionRatio * static_cast<uint64_t>(size);
  b.defaultsBudget = kDefaultsAllowance + kDefaultsRatio * static_cast<uint64_t>(size);
  b.remaining = &source.left;
  LineEnds lineEnds(Source::ReadFrom, &source);
  const std::string_view whole = source.TakeWhole();
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
      whole.empty()
          ? MakeParser(xmlParserInputBufferCreateIO(LineEnds::Read, nullptr, &lineEnds, XML_CHAR_ENCODING_NONE))
          : MakeParser(whole));
  if (!ctxt) return Failure(E_OUTOFMEMORY, label, 0, 0, "out of memory");
  b.main = ctxt.get();
  // Entities replaced, no network. The handler's plain (non-namespace)
  // interface keeps names as written and xmlns attributes as attributes.
  // The parser's limits for ordinary texts (10 MB in one value or one
  // look-ahead, 50,000 bytes in a name, its guard against entity bombs) give
  // way to the service's own bounds (XmlLimits.h), which keep memory and
  // time in check for any text up to 1 GiB.
  ctxt->options = 0;  // the service's options alone, whatever libxml2's defaults are
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE |
                                    (characters ? XML_PARSE_IGNORE_ENC : 0));
  ctxt->_private = &b;

  try {
    b.store.reset(new DocStore(ctxt->dict));
    // A document's nodes and short values take about twice its text at
    // most, unless it is one of many small elements; more chunks follow as
    // they are needed.
    b.store->GetArena().ReserveFirst(1024 + 2 * size);
    b.current = b.store->MakeDocument();
  } catch (const std::bad_alloc&) {
    return Failure(E_OUTOFMEMORY, label, 0, 0, "out of memory");
  }

  const int status = xmlParseDocument(ctxt.get());
  b.EndText(ctxt.get());
  // A text refused on its way in stopped the parse: that is the reason.
  if (ParseOutcome refusal; source.Refused(refusal)) return refusal;
  if (failures.Met()) {
    // libxml2 goes on past some of its failed allocations (an attribute
    // whose copy failed is left out): whatever it made of the text, it is
    // not the document.
    int line = 0, column = 0;
    b.Place(ctxt.get(), line, column);
    return Failure(E_OUTOFMEMORY, label, line, column, "out of memory");
  }
  if (b.failed) return Failure(b.code, label, b.line, b.column, b.what);
  if (UnconvertedInput(ctxt.get())) {
    // The converter stopped at a byte it refused; what follows was never read.
    int line = 0, column = 0;
    b.Place(ctxt.get(), line, column);
    return Failure(E_FAIL, label, line, column, EncodingTrouble(ctxt.get(), b.generic));
  }
  if (status != 0 || !ctxt->wellFormed) {
    return Failure(E_FAIL, label, ctxt->input ? ctxt->input->line : 0, ctxt->input ? ctxt->input->col : 0,
                   "not well-formed");
  }
  ParseOutcome out;
  out.doc = NewDocument(std::move(b.store));
  KeptParsers::Get().Give(ctxt.release());
  return out;
}

}  // namespace

ParseOutcome ParseText(std::string_view text, std::string_view label) {
  if (text.size() > kMaxDocumentBytes) {
    return Failure(E_FAIL, label, 1, 1, "the text is larger than the 1 GiB a document may have");
  }
  // A text in memory is characters, held as UTF-8, as a document given as a
  // string is: a byte order mark (U+FEFF) before them is no part of the
  // document, and the encoding a declaration names is not applied to them.
  // Bytes that are not UTF-8 are no characters, and are refused where they
  // stand.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A second one would be a character before the document, where there may
  // be none; the parser would take it for the mark and skip it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Failure(E_FAIL, label, 1, 1, "a second byte order mark (U+FEFF) stands before the document");
  }
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  std::string what;
  if (const size_t bad = FirstNonCharacter(text, what); bad != std::string_view::npos) {
    Locator at;
    at.Feed(u, bad);
    return Failure(E_FAIL, label, at.Line(), at.Column(), what);
  }
  // Refused before anything is parsed: a crowded start tag (a NUL is no
  // character, refused above).
  Screen screen;
  if (!screen.LookAtText(u, text.size())) return Screened(screen, u, label);
  // The text is handed to the parser in pieces as it asks for them, so it is
  // never copied whole.
  MemoryReader reader(text.data(), text.size());
  return ParseFrom(reader, text.size(), label, true);
}

ParseOutcome ParseFile(const std::string& path) {
  FileReader reader(path);
  ParseOutcome refusal;
  if (!reader.Open(refusal)) return refusal;
  return ParseFrom(reader, reader.Size(), path, false);
}

}  // namespace vytxml
