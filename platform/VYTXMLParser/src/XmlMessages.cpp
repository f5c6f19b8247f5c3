/*
 * Turns an error reported by libxml2 into one plain sentence. PlainMessage walks the table of
 * wordings from the top, passes over entries with another code or whose phrase does not occur in
 * libxml2's text, and has Fill put the names and the character of the error into the first one
 * left. When Fill cannot complete an entry the walk goes on, so the order of the table decides the
 * result, and a sentence with the bare code number closes the search. NamesParserFunction stands
 * apart from this path and only inspects a finished text. The functions share nothing but the
 * constant table, and they leave the error unchanged.
 */
#include "XmlMessages.h"

#include "XmlLimits.h"

#include <cstdio>
#include <cstring>

namespace vytxml {
namespace {

// The wordings below name the parser's limits as numbers.
static_assert(kMaxValueBytes == 1000000000 && kMaxNameBytes == 10000000,
              "the wordings of the parser's limits follow XmlLimits.h");

// One wording. `phrase`, when given, must occur in libxml2's own text for
// the wording to apply: it tells apart the places that share one code. In
// `text`, {1} and {2} stand for the names the error carries (str1, str2),
// {c} for the character it carries (int1, as U+XXXX; not zero) and {C} for
// the same when it may be zero. A wording whose names or character are
// missing is passed over for the next one of its code.
struct Wording {
  // Compared for equality with the code of the error. Several entries may carry the same one, and
  // they are tried in the order in which they stand.
  int code;
  // Looked up with a case-sensitive substring search, so a short phrase such as "PI" matches
  // wherever these two letters stand together. It has to follow libxml2's own spelling: once that
  // differs, the entry no longer applies and a later one of the same code is taken. A null pointer
  // accepts whatever libxml2 said.
  const char* phrase;
  // Must not be null, since Fill reads it without a test. An entry that uses a placeholder can
  // fail to apply, so a code that should have a wording in every case needs a last entry without
  // one.
  const char* text;
};

// By code; for one code the precise wordings first and the general one last.
constexpr Wording kWordings[] = {
    {XML_ERR_INTERNAL_ERROR, "Markup declaration", "a declaration in the DTD is not well-formed"},
    {XML_ERR_INTERNAL_ERROR, nullptr, "the document is not well-formed"},
    {XML_ERR_NO_MEMORY, nullptr, "out of memory"},
    {XML_ERR_DOCUMENT_START, nullptr, "the document does not begin with markup"},
    {XML_ERR_DOCUMENT_EMPTY, "Start tag expected", "no root element: a start tag ('<') was expected"},
    {XML_ERR_DOCUMENT_EMPTY, nullptr, "the document is empty: it has no root element"},
    {XML_ERR_DOCUMENT_END, nullptr, "content after the root element"},
    {XML_ERR_INVALID_HEX_CHARREF, nullptr,
     "a character reference &#x...; is malformed: hexadecimal digits and ';' were expected"},
    {XML_ERR_INVALID_DEC_CHARREF, nullptr,
     "a character reference &#...; is malformed: decimal digits and ';' were expected"},
    {XML_ERR_INVALID_CHARREF, nullptr, "a character reference names a character that XML does not allow"},
    {XML_ERR_INVALID_CHAR, "proper UTF-8", "the text is not valid UTF-8 ({1})"},
    {XML_ERR_INVALID_CHAR, "proper UTF-8", "the text is not valid UTF-8"},
    {XML_ERR_INVALID_CHAR, "out of bounds", "a character reference names a code point beyond U+10FFFF"},
    {XML_ERR_INVALID_CHAR, "CharRef", "a character reference names {C}, a character that XML does not allow"},
    {XML_ERR_INVALID_CHAR, "Comment", "a comment holds {c}, a character that XML does not allow"},
    {XML_ERR_INVALID_CHAR, nullptr, "the character {c} is not allowed in XML"},
    {XML_ERR_INVALID_CHAR, nullptr, "a character that XML does not allow"},
    {XML_ERR_CHARREF_AT_EOF, nullptr, "the text ends inside a character reference"},
    {XML_ERR_CHARREF_IN_PROLOG, nullptr, "a character reference stands before the root element"},
    {XML_ERR_CHARREF_IN_EPILOG, nullptr, "a character reference stands after the root element"},
    {XML_ERR_CHARREF_IN_DTD, nullptr, "a character reference stands in the DTD outside a value"},
    {XML_ERR_ENTITYREF_AT_EOF, nullptr, "the text ends inside an entity reference"},
    {XML_ERR_ENTITYREF_IN_PROLOG, nullptr, "an entity reference stands before the root element"},
    {XML_ERR_ENTITYREF_IN_EPILOG, nullptr, "an entity reference stands after the root element"},
    {XML_ERR_ENTITYREF_IN_DTD, nullptr, "an entity reference stands in the DTD outside a value"},
    {XML_ERR_PEREF_AT_EOF, nullptr, "the text ends inside a parameter-entity reference"},
    {XML_ERR_PEREF_IN_PROLOG, nullptr, "a parameter-entity reference stands before the root element"},
    {XML_ERR_PEREF_IN_EPILOG, nullptr, "a parameter-entity reference stands after the root element"},
    {XML_ERR_PEREF_IN_INT_SUBSET, nullptr,
     "a parameter-entity reference stands inside a declaration of the internal subset"},
    {XML_ERR_ENTITYREF_NO_NAME, nullptr, "'&' is not followed by a name (a literal '&' is written &amp;)"},
    {XML_ERR_ENTITYREF_SEMICOL_MISSING, nullptr, "an entity reference is not closed by ';'"},
    {XML_ERR_PEREF_NO_NAME, nullptr, "'%' is not followed by a name"},
    {XML_ERR_PEREF_SEMICOL_MISSING, nullptr, "a parameter-entity reference is not closed by ';'"},
    {XML_ERR_UNDECLARED_ENTITY, "PEReference", "the parameter entity \"{1}\" is not declared"},
    {XML_ERR_UNDECLARED_ENTITY, nullptr, "the entity \"{1}\" is not declared"},
    {XML_ERR_UNDECLARED_ENTITY, nullptr, "an entity is not declared"},
    {XML_WAR_UNDECLARED_ENTITY, nullptr, "the entity \"{1}\" is not declared"},
    {XML_WAR_UNDECLARED_ENTITY, nullptr, "an entity is not declared"},
    {XML_ERR_UNPARSED_ENTITY, nullptr, "the entity \"{1}\" is unparsed (NDATA) and cannot be referred to"},
    {XML_ERR_UNPARSED_ENTITY, nullptr, "an unparsed (NDATA) entity cannot be referred to"},
    {XML_ERR_ENTITY_IS_EXTERNAL, nullptr, "the entity \"{1}\" is external and cannot be used in an attribute value"},
    {XML_ERR_ENTITY_IS_EXTERNAL, nullptr, "an external entity cannot be used in an attribute value"},
    {XML_ERR_ENTITY_IS_PARAMETER, nullptr, "the parameter entity \"{1}\" is referred to as a general entity"},
    {XML_ERR_ENTITY_IS_PARAMETER, nullptr, "a parameter entity is referred to as a general entity"},
    {XML_ERR_UNKNOWN_ENCODING, nullptr, "the encoding \"{1}\" is not known"},
    {XML_ERR_UNKNOWN_ENCODING, nullptr, "the document's encoding is not known"},
    {XML_ERR_UNSUPPORTED_ENCODING, nullptr, "the encoding \"{1}\" is not supported"},
    {XML_ERR_UNSUPPORTED_ENCODING, nullptr, "the document's encoding is not supported"},
    {XML_ERR_STRING_NOT_STARTED, nullptr, "a quoted value was expected (' or \")"},
    {XML_ERR_STRING_NOT_CLOSED, nullptr, "a quoted value is not closed by its quote"},
    {XML_ERR_NS_DECL_ERROR, nullptr, "a namespace declaration is not well-formed"},
    {XML_ERR_ENTITY_NOT_STARTED, nullptr, "an entity's value is not enclosed in matching quotes (' or \")"},
    {XML_ERR_ENTITY_NOT_FINISHED, "not terminated", "the value of the entity \"{1}\" is not closed by its quote"},
    {XML_ERR_ENTITY_NOT_FINISHED, "expected", "an entity's value is not enclosed in matching quotes (' or \")"},
    {XML_ERR_ENTITY_NOT_FINISHED, nullptr, "an entity's value is not closed by its quote"},
    {XML_ERR_LT_IN_ATTRIBUTE, "in entity",
     "the entity \"{1}\" holds a '<' and is used in an attribute value, where '<' is not allowed"},
    {XML_ERR_LT_IN_ATTRIBUTE, nullptr, "'<' is not allowed in an attribute value (it is written &lt;)"},
    {XML_ERR_ATTRIBUTE_NOT_STARTED, nullptr, "an attribute value must be quoted (' or \")"},
    {XML_ERR_ATTRIBUTE_NOT_FINISHED, "too long",
     "an attribute value is longer than the parser's limit of 1000000000 bytes (entities expanded)"},
    {XML_ERR_ATTRIBUTE_NOT_FINISHED, nullptr, "an attribute value is not closed by its quote"},
    {XML_ERR_ATTRIBUTE_WITHOUT_VALUE, nullptr, "the attribute \"{1}\" has no value (=\"...\" expected)"},
    {XML_ERR_ATTRIBUTE_WITHOUT_VALUE, nullptr, "an attribute has no value (=\"...\" expected)"},
    {XML_ERR_ATTRIBUTE_REDEFINED, nullptr, "the attribute \"{1}\" is given twice in one start tag"},
    {XML_ERR_ATTRIBUTE_REDEFINED, nullptr, "an attribute is given twice in one start tag"},
    {XML_ERR_LITERAL_NOT_STARTED, nullptr, "a quoted system or public identifier was expected (' or \")"},
    {XML_ERR_LITERAL_NOT_FINISHED, nullptr, "a system or public identifier in quotes was expected"},
    {XML_ERR_COMMENT_NOT_FINISHED, nullptr, "a comment is not closed by '-->'"},
    {XML_ERR_PI_NOT_STARTED, nullptr, "a processing instruction has no target name"},
    {XML_ERR_PI_NOT_FINISHED, nullptr, "the processing instruction \"{1}\" is not closed by '?>'"},
    {XML_ERR_PI_NOT_FINISHED, nullptr, "a processing instruction is not closed by '?>'"},
    {XML_ERR_NOTATION_NOT_STARTED, nullptr, "a notation name was expected"},
    {XML_ERR_NOTATION_NOT_FINISHED, nullptr, "a notation declaration is not closed by '>'"},
    {XML_ERR_ATTLIST_NOT_STARTED, nullptr, "an enumerated attribute type must begin with '('"},
    {XML_ERR_ATTLIST_NOT_FINISHED, nullptr, "an enumerated attribute type is not closed by ')'"},
    {XML_ERR_MIXED_NOT_STARTED, nullptr, "a mixed content model must go on with '|' or end with ')*'"},
    {XML_ERR_MIXED_NOT_FINISHED, nullptr, "a mixed content model is not closed by ')*'"},
    {XML_ERR_ELEMCONTENT_NOT_STARTED, "EMPTY",
     "an element declaration needs EMPTY, ANY or a content model in parentheses"},
    {XML_ERR_ELEMCONTENT_NOT_STARTED, nullptr, "a content model expects a name or '('"},
    {XML_ERR_ELEMCONTENT_NOT_FINISHED, nullptr, "a content model expects ',', '|' or ')'"},
    {XML_ERR_XMLDECL_NOT_STARTED, nullptr, "the XML declaration is not well-formed"},
    {XML_ERR_XMLDECL_NOT_FINISHED, nullptr, "the XML declaration is not closed by '?>'"},
    {XML_ERR_CONDSEC_NOT_STARTED, nullptr, "a conditional section must go on with '['"},
    {XML_ERR_CONDSEC_NOT_FINISHED, nullptr, "a conditional section is not closed by ']]>'"},
    {XML_ERR_EXT_SUBSET_NOT_FINISHED, nullptr, "the external subset holds something that is no declaration"},
    {XML_ERR_DOCTYPE_NOT_FINISHED, nullptr,
     "the DOCTYPE declaration is not well-formed: a declaration, ']' or '>' was expected"},
    {XML_ERR_MISPLACED_CDATA_END, nullptr, "']]>' is not allowed in text (it is written ]]&gt;)"},
    {XML_ERR_CDATA_NOT_FINISHED, nullptr, "a CDATA section is not closed by ']]>'"},
    {XML_ERR_RESERVED_XML_NAME, "allowed only at the start",
     "an XML declaration may only stand at the very start of the document"},
    {XML_ERR_RESERVED_XML_NAME, "PI name",
     "a processing instruction's target may not be \"xml\" in any mix of cases"},
    {XML_ERR_RESERVED_XML_NAME, nullptr, "names beginning with \"xml\" are reserved"},
    {XML_ERR_SPACE_REQUIRED, "PI", "the target of the processing instruction \"{1}\" must be followed by white space"},
    {XML_ERR_SPACE_REQUIRED, "attributes construct",
     "the start tag is not well-formed: white space, an attribute, '>' or '/>' was expected"},
    {XML_ERR_SPACE_REQUIRED, "after '<!ENTITY'", "white space is required after '<!ENTITY'"},
    {XML_ERR_SPACE_REQUIRED, "after '<!ATTLIST'", "white space is required after '<!ATTLIST'"},
    {XML_ERR_SPACE_REQUIRED, "after 'ELEMENT'", "white space is required after '<!ELEMENT'"},
    {XML_ERR_SPACE_REQUIRED, "NOTATION name", "white space is required after the notation name"},
    {XML_ERR_SPACE_REQUIRED, "after '<!NOTATION'", "white space is required after '<!NOTATION'"},
    {XML_ERR_SPACE_REQUIRED, "after 'PUBLIC'", "white space is required after PUBLIC"},
    {XML_ERR_SPACE_REQUIRED, "after 'SYSTEM'", "white space is required after SYSTEM"},
    {XML_ERR_SPACE_REQUIRED, "before 'NDATA'", "white space is required before NDATA"},
    {XML_ERR_SPACE_REQUIRED, "after 'NDATA'", "white space is required after NDATA"},
    {XML_ERR_SPACE_REQUIRED, "after 'NOTATION'", "white space is required after NOTATION"},
    {XML_ERR_SPACE_REQUIRED, "after '#FIXED'", "white space is required after #FIXED"},
    {XML_ERR_SPACE_REQUIRED, "after '%", "white space is required after the '%' of a parameter-entity declaration"},
    {XML_ERR_SPACE_REQUIRED, "Public Identifier", "white space is required after the public identifier"},
    {XML_ERR_SPACE_REQUIRED, "default value", "white space is required after an attribute's default value"},
    {XML_ERR_SPACE_REQUIRED, "attribute name", "white space is required after the attribute name"},
    {XML_ERR_SPACE_REQUIRED, "attribute type", "white space is required after the attribute type"},
    {XML_ERR_SPACE_REQUIRED, "element name", "white space is required after the element name"},
    {XML_ERR_SPACE_REQUIRED, "entity name", "white space is required after the entity name"},
    {XML_ERR_SPACE_REQUIRED, nullptr, "white space is required here"},
    {XML_ERR_SEPARATOR_REQUIRED, nullptr, "a group of a content model mixes ',' and '|' or misses a separator"},
    {XML_ERR_NMTOKEN_REQUIRED, nullptr, "a name token was expected in an enumerated attribute type"},
    {XML_ERR_NAME_REQUIRED, "StartTag", "an element name was expected after '<'"},
    {XML_ERR_NAME_REQUIRED, "attribute name", "an attribute name was expected in the start tag"},
    {XML_ERR_NAME_REQUIRED, "EntityRef", "'&' is not followed by a name (a literal '&' is written &amp;)"},
    {XML_ERR_NAME_REQUIRED, "DOCTYPE", "the DOCTYPE declaration names no root element"},
    {XML_ERR_NAME_REQUIRED, "MixedContentDecl", "a name was expected in a mixed content model"},
    {XML_ERR_NAME_REQUIRED, "for Element", "an attribute-list declaration names no element"},
    {XML_ERR_NAME_REQUIRED, "for Attribute", "an attribute-list declaration names no attribute"},
    {XML_ERR_NAME_REQUIRED, "ElementDecl", "an element declaration names no element"},
    {XML_ERR_NAME_REQUIRED, "EntityDecl", "an entity declaration names no entity"},
    {XML_ERR_NAME_REQUIRED, "NOTATION", "a notation name was expected in a NOTATION attribute type"},
    {XML_ERR_NAME_REQUIRED, nullptr, "a name was expected"},
    {XML_ERR_PCDATA_REQUIRED, nullptr, "a mixed content model must begin with #PCDATA"},
    {XML_ERR_URI_REQUIRED, nullptr, "a system identifier was expected"},
    {XML_ERR_PUBID_REQUIRED, nullptr, "a public identifier was expected"},
    {XML_ERR_LT_REQUIRED, nullptr, "'<' was expected"},
    {XML_ERR_GT_REQUIRED, "Start Tag", "the start tag <{1}> is not closed by '>'"},
    {XML_ERR_GT_REQUIRED, nullptr, "'>' was expected"},
    {XML_ERR_LTSLASH_REQUIRED, nullptr, "'</' was expected"},
    {XML_ERR_EQUAL_REQUIRED, nullptr, "'=' was expected after the attribute name"},
    {XML_ERR_TAG_NAME_MISMATCH, nullptr, "the end tag </{2}> does not match the start tag <{1}>"},
    {XML_ERR_TAG_NAME_MISMATCH, nullptr, "an end tag does not match its start tag"},
    {XML_ERR_TAG_NOT_FINISHED, nullptr, "the text ends before the element <{1}> is closed"},
    {XML_ERR_TAG_NOT_FINISHED, nullptr, "the text ends before an element is closed"},
    {XML_ERR_STANDALONE_VALUE, nullptr, "standalone must be 'yes' or 'no'"},
    {XML_ERR_ENCODING_NAME, nullptr, "the encoding name in the XML declaration is not valid"},
    {XML_ERR_HYPHEN_IN_COMMENT, nullptr, "'--' is not allowed inside a comment"},
    {XML_ERR_INVALID_ENCODING, "labelled UTF-16", "the document declares the encoding UTF-16 but its bytes are UTF-8"},
    {XML_ERR_INVALID_ENCODING, "labelled", "the document's bytes do not match the encoding it declares"},
    {XML_ERR_INVALID_ENCODING, nullptr, "the text holds bytes that are not valid in its encoding"},
    {XML_ERR_EXT_ENTITY_STANDALONE, nullptr, "a standalone document refers to an entity declared outside it"},
    {XML_ERR_CONDSEC_INVALID, nullptr, "a conditional section is not well-formed"},
    {XML_ERR_VALUE_REQUIRED, nullptr, "an entity declaration needs a value in quotes or an external identifier"},
    {XML_ERR_NOT_WELL_BALANCED, nullptr, "an entity's text does not hold whole elements (its tags do not balance)"},
    {XML_ERR_EXTRA_CONTENT, nullptr, "content after the end of the parsed text"},
    {XML_ERR_ENTITY_CHAR_ERROR, "'%'", "'%' in an entity's value must begin a parameter-entity reference"},
    {XML_ERR_ENTITY_CHAR_ERROR, nullptr, "'&' in an entity's value must begin a reference"},
    {XML_ERR_ENTITY_PE_INTERNAL, nullptr,
     "a parameter-entity reference stands inside a declaration of the internal subset"},
    {XML_ERR_ENTITY_LOOP, nullptr, "entity references nest too deep or expand too much (an entity loop or bomb)"},
    {XML_ERR_ENTITY_BOUNDARY, nullptr, "an entity's text ends inside a declaration it began"},
    {XML_ERR_INVALID_URI, nullptr, "a system identifier is not a valid URI"},
    {XML_ERR_URI_FRAGMENT, nullptr, "a system identifier may not hold a fragment ('#')"},
    {XML_ERR_NO_DTD, nullptr, "the document has no DTD"},
    {XML_ERR_CONDSEC_INVALID_KEYWORD, nullptr, "a conditional section must begin with INCLUDE or IGNORE"},
    {XML_ERR_VERSION_MISSING, nullptr, "the XML declaration must give the version first"},
    {XML_WAR_UNKNOWN_VERSION, nullptr, "the XML version \"{1}\" is not supported"},
    {XML_ERR_UNKNOWN_VERSION, nullptr, "the XML version \"{1}\" is not supported"},
    {XML_ERR_UNKNOWN_VERSION, nullptr, "the XML version is not supported"},
    {XML_ERR_MISSING_ENCODING, nullptr, "a text declaration must name an encoding"},
    {XML_ERR_NOT_STANDALONE, nullptr, "the document is declared standalone but needs declarations from outside it"},
    {XML_ERR_ENTITY_PROCESSING, nullptr, "the entity \"{1}\" cannot be read"},
    {XML_ERR_ENTITY_PROCESSING, nullptr, "an entity cannot be read"},
    {XML_ERR_NOTATION_PROCESSING, nullptr, "the notation \"{1}\" needs a public or a system identifier"},
    {XML_ERR_NOTATION_PROCESSING, nullptr, "a notation needs a public or a system identifier"},
    {XML_WAR_ENTITY_REDEFINED, nullptr, "the entity \"{1}\" is declared twice"},
    {XML_ERR_VERSION_MISMATCH, nullptr, "an entity's text declaration gives another XML version than the document"},
    {XML_ERR_NAME_TOO_LONG, nullptr, "a name is longer than the parser's limit of 10000000 bytes"},
    {XML_ERR_USER_STOP, nullptr, "the reading was stopped"},
    {XML_NS_ERR_XML_NAMESPACE, nullptr, "a namespace declaration is not well-formed"},
    {XML_NS_ERR_UNDEFINED_NAMESPACE, nullptr, "a namespace prefix is not declared"},
    {XML_NS_ERR_QNAME, nullptr, "a qualified name is not well-formed"},
    {XML_NS_ERR_ATTRIBUTE_REDEFINED, nullptr, "an attribute is given twice in one start tag"},
    {XML_NS_ERR_EMPTY, nullptr, "a namespace name is empty"},
    {XML_NS_ERR_COLON, nullptr, "a name holds more than one ':'"},
    {XML_I18N_CONV_FAILED, nullptr, "the text holds bytes that are not valid in its encoding"},
    {XML_I18N_NO_HANDLER, nullptr, "the document's encoding is not supported"},
    {XML_I18N_NO_NAME, nullptr, "the document's encoding is not known"},
    {XML_IO_ENCODER, nullptr, "the text holds bytes that are not valid in its encoding"},
};

// A name or a piece of text the error carries, on one line and trimmed.
std::string Given(const char* s) {
  // A null pointer becomes an empty string, which Fill takes as a missing piece. The work is done
  // on a copy, so the strings of the error keep their line breaks.
  std::string out = s ? s : "";
  // This has to come before the trimming, which looks for spaces only: a name that ends in a line
  // feed loses it because the line feed has become a space by then.
  for (char& c : out) {
    // Each of these characters is replaced by one space and runs are not joined, so "a\r\nb" comes
    // out with two spaces between the letters.
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // For a string that held nothing but white space the loop above has already emptied it, so start
  // stays 0 and the result is empty.
  size_t start = 0;
  while (start < out.size() && out[start] == ' ') ++start;
  // start is at most the size of the string, a position that substr accepts, so this cannot throw
  // for being out of range.
  return out.substr(start);
}

// Writes a character as its number instead of itself, so a control character never reaches the
// message: 0x1F gives U+001F and 0x1F600 gives U+1F600. Fill calls it with values from zero up
// only.
std::string CodePoint(int value) {
  // With a 32-bit unsigned the longest result is "U+" with eight digits and the closing zero, 11
  // bytes in all, so nothing is cut off.
  char text[16];
  // The 04 is a minimum width: short values are padded with zeros, longer ones keep all their
  // digits. The cast is there because %X expects an unsigned argument.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

// `w` filled in from `error`, or false when something it names is missing.
bool Fill(const Wording& w, const xmlError& error, std::string& out) {
  // PlainMessage hands the same string to one wording after another. Without this, the beginning
  // left by a wording that failed halfway, such as 'the entity "', would stand in front of the
  // next one.
  out.clear();
  for (const char* p = w.text; *p; ++p) {
    // The tests run from left to right, so p[2] is read only when p[1] is not the closing zero,
    // and the text is never read past its end. A brace that does not open such a group of three
    // characters is copied like ordinary text.
    if (p[0] == '{' && p[1] && p[2] == '}') {
      // Starts empty for each placeholder and stays so unless the error supplies something; the
      // test after the switch relies on that.
      std::string piece;
      switch (p[1]) {
        // A name made up of white space is trimmed to nothing by Given and therefore counts as
        // missing, just like a null pointer.
        case '1': piece = Given(error.str1); break;
        case '2': piece = Given(error.str2); break;
        case 'c':
          // Zero is read here as "no character given". With int1 at 0 the wording "the character
          // {c} is not allowed in XML" fails, and the next entry, which names no character, is
          // used.
          if (error.int1 > 0) piece = CodePoint(error.int1);
          break;
        case 'C':
          // Here zero is a value of its own: int1 at 0 gives U+0000, as is wanted for a character
          // reference that names the character zero. Only negative values leave the piece empty.
          if (error.int1 >= 0) piece = CodePoint(error.int1);
          break;
        // An unknown letter between the braces leaves the piece empty, so a wording with a
        // mistyped placeholder is never chosen, whatever the error carries.
        default: break;
      }
      // The string may hold the first part of the wording at this point, so the caller must use it
      // only after a result of true.
      if (piece.empty()) return false;
      // The piece goes straight to the output and is not scanned again, so a name that itself
      // contains "{1}" appears as it is and is not expanded.
      out += piece;
      // Moves to the closing brace, and the loop's own step then passes it. With "{1}" at offset
      // 12, p goes to 14 here and to 15 before the next round.
      p += 2;
      continue;
    }
    out += *p;
  }
  return true;
}

// Compares with the ASCII range directly, so the answer depends neither on the locale nor on
// whether char is signed; bytes of a UTF-8 sequence are not upper case.
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
// Digits count as letters here because function names contain them: in xmlSAX2NotationDecl the
// scan would otherwise stop at the 2, and the name would not be seen to end in front of its '('.
bool IsLetter(char c) { return IsUpper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Takes the first entry that passes all three tests. For XML_ERR_UNDECLARED_ENTITY with str1 "foo"
// and a message without "PEReference", the first entry of that code is passed over and the second
// gives: the entity "foo" is not declared. Without str1 the second fails too, and the third gives:
// an entity is not declared.
std::string PlainMessage(const xmlError& error) {
  // strstr must not be given a null pointer. With the empty string no phrase of the table can
  // match, so only the entries without a phrase remain.
  const char* said = error.message ? error.message : "";
  std::string out;
  // The table is searched from the top on each call. An entry placed below a general one of its
  // code that needs no names would never be reached, so new precise wordings go above it.
  for (const Wording& w : kWordings) {
    // The cheap comparison comes first, so the text is searched only for the few entries that
    // share the code.
    if (w.code != error.code) continue;
    // For example, XML_ERR_ATTRIBUTE_NOT_FINISHED stands both for a value over the length limit
    // and for a missing quote; only "too long" in libxml2's text selects the wording about the
    // limit.
    if (w.phrase && !std::strstr(said, w.phrase)) continue;
    // A false result is no error but sends the search on. The first wording for
    // XML_ERR_TAG_NAME_MISMATCH needs both str1 and str2; if either is missing, the next one,
    // which names no tags, is returned.
    if (Fill(w, error, out)) return out;
  }
  // Reached for a code that is not in the table, and for one whose entries all failed:
  // XML_WAR_ENTITY_REDEFINED has a single wording, which needs str1. The number is then the only
  // trace of the cause, as libxml2's text is left out here too.
  return "the document is not well-formed (parser error " + std::to_string(error.code) + ")";
}

// Tries each "xml" in the text as the start of a function name. In "xmlParseCharRef: invalid" it
// is found at 0, the capital P follows at 3, the name runs up to 15, and the ':' there makes the
// result true. The search is case-sensitive, so "XML declaration" in the service's own wordings is
// not a candidate.
bool NamesParserFunction(std::string_view text) {
  // libxml2's functions are named xmlSomething, htmlSomething or
  // SAX.xmlSomething.
  for (size_t at = text.find("xml"); at != std::string_view::npos; at = text.find("xml", at + 1)) {
    // With a letter or digit in front, "xml" is the inside of a longer word and starts no name.
    // The dot in "SAX.xmlSAX2NotationDecl" is neither, so that name is still examined.
    if (at > 0 && IsLetter(text[at - 1])) continue;
    size_t end = at + 3;
    // The length is tested first because "xml" may be the last thing in the text. Requiring a
    // capital keeps ordinary words out, such as "xmlns" or the quoted "xml" in the wording about
    // processing instruction targets.
    if (end >= text.size() || !IsUpper(text[end])) continue;
    while (end < text.size() && IsLetter(text[end])) ++end;
    // Only these three characters confirm a function name. With another one, or at the end of the
    // text, the search goes on from the character after this "xml".
    if (end < text.size() && (text[end] == ':' || text[end] == '(' || text[end] == ' ')) return true;
  }
  // The prefix "SAX." is enough by itself, wherever it stands and whatever follows it.
  return text.find("SAX.") != std::string_view::npos;
}

}  // namespace vytxml
