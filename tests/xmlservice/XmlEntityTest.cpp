// The internal DTD subset: entities expand, attribute defaults apply and
// typed values are normalised; entity bombs are refused with memory bounded;
// nothing outside the text is ever opened.

#include "XmlTestSupport.h"

#ifndef _WIN32
#include <sys/inotify.h>
#endif

using namespace xmltest;

namespace {

// The root's attributes and the text of its children, as "a=1 b=2 | text"
// (elements among the children show as <name>).
std::string Flat(const VYTIDOMElement_var& root) {
  std::string out;
  for (const std::string& a : AttributeList(VYTIDOMNode_var(root))) out += a + " ";
  out += "|";
  for (const VYTIDOMNode_var& c : Children(VYTIDOMNode_var(root))) {
    const std::string kind = KindOf(c);
    if (kind == "element") out += "<" + Name(c) + ">" + [&] {
      std::string inner;
      for (const VYTIDOMNode_var& g : Children(c)) inner += Value(g);
      return inner;
    }();
    else if (kind == "cdata") out += "[" + Value(c) + "]";
    else out += Value(c);
  }
  return out;
}

TEST(XmlEntities, InternalEntitiesExpandInTextAndAttributeValues) {
  const struct {
    const char* what;
    const char* text;
    const char* flat;  // attributes, then the children's text
    const char* kinds;  // the root's children
  } cases[] = {
      {"in text, merged with the text around it", "<!DOCTYPE r [<!ENTITY e 'middle'>]><r>a &e; b</r>", "|a middle b",
       "text"},
      {"in an attribute value", "<!DOCTYPE r [<!ENTITY e 'v'>]><r a='1&e;2'/>", "a=1v2 |", ""},
      {"nested, in text and in a value",
       "<!DOCTYPE r [<!ENTITY in 'I'><!ENTITY out '(&in;&in;)'>]><r a='&out;'>&out;</r>", "a=(II) |(II)", "text"},
      {"declared after the one that uses it", "<!DOCTYPE r [<!ENTITY a '[&b;]'><!ENTITY b 'B'>]><r>&a;</r>",
       "|[B]", "text"},
      {"holding markup", "<!DOCTYPE r [<!ENTITY m 'x<b>bold</b>y'>]><r>&m;</r>", "|x<b>boldy", "text,element,text"},
      {"holding a CDATA section",
       "<!DOCTYPE r [<!ENTITY c 'a<![CDATA[<b>]]>c'>]><r>&c;</r>", "|a[<b>]c", "text,cdata,text"},
      {"with character references, in a value",
       "<!DOCTYPE r [<!ENTITY lt2 '&#38;#60;'><!ENTITY amp2 '&#38;#38;'>]><r a='&lt2;&amp2;'>&lt2;&amp2;</r>",
       "a=<& |<&", "text"},
      {"predefined entities need no declaration", "<r a='&lt;&gt;&amp;&apos;&quot;'>&lt;&gt;&amp;&apos;&quot;</r>",
       "a=<>&'\" |<>&'\"", "text"},
      {"a parameter entity declaring a general one",
       "<!DOCTYPE r [<!ENTITY % p '<!ENTITY g \"from-p\">'> %p;]><r>&g;</r>", "|from-p", "text"},
      {"non-ASCII text", "<!DOCTYPE r [<!ENTITY e 'caf\xC3\xA9 \xE2\x82\xAC'>]><r a='&e;'>&e;</r>",
       "a=caf\xC3\xA9 \xE2\x82\xAC |caf\xC3\xA9 \xE2\x82\xAC", "text"},
  };
  XmlService xml;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = xml.Doc(c.text);
    if (!doc) continue;
    EXPECT_EQ(c.flat, Flat(Root(doc)));
    std::string kinds;
    for (const VYTIDOMNode_var& k : Children(VYTIDOMNode_var(Root(doc)))) kinds += (kinds.empty() ? "" : ",") + KindOf(k);
    EXPECT_EQ(c.kinds, kinds);
  }
}

// A character reference in an entity's value puts that character in the
// replacement text; reading the text again as markup keeps it. In content a
// carriage return stays one; in an attribute value every white-space
// character of the replacement text is a space (XML 1.0 3.3.3).
TEST(XmlEntities, ACarriageReturnFromAReferenceInAnEntityStaysOne) {
  const struct {
    const char* what;
    const char* text;
    const char* flat;
  } cases[] = {
      {"decimal, in text", "<!DOCTYPE r [<!ENTITY e 'a&#13;b'>]><r>&e;</r>", "|a\rb"},
      {"hexadecimal, before a line feed", "<!DOCTYPE r [<!ENTITY e 'a&#xD;&#10;b'>]><r>&e;</r>", "|a\r\nb"},
      {"used twice", "<!DOCTYPE r [<!ENTITY e '&#13;'>]><r>&e;-&e;</r>", "|\r-\r"},
      {"through a nested entity", "<!DOCTYPE r [<!ENTITY i 'x&#13;'><!ENTITY o '(&i;)'>]><r>&o;</r>", "|(x\r)"},
      {"inside markup of the entity", "<!DOCTYPE r [<!ENTITY m '<b>&#13;</b>'>]><r>&m;</r>", "|<b>\r"},
      {"in an attribute value, a space", "<!DOCTYPE r [<!ENTITY e 'a&#13;b'>]><r v='&e;'/>", "v=a b |"},
      {"in an attribute value and in text", "<!DOCTYPE r [<!ENTITY e '&#13;'>]><r v='[&e;]'>&e;</r>",
       "v=[ ] |\r"},
  };
  XmlService xml;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = xml.Doc(c.text);
    if (!doc) continue;
    EXPECT_EQ(c.flat, Flat(Root(doc)));
  }
}

// Where libxml2 2.9, which the service reads through, departs from XML 1.0
// 3.3.3 and the service cannot mend it: a character reference that an
// entity's replacement text holds (the value "&#38;#9;" gives the text
// "&#9;") should put its character into an attribute value as it is, but
// libxml2 turns the tab, line feed or carriage return it gives into a space.
// The value reads as this shows until libxml2 keeps it.
TEST(XmlEntities, AReferenceInAnEntitysTextGivesASpaceInAnAttributeValue) {
  XmlService xml;
  VYTIDOMDocument_var doc =
      xml.Doc("<!DOCTYPE r [<!ENTITY t '&#38;#9;'><!ENTITY n '&#38;#10;'>]><r a='x&t;y' b='x&n;y'>&t;&n;</r>");
  ASSERT_TRUE(doc);
  EXPECT_EQ("a=x y b=x y |\t\n", Flat(Root(doc)));
  // Written directly in the value, the reference keeps its character.
  doc = xml.Doc("<r a='x&#9;y'/>");
  ASSERT_TRUE(doc);
  EXPECT_EQ("a=x\ty |", Flat(Root(doc)));
}

TEST(XmlEntities, EntityErrorsAreRefused) {
  const struct {
    const char* what;
    const char* text;
    const char* mentions;
  } cases[] = {
      {"undeclared, no DOCTYPE", "<r>&nope;</r>", "nope"},
      {"undeclared, with an internal subset", "<!DOCTYPE r [<!ENTITY e 'x'>]><r a='&nope;'/>", "nope"},
      {"a loop", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>", "loop"},
      {"referring to itself", "<!DOCTYPE r [<!ENTITY a 'x&a;'>]><r a='&a;'/>", "loop"},
      {"text that is not well-formed once expanded", "<!DOCTYPE r [<!ENTITY e '<b>'>]><r>&e;</b></r>", ""},
      {"'<' in a value through an entity", "<!DOCTYPE r [<!ENTITY e '&#60;'>]><r a='&e;'/>", "'<'"},
      {"an unparsed entity in content",
       "<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u.bin' NDATA n>]><r>&u;</r>", "the entity \"u\" is unparsed"},
      {"an undeclared parameter entity", "<!DOCTYPE r [ %nope; ]><r/>", "the parameter entity \"nope\" is not declared"},
  };
  XmlService xml;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = xml.Refusal(c.text);
    EXPECT_TRUE(Contains(message, c.mentions)) << message;
    EXPECT_TRUE(Contains(message, "line 1, column")) << message;
  }
}

TEST(XmlEntities, AttributeDefaultsApplyAndTypedValuesAreNormalised) {
  const struct {
    const char* what;
    const char* text;
    std::vector<std::string> attributes;
  } cases[] = {
      {"a default is added after the given ones",
       "<!DOCTYPE r [<!ATTLIST r d CDATA 'dflt'>]><r a='1'/>", {"a=1", "d=dflt"}},
      {"a given value wins over the default", "<!DOCTYPE r [<!ATTLIST r d CDATA 'dflt'>]><r d='mine'/>", {"d=mine"}},
      {"a #FIXED value is added", "<!DOCTYPE r [<!ATTLIST r f CDATA #FIXED 'fx'>]><r/>", {"f=fx"}},
      {"#IMPLIED and #REQUIRED add nothing",
       "<!DOCTYPE r [<!ATTLIST r i CDATA #IMPLIED q CDATA #REQUIRED>]><r/>", {}},
      {"a default beside given ones and a declared one given",
       "<!DOCTYPE r [<!ATTLIST r x CDATA '1' z CDATA '3'>]><r a='0' x='given'/>", {"a=0", "x=given", "z=3"}},
      {"a second declaration of an attribute is ignored",
       "<!DOCTYPE r [<!ATTLIST r x CDATA 'first'><!ATTLIST r x CDATA 'second'>]><r/>", {"x=first"}},
      {"defaults belong to their element only",
       "<!DOCTYPE r [<!ATTLIST other d CDATA 'no'>]><r/>", {}},
      {"a default holding an entity and a reference",
       "<!DOCTYPE r [<!ENTITY e 'E'><!ATTLIST r d CDATA 'a&e;&#66;'>]><r/>", {"d=aEB"}},
      {"NMTOKENS: runs of white space become one space, ends trimmed",
       "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r t='  a \t\n  b   c '/>", {"t=a b c"}},
      {"ID, IDREF, NMTOKEN and enumerations are trimmed",
       "<!DOCTYPE r [<!ATTLIST r i ID #IMPLIED f IDREF #IMPLIED n NMTOKEN #IMPLIED e (x|y) #IMPLIED>]>"
       "<r i=' id1 ' f='  id1' n='tok ' e=' y '/>",
       {"i=id1", "f=id1", "n=tok", "e=y"}},
      {"a typed default is normalised too", "<!DOCTYPE r [<!ATTLIST r t NMTOKENS '  p   q '>]><r/>", {"t=p q"}},
      {"CDATA only turns white space into spaces",
       "<!DOCTYPE r [<!ATTLIST r c CDATA #IMPLIED>]><r c='  a \t\n  b '/>", {"c=  a     b "}},
      {"a character reference to white space stays in CDATA",
       "<!DOCTYPE r [<!ATTLIST r c CDATA #IMPLIED>]><r c='a&#9;&#10;&#13;b'/>", {"c=a\t\n\rb"}},
      {"a prefixed name and attribute", "<!DOCTYPE p:r [<!ATTLIST p:r x:d CDATA 'v'>]><p:r/>", {"x:d=v"}},
      {"an xmlns default is an attribute like any other", "<!DOCTYPE r [<!ATTLIST r xmlns CDATA 'urn:x'>]><r/>",
       {"xmlns=urn:x"}},
      {"spaces from character references are collapsed too",
       "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r t='&#32;a&#32;&#32;b'/>", {"t=a b"}},
      {"spaces from an entity are collapsed too",
       "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED><!ENTITY e ' a  b '>]><r t='&e;'/>", {"t=a b"}},
      {"an undeclared attribute is CDATA", "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r u='  x  y '/>",
       {"u=  x  y "}},
  };
  XmlService xml;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = xml.Doc(c.text);
    if (!doc) continue;
    EXPECT_EQ(c.attributes, AttributeList(VYTIDOMNode_var(Root(doc))));
  }
  // Defaults apply to every element of the name, those an entity makes too.
  VYTIDOMDocument_var many = xml.Doc("<!DOCTYPE r [<!ENTITY m '<e/>'><!ATTLIST e d CDATA 'v'>]><r><e/><e d='g'/>&m;</r>");
  std::string seen;
  for (const VYTIDOMElement_var& e : ChildElements(VYTIDOMNode_var(Root(many)))) {
    for (const std::string& a : AttributeList(VYTIDOMNode_var(e))) seen += a + " ";
  }
  EXPECT_EQ("d=v d=g d=v ", seen);
  // GetAttribute finds a default as it finds a given attribute.
  VYTIDOMDocument_var doc = xml.Doc("<!DOCTYPE r [<!ATTLIST r d CDATA 'dflt'>]><r/>");
  VYTUnicodeString value;
  EXPECT_EQ(S_OK, Root(doc)->GetAttribute("d", value));
  EXPECT_EQ("dflt", S(value));
}

// Declared defaults are added "in declaration order", but with two or more
// of them they come out of order: x, y give y, x; x, y, z give y, z, x;
// w, x, y, z give x, y, z, w. The parser keeps an element's attribute
// declarations in a list where each new one goes second, and the service
// reads that list backwards.
TEST(XmlEntities, DefaultsAreAddedInDeclarationOrder) {
  XmlService xml;
  const struct {
    const char* text;
    std::vector<std::string> attributes;
  } cases[] = {
      {"<!DOCTYPE r [<!ATTLIST r x CDATA '1' y CDATA '2'>]><r/>", {"x=1", "y=2"}},
      {"<!DOCTYPE r [<!ATTLIST r x CDATA '1' y CDATA '2' z CDATA '3'>]><r/>", {"x=1", "y=2", "z=3"}},
      {"<!DOCTYPE r [<!ATTLIST r x CDATA '1'><!ATTLIST r y CDATA '2'><!ATTLIST r z CDATA '3'>]><r a='0'/>",
       {"a=0", "x=1", "y=2", "z=3"}},
      {"<!DOCTYPE r [<!ATTLIST r w CDATA '0' x CDATA '1' y CDATA '2' z CDATA '3'>]><r/>",
       {"w=0", "x=1", "y=2", "z=3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VYTIDOMDocument_var doc = xml.Doc(c.text);
    if (doc) {
      EXPECT_EQ(c.attributes, AttributeList(VYTIDOMNode_var(Root(doc))));
    }
  }
}

// ----- entity bombs -----

// Ten levels of ten references: 10^9 copies of "lol" once expanded.
std::string LaughsSubset() {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    doc += " <!ENTITY lol" + std::to_string(level) + " \"";
    const std::string below = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    for (int i = 0; i < 10; ++i) doc += "&" + below + ";";
    doc += "\">\n";
  }
  return doc;
}

// One entity of `size` bytes referenced `count` times: size * count bytes
// from a text of about size + 3 * count.
std::string Quadratic(size_t size, size_t count, bool inAttribute) {
  std::string refs;
  for (size_t i = 0; i < count; ++i) refs += "&a;";
  const std::string subset = "<!DOCTYPE r [<!ENTITY a \"" + std::string(size, 'x') + "\">]>\n";
  return subset + (inAttribute ? "<r a=\"" + refs + "\"/>" : "<r>" + refs + "</r>");
}

struct Bomb {
  const char* what;
  std::string text;
  const char* mentions;
};

// Parses `text` in a child process whose address space may grow by 512 MiB
// at most; the child reports the parse's code and message.
ChildOutcome ParseInChild(const std::string& text) {
  ChildLimits limits;
  limits.extraAddressSpace = size_t{512} << 20;
  return RunTaskInChild(limits, ChildTask::ParseText(text));
}

// Growth of the child's resident memory a bomb's refusal may cost: a few
// times the expansion allowance, far below what any bomb here would need.
// AddressSanitizer keeps up to 256 MiB of freed blocks aside (its
// quarantine), so there the resident memory also holds what was already
// given back: a nested bomb, stopped by the budget after some 100 000
// expansions that each take and free a parser of their own (2 MiB of growth
// without the sanitizer), fills it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBombMemoryKb = 384 * 1024;
#else
constexpr long kBombMemoryKb = 96 * 1024;
#endif

TEST(XmlEntities, ExpansionBombsAreRefusedWithMemoryBounded) {
  const Bomb bombs[] = {
      {"nested, in text", LaughsSubset() + "]>\n<lolz>&lol9;</lolz>", "bomb"},
      {"nested, in an attribute value", LaughsSubset() + "]>\n<lolz a=\"&lol9;\"/>", "bomb"},
      {"nested, in a declared default", LaughsSubset() + " <!ATTLIST lolz a CDATA \"&lol9;\">\n]>\n<lolz/>", "bomb"},
      {"nested, under many elements", LaughsSubset() + "]>\n<lolz><a>&lol5;</a><a>&lol9;</a></lolz>", "bomb"},
      // 100 KB x 100 000 = 10 GB of text from 400 KB.
      {"quadratic, in text", Quadratic(100000, 100000, false), "bomb"},
      // 10 KB x 900 = 9 MB from 13 KB.
      {"quadratic, in an attribute value", Quadratic(10000, 900, true), "bomb"},
      {"quadratic, over many elements",
       "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'x') + "\">]><r>" + [] {
         std::string many;
         for (int i = 0; i < 20000; ++i) many += "<e>&a;</e>";
         return many;
       }() + "</r>",
       "bomb"},
  };
  for (const Bomb& b : bombs) {
    SCOPED_TRACE(b.what);
    const ChildOutcome child = ParseInChild(b.text);
    ASSERT_TRUE(child.Succeeded()) << child.Describe();
    EXPECT_TRUE(Contains(child.report, "refused: ")) << child.report;
    EXPECT_TRUE(Contains(child.report, "entit")) << child.report;
    EXPECT_TRUE(Contains(child.report, b.mentions)) << child.report;
    EXPECT_LT(child.memoryGrowthKb, kBombMemoryKb) << child.Describe();
  }
}

// A quadratic bomb in one attribute value that grows past the parser's own
// limit on value length (10 MB) is refused with memory bounded, but the
// message only says "AttValue length too long": it does not say that entity
// expansion made the value, so it reads as if the document held a 10 MB
// attribute. Expected: a message naming entity expansion, as for the other
// bombs.
TEST(XmlEntities, QuadraticBombInOneLongValueIsNamedAsABomb) {
  const ChildOutcome child = ParseInChild(Quadratic(100000, 100000, true));
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_TRUE(Contains(child.report, "refused: ")) << child.report;
  EXPECT_TRUE(Contains(child.report, "entit")) << child.report;
  EXPECT_LT(child.memoryGrowthKb, kBombMemoryKb) << child.Describe();
}

TEST(XmlEntities, QuadraticBombInOneLongValueIsRefusedWithMemoryBounded) {
  const ChildOutcome child = ParseInChild(Quadratic(100000, 100000, true));
  ASSERT_TRUE(child.Succeeded()) << child.Describe();
  EXPECT_TRUE(Contains(child.report, "refused: ")) << child.report;
  EXPECT_LT(child.memoryGrowthKb, kBombMemoryKb) << child.Describe();
}

// Flat expansion well past 8 times the text but within the allowance that
// comes on top of it (4 MiB) is ordinary use of entities.
TEST(XmlEntities, ExpansionWithinTheAllowanceIsAccepted) {
  XmlService xml;
  const struct {
    const char* what;
    std::string text;
    size_t expanded;  // bytes of text the tree holds
  } cases[] = {
      {"3 MB of text", Quadratic(1000, 3000, false), 3000000},
      {"3 MB in one value", Quadratic(1000, 3000, true), 3000000},
      {"1 MB over 1000 elements",
       "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'y') + "\">]><r>" + [] {
         std::string many;
         for (int i = 0; i < 1000; ++i) many += "<e>&a;</e>";
         return many;
       }() + "</r>",
       1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VYTIDOMDocument_var doc = xml.Doc(c.text);
    if (!doc) continue;
    size_t total = 0;
    for (const std::string& a : AttributeList(VYTIDOMNode_var(Root(doc)))) total += a.size() - 2;  // "a="
    for (const VYTIDOMNode_var& k : Children(VYTIDOMNode_var(Root(doc)))) {
      total += Value(k).size();
      for (const VYTIDOMNode_var& g : Children(k)) total += Value(g).size();
    }
    EXPECT_EQ(c.expanded, total);
  }
}

// Nested references that multiply the text are judged by the expansion
// budget alone: three levels of ten references (10 000 bytes from a text of
// a few hundred) read, in content and in an attribute value, and so does a
// 100 000-byte value from two levels; six levels (10 MB) are a bomb.
TEST(XmlEntities, NestedExpansionIsJudgedByTheBudget) {
  auto nested = [](int levels, int fanOut, size_t base, const std::string& body) {
    std::string s = "<!DOCTYPE r [<!ENTITY l0 \"" + std::string(base, 'y') + "\">";
    for (int i = 1; i <= levels; ++i) {
      s += "<!ENTITY l" + std::to_string(i) + " \"";
      for (int k = 0; k < fanOut; ++k) s += "&l" + std::to_string(i - 1) + ";";
      s += "\">";
    }
    return s + "]>" + body;
  };
  XmlService xml;
  VYTIDOMDocument_var doc;
  const HRESULT read = xml.ParseText(nested(2, 3, 10, "<r>&l2;</r>"), doc);
  ASSERT_EQ(S_OK, read) << LastErrorMessage(read);
  EXPECT_EQ(std::string(90, 'y'), Value(Children(VYTIDOMNode_var(Root(doc)))[0]));
  VYTIDOMDocument_var content = xml.Doc(nested(3, 10, 10, "<r>&l3;</r>"));
  ASSERT_TRUE(content);
  EXPECT_TRUE(Value(Children(VYTIDOMNode_var(Root(content)))[0]) == std::string(10000, 'y'));
  VYTIDOMDocument_var value = xml.Doc(nested(2, 10, 1000, "<r a=\"&l2;\"/>"));
  ASSERT_TRUE(value);
  EXPECT_TRUE(AttributeList(VYTIDOMNode_var(Root(value))) == std::vector<std::string>{"a=" + std::string(100000, 'y')});
  for (const std::string& text : {nested(6, 10, 10, "<r>&l6;</r>"), nested(6, 10, 10, "<r a=\"&l6;\"/>")}) {
    const std::string message = xml.Refusal(text);
    EXPECT_TRUE(Contains(message, "bomb")) << message;
  }
}

// ----- nothing external is opened -----

#ifndef _WIN32
// Watches files for being opened or read, by anyone. Linux only: on Windows
// the tests below tell that a file was read by what the parse shows.
class OpenWatch {
public:
  OpenWatch() : _Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(_Fd, 0) << std::strerror(errno); }
  ~OpenWatch() {
    if (_Fd >= 0) ::close(_Fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  void Add(const std::string& path) {
    EXPECT_GE(::inotify_add_watch(_Fd, path.c_str(), IN_OPEN | IN_ACCESS), 0) << path << ": " << std::strerror(errno);
  }
  // The number of events since the last call.
  int Events() {
    int count = 0;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(_Fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        ++count;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    return count;
  }

private:
  const int _Fd;
};
#endif

// Replaces every "@" in `pattern` by `target`.
std::string WithTarget(std::string pattern, const std::string& target) {
  for (size_t at; (at = pattern.find('@')) != std::string::npos;) pattern.replace(at, 1, target);
  return pattern;
}

struct ExternalCase {
  const char* what;
  const char* pattern;  // "@" stands for the external file's system id
  const char* names;    // the entity the refusal names; null: accepted
};

const ExternalCase kExternalCases[] = {
    {"general entity in content", "<!DOCTYPE r [<!ENTITY x SYSTEM \"@\">]><r>&x;</r>", "\"x\""},
    {"general entity in an attribute value", "<!DOCTYPE r [<!ENTITY x SYSTEM \"@\">]><r a='&x;'/>", "\"x\""},
    {"general entity in a declared default",
     "<!DOCTYPE r [<!ENTITY x SYSTEM \"@\"><!ATTLIST r a CDATA \"&x;\">]><r/>", "\"x\""},
    {"general entity with a public id", "<!DOCTYPE r [<!ENTITY x PUBLIC \"-//T//E\" \"@\">]><r>&x;</r>", "\"x\""},
    {"general entity inside an internal one",
     "<!DOCTYPE r [<!ENTITY x SYSTEM \"@\"><!ENTITY i \"in &x;\">]><r>&i;</r>", "\"x\""},
    {"parameter entity referenced in the subset", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@\"> %p;]><r/>", "\"p\""},
    {"entity declared through a parameter entity",
     "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY q SYSTEM '@'>\"> %p;]><r>&q;</r>", "\"q\""},
    {"external subset and an entity it would declare", "<!DOCTYPE r SYSTEM \"@\"><r>&e;</r>", "\"e\""},
    {"external subset with a public id and an entity",
     "<!DOCTYPE r PUBLIC \"-//T//D\" \"@\" [<!ENTITY k \"1\">]><r>&k;&e;</r>", "\"e\""},
    {"external subset only", "<!DOCTYPE r SYSTEM \"@\"><r/>", nullptr},
    {"external subset beside an internal one", "<!DOCTYPE r SYSTEM \"@\" [<!ENTITY k \"kept\">]><r>&k;</r>", nullptr},
    {"general entity declared, never used", "<!DOCTYPE r [<!ENTITY x SYSTEM \"@\">]><r/>", nullptr},
    {"parameter entity declared, never used", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"@\">]><r/>", nullptr},
    {"unparsed entity named by an attribute",
     "<!DOCTYPE r [<!NOTATION n SYSTEM \"@\"><!ENTITY u SYSTEM \"@\" NDATA n><!ATTLIST r e ENTITY #IMPLIED>]>"
     "<r e='u'/>",
     nullptr},
};

// The external file named in each case is a FIFO with no writer, whose
// opening would block the parse until the child's hang guard fires, or a
// regular file whose text must never show; on Linux both are watched for
// opens. Windows has neither FIFOs nor the watch: there the regular file is
// the target, and its text showing would tell that it was read.
TEST(XmlEntities, ExternalEntitiesAndSubsetsAreNeverOpened) {
  TempDir dir;
  // Read as an entity or as the external subset, it would show: as text, as
  // an entity the document uses, or as an attribute default.
  const std::string secret =
      dir.Write("secret.ent", "TOP-SECRET<!ENTITY e \"TOP-SECRET\"><!ATTLIST r leaked CDATA \"TOP-SECRET\">");
  struct Target {
    const char* what;
    std::string id;
  };
  std::vector<Target> targets;
#ifndef _WIN32
  const std::string fifo = dir.File("external.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
  OpenWatch watch;
  watch.Add(fifo);
  watch.Add(secret);
  // The watch sees an open of either (the FIFO's made without waiting).
  const int probe = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0) << std::strerror(errno);
  ::close(probe);
  std::ifstream(secret).close();
  ASSERT_GE(watch.Events(), 2);
  targets = {{"FIFO by path", fifo}, {"FIFO by file URL", "file://" + fifo}, {"FIFO by relative id", "external.fifo"}};
#endif
  // A system id is a URI reference, whose separator is "/" on every system
  // (with a Windows backslash in it, the parser drops a parameter entity's
  // declaration as an invalid URI, and the refusal no longer names it).
  const std::string secretId = std::filesystem::u8path(secret).generic_u8string();
  targets.push_back({"regular file by path", secretId});
  targets.push_back({"regular file by file URL", (secretId[0] == '/' ? "file://" : "file:///") + secretId});
  targets.push_back({"regular file by relative id", "secret.ent"});

  ChildLimits limits;
  limits.hangGuardSeconds = 30;
  limits.directory = dir.Path().u8string();  // where relative ids would lead
  for (const auto& target : targets) {
    for (const ExternalCase& c : kExternalCases) {
      SCOPED_TRACE(std::string(target.what) + ": " + c.what);
      const std::string text = WithTarget(c.pattern, target.id);
      const ChildOutcome child = RunTaskInChild(limits, ChildTask::ParseText(text, true));
      ASSERT_TRUE(child.Succeeded()) << "the parse blocked or failed (was the FIFO opened?): " << child.Describe();
#ifndef _WIN32
      EXPECT_EQ(0, watch.Events()) << "the external file was opened";
#endif
      EXPECT_FALSE(Contains(child.report, "TOP-SECRET")) << child.report;
      if (c.names) {
        EXPECT_TRUE(Contains(child.report, "refused: ")) << child.report;
        EXPECT_TRUE(Contains(child.report, std::string("entity ") + c.names)) << child.report;
        EXPECT_TRUE(Contains(child.report, "line 1, column")) << child.report;
      } else {
        EXPECT_TRUE(Contains(child.report, "accepted: ")) << child.report;
      }
    }
  }
}

// The same from a file, whose relative system ids would lead next to it:
// to a FIFO on Linux, to a regular file whose text must never show on
// Windows.
TEST(XmlEntities, ExternalEntitiesOfAFileAreNeverOpened) {
  TempDir dir;
#ifndef _WIN32
  const std::string external = "external.fifo";
  const std::string fifo = dir.File(external);
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
  OpenWatch watch;
  watch.Add(fifo);
  const int probe = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0) << std::strerror(errno);
  ::close(probe);
  ASSERT_GE(watch.Events(), 1);
#else
  const std::string external = "external.ent";
  dir.Write(external, "TOP-SECRET<!ENTITY e \"TOP-SECRET\"><!ATTLIST r leaked CDATA \"TOP-SECRET\">");
#endif
  const struct {
    std::string text;
    const char* names;
  } cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + external + "\">]>\n<r>\n  &x;</r>", "\"x\""},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + external + "\">\n%p;]><r/>", "\"p\""},
      {"<!DOCTYPE r SYSTEM \"" + external + "\">\n<r>&e;</r>", "\"e\""},
      {"<!DOCTYPE r SYSTEM \"" + external + "\"><r/>", nullptr},
  };
  ChildLimits limits;
  limits.hangGuardSeconds = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.Write("document.xml", c.text);
    const ChildOutcome child = RunTaskInChild(limits, ChildTask::ParseFile(path, true));
    ASSERT_TRUE(child.Succeeded()) << "the parse blocked or failed (was the FIFO opened?): " << child.Describe();
#ifndef _WIN32
    EXPECT_EQ(0, watch.Events()) << "the FIFO was opened";
#endif
    EXPECT_FALSE(Contains(child.report, "TOP-SECRET")) << child.report;
    if (c.names) {
      EXPECT_TRUE(Contains(child.report, "entity " + std::string(c.names))) << child.report;
      EXPECT_TRUE(Contains(child.report, "\"" + path + "\"")) << child.report;
    } else {
      EXPECT_EQ("accepted: <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", child.report);
    }
  }
}

}  // namespace
