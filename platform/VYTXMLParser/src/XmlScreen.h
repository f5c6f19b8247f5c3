#ifndef VYTXML_XmlScreen_H
#define VYTXML_XmlScreen_H
// What is refused in a document's bytes before the parser sees them, and
// where a byte stands in lines and columns. Both take the bytes in pieces,
// as a file is read, and carry what they need from one piece to the next,
// so a text is screened the same whether it comes whole or cut anywhere.

#include <cstddef>
#include <string>

namespace vytxml {

// Finds, in bytes given in order, a NUL character or a start tag with more
// than kMaxAttributes attributes. XML allows no NUL character, and the
// parser would take one for the end of its input; its duplicate check would
// spend the square of the number of attributes on a crowded tag.
//
// A text of 16-bit units (told by its byte order mark or its first '<' in
// its first two bytes) is looked at a unit at a time, any other text a byte
// at a time; so the first piece must hold the first two bytes (when the text
// has them). A tag is found by a quick pass over the raw text (ASCII
// compatible encodings, or UTF-16 of either byte order): it counts the '='
// outside quotes in each start tag and skips comments, CDATA sections,
// processing instructions, end tags and the DOCTYPE, each where the parser
// ends it: after an error the parser reads on, and takes a later '<' for
// markup. So a start tag ends at its '>' or at the next '<', in a value
// too; an end tag at the first unit that is no name or white space; "<?"
// without a target, and "<!" opening no comment or CDATA section past the
// first start tag, open nothing; the DOCTYPE's head is read as the parser
// reads it; a public identifier ends at the first unit it may not hold; and
// a '<' in the DOCTYPE that begins no declaration begins a start tag. Where
// it might misread (a unit past ASCII, taken for one that may stand in a
// name or a public identifier), it only ever counts fewer.
class Screen {
public:
  // What the bytes are: a document, or the text of an entity, which is
  // content (no DOCTYPE stands in it).
  enum class Text { Document, Content };
  explicit Screen(Text text = Text::Document) : _InContent(text == Text::Content) {}

  // Looks at the next `n` bytes. False when what has been looked at holds
  // what is refused: Offset() and Reason() then say where and what, and
  // nothing more is looked at. Within one piece a NUL is found first.
  bool Look(const unsigned char* bytes, size_t n);
  // The same for the whole of a UTF-8 text known to hold no NUL (refused
  // before), on a screen that has looked at nothing: it is looked at for
  // tags only, a byte at a time, and first quickly for a run of more than
  // kMaxAttributes '=' without a '<' between, which a crowded tag needs;
  // a text without one is let through as it stands. Nothing is looked at
  // after it.
  bool LookAtText(const unsigned char* bytes, size_t n);
  size_t Offset() const { return _Found; }
  std::string Reason() const;

private:
  enum class State { Out, Lt, Bang, PiStart, EndTag, Skip, Head, SubsetEnd, Doc, DocLt, DocLtBang, DocLtBangDash, Tag };
  // Where the DOCTYPE's head is read to.
  enum class Step { Keyword, BeforeName, Name, BeforeId, Id, BeforeLiteral, Literal, AfterId, AfterEnd };
  bool Nul(const unsigned char* u, size_t n);
  bool Tags(const unsigned char* u, size_t n);
  bool Unit(int c, size_t at);
  bool HeadUnit(int c, size_t at);
  void DeclUnit(int c);
  void BeginTag();
  // A unit of a start tag outside quotes.
  inline bool TagUnit(int c, size_t at);
  bool Refuse(size_t at, bool nul);
  void SkipPast(const char* pattern, int before2, int before1, bool inDoc);
  bool SkipMatches(int c);

  bool _Started = false;
  int _Width = 1;     // 1: bytes; 2: 16-bit units
  int _Low = 0;       // for units: which byte of a unit holds its low half
  size_t _Seen = 0;   // bytes looked at so far
  int _Odd = -1;      // for units: the first byte of a unit cut by a piece's end
  bool _Refused = false;
  bool _NulFound = false;
  size_t _Found = 0;

  State _State = State::Out;
  bool _InContent;  // past the first start tag, or in an entity's text
  size_t _TagAt = 0;       // the '<' of the construct being read
  char _Bang[9] = {};      // what follows "<" from its '!', while it may open a comment or a CDATA section
  size_t _BangLength = 0;
  const char* _Pattern = nullptr;  // what ends the construct being skipped
  size_t _PatternLength = 0;
  int _Before1 = -1, _Before2 = -1;  // the last two units within what is skipped
  bool _SkipInDoc = false;
  Step _Step = Step::Keyword;
  const char* _Word = "";  // the keyword being matched, to _WordAt
  size_t _WordAt = 0;
  bool _Pubid = false;   // the literal read, or the next, is a public identifier
  bool _Subset = false;  // the DOCTYPE's internal subset is read
  int _Tokens = -1;      // words of the declaration read, while they are followed
  char _DeclWord[8] = {};
  size_t _WordLength = 0;
  bool _Entity = false, _Notation = false, _Percent = false;
  bool _PubidNext = false;  // the next literal is a public identifier
  int _Depth = 0;
  int _Quote = 0;
  size_t _Equals = 0;
};

// Line and column (characters of UTF-8, counted from 1) at the end of the
// bytes given in order. A line ends at a line feed, a carriage return, or
// the two together.
class Locator {
public:
  void Feed(const unsigned char* bytes, size_t n);
  int Line() const { return _Line; }
  int Column() const { return _Characters + 1; }

private:
  int _Line = 1;
  int _Characters = 0;
  bool _AfterCR = false;
};

}  // namespace vytxml

#endif
