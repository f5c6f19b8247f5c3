#include "XmlScreen.h"

#include "XmlLimits.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vytxml {
namespace {

// The bytes that end a run of ordinary bytes inside a start tag: quotes,
// '=', and the '>' or '<' that ends it.
constexpr auto kTagByte = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'"', '\'', '=', '>', '<'}) table[c] = true;
  return table;
}();

// Whether a unit may begin a name (any unit past ASCII may).
bool BeginsName(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Where the first byte from `i` on that is no ordinary byte of a start tag
// is, or `n`.
size_t PastOrdinary(const unsigned char* u, size_t i, size_t n) {
  while (i < n && !kTagByte[u[i]]) ++i;
  return i;
}

// Whether a unit may stand in a name after its first.
bool InName(int c) { return BeginsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a unit may stand in a public identifier.
bool InPublicId(int c) {
  return c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || (c != 0 && std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
}

bool IsPrefixOf(const char* part, size_t n, const char* whole) {
  return std::strlen(whole) >= n && std::memcmp(part, whole, n) == 0;
}

// Eight bytes at a time, for the quick look at a text.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

uint64_t Word(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The high bit of each byte of `w` that is `c`, and no other bit.
uint64_t Matches(uint64_t w, unsigned char c) {
  const uint64_t t = w ^ (kOnes * c);
  return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The last `c` in [from, to), or null.
const unsigned char* FindLast(const unsigned char* from, const unsigned char* to, unsigned char c) {
  while (to - from >= 8 && !Matches(Word(to - 8), c)) to -= 8;
  while (to > from) {
    if (*--to == c) return to;
  }
  return nullptr;
}

// Whether [from, to) holds more than `limit` bytes `c`.
bool HoldsMore(const unsigned char* from, const unsigned char* to, unsigned char c, size_t limit) {
  const void* first = std::memchr(from, c, static_cast<size_t>(to - from));
  if (!first) return false;
  const unsigned char* p = static_cast<const unsigned char*>(first);
  size_t count = 0;
  for (; to - p >= 8; p += 8) {
    count += ((Matches(Word(p), c) >> 7) * kOnes) >> 56;  // the matches, added up in the top byte
    if (count > limit) return true;
  }
  for (; p < to; ++p) count += *p == c;
  return count > limit;
}

// Where the first `c` in [from, to) is, or `to`.
const unsigned char* Find(const unsigned char* from, const unsigned char* to, unsigned char c) {
  if (from >= to) return to;
  const void* at = std::memchr(from, c, static_cast<size_t>(to - from));
  return at ? static_cast<const unsigned char*>(at) : to;
}

// Whether some run of bytes without a '<' holds more than kMaxAttributes
// '='. Such a run is longer than kMaxAttributes bytes, so the text is
// looked at a window of kMaxAttributes + 1 bytes at a time, from a '<' in
// one window (the last, where one stands near its end) to the next. A
// window without one begins a long run, which is counted if the next '='
// comes before the next '<'.
bool HasCrowdedRun(const unsigned char* u, size_t n) {
  constexpr size_t kNearEnd = 64;
  const unsigned char* const end = u + n;
  const unsigned char* p = u;        // where a run begins; those before it are no trouble
  const unsigned char* eq = nullptr;  // the first '=' at or after some earlier p (end: none)
  while (static_cast<size_t>(end - p) > kMaxAttributes) {
    const unsigned char* const window = p + kMaxAttributes + 1;
    const unsigned char* lt = FindLast(window - kNearEnd, window, '<');
    if (!lt) {
      lt = Find(p, window, '<');
      if (lt == window) lt = nullptr;
    }
    if (lt) {
      p = lt + 1;
      continue;
    }
    if (!eq || eq < p) eq = Find(p, end, '=');
    if (eq == end) return false;  // no '=' is left
    const unsigned char* from = window;
    if (eq > window) {
      const unsigned char* next = Find(window, eq, '<');
      if (next != eq) {  // the run ends before the '='
        p = next + 1;
        continue;
      }
      from = eq;
    }
    const unsigned char* next = Find(from, end, '<');
    if (HoldsMore(eq, next, '=', kMaxAttributes)) return true;
    if (next == end) return false;
    p = next + 1;
  }
  return false;
}

}  // namespace

std::string Screen::Reason() const {
  if (_NulFound) return "NUL character (not allowed in XML)";
  return "an element has more than " + std::to_string(kMaxAttributes) + " attributes";
}

bool Screen::Refuse(size_t at, bool nul) {
  _Refused = true;
  _NulFound = nul;
  _Found = at;
  return false;
}

bool Screen::Look(const unsigned char* u, size_t n) {
  if (_Refused) return false;
  if (n == 0) return true;
  if (!_Started) {
    _Started = true;
    if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == '<' && u[1] == 0))) {
      _Width = 2;
      _Low = 0;
    } else if (n >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0 && u[1] == '<'))) {
      _Width = 2;
      _Low = 1;
    }
  }
  const bool ok = Nul(u, n) && Tags(u, n);
  _Seen += n;
  return ok;
}

bool Screen::LookAtText(const unsigned char* u, size_t n) {
  if (_Refused) return false;
  _Started = true;  // bytes, whatever the first two are
  // A start tag ends at the next '<' at the latest (in a value too, as the
  // parser ends it there), so it holds no more '=' than the run of bytes
  // from its '<' to the next. Where no run holds more than kMaxAttributes,
  // no tag is crowded, whatever the bytes are; only where one does is the
  // text read precisely, from its start.
  const bool ok = (_Seen == 0 && !HasCrowdedRun(u, n)) || Tags(u, n);
  _Seen += n;
  return ok;
}

bool Screen::Nul(const unsigned char* u, size_t n) {
  if (_Width == 1) {
    const void* nul = std::memchr(u, 0, n);
    return !nul || Refuse(_Seen + static_cast<size_t>(static_cast<const unsigned char*>(nul) - u), true);
  }
  size_t i = 0;
  if (_Odd >= 0) {  // the unit cut by the last piece's end
    if (_Odd == 0 && u[0] == 0) return Refuse(_Seen - 1, true);
    i = 1;
  }
  for (; i + 1 < n; i += 2) {
    if (u[i] == 0 && u[i + 1] == 0) return Refuse(_Seen + i, true);
  }
  return true;
}

void Screen::SkipPast(const char* pattern, int before2, int before1, bool inDoc) {
  _State = State::Skip;
  _Pattern = pattern;
  _PatternLength = std::strlen(pattern);
  _Before2 = before2;
  _Before1 = before1;
  _SkipInDoc = inDoc;
}

// Takes the next unit of what is skipped: true when it ends the pattern.
bool Screen::SkipMatches(int c) {
  bool matched = false;
  switch (_PatternLength) {
    case 1: matched = c == _Pattern[0]; break;
    case 2: matched = _Before1 == _Pattern[0] && c == _Pattern[1]; break;
    default: matched = _Before2 == _Pattern[0] && _Before1 == _Pattern[1] && c == _Pattern[2]; break;
  }
  _Before2 = _Before1;
  _Before1 = c;
  return matched;
}

// One unit (a byte, or the ASCII of a 16-bit unit, 'x' for any other) at
// offset `at`. False when it makes a start tag crowded.
bool Screen::Unit(int c, size_t at) {
  switch (_State) {
    case State::Out:
      if (c == '<') {
        _TagAt = at;
        _State = State::Lt;
      }
      return true;
    case State::Lt:
      if (c == '!') {
        _Bang[0] = '!';
        _BangLength = 1;
        _State = State::Bang;
      } else if (c == '?') {
        _State = State::PiStart;
      } else if (c == '/') {
        _State = State::EndTag;
      } else {
        BeginTag();
        return Unit(c, at);
      }
      return true;
    case State::PiStart:
      // An instruction without a target opens nothing: the parser reads on
      // from the unit after "<?" as text.
      if (BeginsName(c)) {
        SkipPast("?>", '?', c, false);
        return true;
      }
      _State = State::Out;
      return Unit(c, at);
    case State::EndTag:
      // An end tag holds a name and white space: the parser ends it at the
      // first unit that is neither, and reads on from there as text.
      if (c == '>') {
        _State = State::Out;
      } else if (c == '<') {
        _TagAt = at;
        _State = State::Lt;
      }
      return true;
    case State::Bang: {
      _Bang[_BangLength++] = static_cast<char>(c);
      if (_BangLength == 3 && std::memcmp(_Bang, "!--", 3) == 0) {
        SkipPast("-->", '-', '-', false);  // "<!-->" is a whole comment here
        return true;
      }
      if (_BangLength == 8 && std::memcmp(_Bang, "![CDATA[", 8) == 0) {
        SkipPast("]]>", 'A', '[', false);
        return true;
      }
      if (IsPrefixOf(_Bang, _BangLength, "!--") || IsPrefixOf(_Bang, _BangLength, "![CDATA[")) return true;
      if (_InContent) {
        // After a start tag, "<!" opens nothing else: the parser reads on
        // from the '!' as text.
        _State = State::Out;
      } else {
        // The DOCTYPE (or a declaration the parser will refuse), read from
        // its '!' on.
        _State = State::Head;
        _Step = Step::Keyword;
        _WordAt = 0;
      }
      const size_t length = _BangLength;
      char held[sizeof _Bang];
      std::memcpy(held, _Bang, length);
      for (size_t k = 0; k < length; ++k)
        if (!Unit(static_cast<unsigned char>(held[k]), at)) return false;
      return true;
    }
    case State::Skip:
      if (SkipMatches(c)) {
        if (!_SkipInDoc) {
          _State = State::Out;
          return true;
        }
        // Inside the DOCTYPE the pattern's last units are read again, as
        // part of it (the '>' of "-->" or "?>" may end it).
        _State = State::Doc;
        for (size_t k = 1; k < _PatternLength; ++k) Unit(static_cast<unsigned char>(_Pattern[k]), at);
      }
      return true;
    case State::Head:
      return HeadUnit(c, at);
    case State::SubsetEnd:
      // After the internal subset's ']': white space, then its '>' or what
      // the parser reads on from.
      if (IsBlank(c)) return true;
      _State = State::Out;
      return c == '>' || Unit(c, at);
    case State::Doc:
      if (_Quote) {
        if (c == _Quote) {
          _Quote = 0;
          _Pubid = false;
        } else if (_Pubid && !InPublicId(c)) {
          // The parser ends a public identifier here, and reads on from it.
          _Quote = 0;
          _Pubid = false;
          return Unit(c, at);
        }
        return true;
      }
      if (_Tokens >= 0) DeclUnit(c);
      // The parser reads a public identifier only from a quote.
      if (_PubidNext && !IsBlank(c) && c != '"' && c != '\'') _PubidNext = false;
      if (c == '<') {
        _TagAt = at;
        _State = State::DocLt;
      } else if (c == '"' || c == '\'') {
        _Quote = c;
        _Pubid = _PubidNext;
        _PubidNext = false;
        _Tokens = -1;
      } else if (c == '[') {
        ++_Depth;
      } else if (c == ']') {
        if (--_Depth == 0 && _Subset) _State = State::SubsetEnd;
      } else if (c == '>' && _Depth <= 0) {
        _State = State::Out;
      }
      return true;
    case State::DocLt:
      if (c == '?') {
        SkipPast("?>", -1, -1, true);
      } else if (c == '!') {
        _State = State::DocLtBang;
      } else {
        // No declaration: the parser ends the DOCTYPE in error before it,
        // and may read it as the root's start tag.
        BeginTag();
        return Unit(c, at);
      }
      return true;
    case State::DocLtBang:
      if (c == '-') {
        _State = State::DocLtBangDash;
      } else {
        _State = State::Doc;
        _Tokens = 0;  // a declaration's words are followed to its first literal
        _WordLength = 0;
        _Entity = _Notation = _Percent = _PubidNext = false;
        return Unit(c, at);
      }
      return true;
    case State::DocLtBangDash:
      if (c == '-') {
        SkipPast("-->", -1, -1, true);
      } else {
        _State = State::Doc;
        return Unit(c, at);
      }
      return true;
    case State::Tag:
      if (_Quote) {
        // A '<' ends the value and the tag with it: the parser stops there
        // and reads on from it as markup.
        if (c == _Quote) {
          _Quote = 0;
        } else if (c == '<') {
          _Quote = 0;
          return TagUnit(c, at);
        }
        return true;
      }
      return TagUnit(c, at);
  }
  return true;
}

// The DOCTYPE before its internal subset, read as the parser reads it: a
// name, an external identifier (SYSTEM and a literal, or PUBLIC and two),
// then '[' or any one unit (its '>' most often) that ends it; and after
// that unit, '[' for the subset still. A quote the parser does not take for
// a literal is such a unit, and a public identifier ends at the first unit
// it may not hold.
bool Screen::HeadUnit(int c, size_t at) {
  switch (_Step) {
    case Step::Keyword:
      if (c == "!DOCTYPE"[_WordAt]) {
        if (++_WordAt == 8) _Step = Step::BeforeName;
        return true;
      }
      // No DOCTYPE: a declaration the parser stops at.
      _State = State::Doc;
      _Subset = false;
      _Depth = 0;
      _Quote = 0;
      return Unit(c, at);
    case Step::BeforeName:
      if (IsBlank(c)) return true;
      if (BeginsName(c)) {
        _Step = Step::Name;
        return true;
      }
      _Step = Step::BeforeId;
      return HeadUnit(c, at);
    case Step::Name:
      if (InName(c)) return true;
      _Step = Step::BeforeId;
      return HeadUnit(c, at);
    case Step::BeforeId:
      if (IsBlank(c)) return true;
      if (c == 'S' || c == 'P') {
        _Word = c == 'S' ? "SYSTEM" : "PUBLIC";
        _WordAt = 1;
        _Step = Step::Id;
        return true;
      }
      _Step = Step::AfterId;
      return HeadUnit(c, at);
    case Step::Id:
      if (c == _Word[_WordAt]) {
        if (++_WordAt == 6) {
          _Step = Step::BeforeLiteral;
          _Pubid = _Word[0] == 'P';
        }
        return true;
      }
      // No identifier: the parser ends the DOCTYPE past the word's first
      // unit and reads on from its second.
      _Step = Step::AfterEnd;
      for (size_t k = 1; k < _WordAt; ++k)
        if (!Unit(static_cast<unsigned char>(_Word[k]), at)) return false;
      return Unit(c, at);
    case Step::BeforeLiteral:
      if (IsBlank(c)) return true;
      if (c == '"' || c == '\'') {
        _Quote = c;
        _Step = Step::Literal;
        return true;
      }
      _Step = Step::AfterId;
      return HeadUnit(c, at);
    case Step::Literal:
      if (c == _Quote) {
        _Quote = 0;
        _Step = _Pubid ? Step::BeforeLiteral : Step::AfterId;
        _Pubid = false;
        return true;
      }
      if (_Pubid && !InPublicId(c)) {  // a system literal may follow from here
        _Quote = 0;
        _Pubid = false;
        _Step = Step::BeforeLiteral;
        return HeadUnit(c, at);
      }
      if (c < 0x20 && !IsBlank(c)) {  // no character: the literal ends before it
        _Quote = 0;
        _Step = Step::AfterId;
        return HeadUnit(c, at);
      }
      return true;
    case Step::AfterId:
      if (IsBlank(c)) return true;
      if (c != '[') {
        _Step = Step::AfterEnd;
        return true;
      }
      break;
    case Step::AfterEnd:
      if (c != '[') {
        _State = State::Out;
        return Unit(c, at);
      }
      break;
  }
  // The internal subset.
  _State = State::Doc;
  _Subset = true;
  _Depth = 1;
  _Quote = 0;
  return true;
}

// A unit of a declaration in the internal subset, outside literals, before
// its first: whether the literal to come is the public identifier of an
// entity or a notation ("<!ENTITY [%] name PUBLIC", "<!NOTATION name PUBLIC").
void Screen::DeclUnit(int c) {
  const bool inWord = !IsBlank(c) && c != '"' && c != '\'' && c != '<' && c != '>' && c != '[' && c != ']';
  if (inWord) {
    if (_WordLength < sizeof _DeclWord) _DeclWord[_WordLength] = static_cast<char>(c);
    ++_WordLength;
    return;
  }
  if (_WordLength == 0) return;
  const std::string_view word(_DeclWord, _WordLength <= sizeof _DeclWord ? _WordLength : 0);
  _WordLength = 0;
  switch (_Tokens++) {
    case 0:
      _Entity = word == "ENTITY";
      _Notation = word == "NOTATION";
      if (!_Entity && !_Notation) _Tokens = -1;
      return;
    case 1:
      _Percent = _Entity && word == "%";
      return;
    default:
      if (_Tokens - 1 == (_Percent ? 3 : 2)) {
        _PubidNext = word == "PUBLIC";
        _Tokens = -1;
      }
      return;
  }
}

void Screen::BeginTag() {
  _State = State::Tag;
  _Quote = 0;
  _Equals = 0;
  _InContent = true;
}

bool Screen::TagUnit(int c, size_t at) {
  if (c == '"' || c == '\'') {
    _Quote = c;
  } else if (c == '=') {
    if (++_Equals > kMaxAttributes) return Refuse(_TagAt, false);
  } else if (c == '>') {
    _State = State::Out;
  } else if (c == '<') {  // a new tag begins; the parser refuses this one
    _TagAt = at;
    _State = State::Lt;
  }
  return true;
}

bool Screen::Tags(const unsigned char* u, size_t n) {
  if (_Width == 2) {
    size_t i = 0;
    if (_Odd >= 0) {
      const unsigned char first = static_cast<unsigned char>(_Odd);
      const unsigned char pair[2] = {first, u[0]};
      _Odd = -1;
      const int c = pair[1 - _Low] != 0 ? 'x' : pair[_Low];
      if (!Unit(c, _Seen - 1)) return false;
      i = 1;
    }
    for (; i + 1 < n; i += 2) {
      const int c = u[i + 1 - _Low] != 0 ? 'x' : u[i + _Low];
      if (!Unit(c, _Seen + i)) return false;
    }
    if (i < n) _Odd = u[i];
    return true;
  }
  // Bytes: straight to what matters in each state; the rest a byte at a
  // time. The next '<' is looked for once, for the value it may end and
  // for the tag it begins.
  const auto find = [u, n](size_t from) {
    const void* at = std::memchr(u + from, '<', n - from);
    return at ? static_cast<size_t>(static_cast<const unsigned char*>(at) - u) : n;
  };
  size_t lt = find(0);
  const auto nextLt = [&](size_t from) {
    if (lt < from) lt = find(from);
    return lt;
  };
  size_t i = 0;
  while (i < n) {
    switch (_State) {
      case State::Out: {
        i = nextLt(i);
        if (i == n) return true;
        _TagAt = _Seen + i;
        ++i;
        // Most often a start tag, whose first byte is read as part of it.
        if (i < n && u[i] != '!' && u[i] != '?' && u[i] != '/') {
          BeginTag();
        } else {
          _State = State::Lt;
        }
        break;
      }
      case State::Tag:
        // To the tag's end: its ordinary bytes skipped, each value to its
        // closing quote (or to a '<' before it, read again as markup).
        while (_State == State::Tag) {
          if (_Quote) {
            const void* close = std::memchr(u + i, _Quote, n - i);
            const size_t end = close ? static_cast<size_t>(static_cast<const unsigned char*>(close) - u) : n;
            if (nextLt(i) < end) {
              i = lt;
              _Quote = 0;
            } else if (!close) {
              return true;
            } else {
              i = end + 1;
              _Quote = 0;
              continue;
            }
          }
          i = PastOrdinary(u, i, n);
          if (i == n) return true;
          if (!TagUnit(u[i], _Seen + i)) return false;
          ++i;
        }
        break;
      case State::EndTag: {
        while (i < n && u[i] != '>' && u[i] != '<') ++i;
        if (i == n) return true;
        if (!Unit(u[i], _Seen + i)) return false;
        ++i;
        break;
      }
      case State::Skip: {
        // Every pattern ends in '>': straight to the next one.
        const void* gt = std::memchr(u + i, '>', n - i);
        if (!gt) {
          if (n - i >= 2) _Before2 = u[n - 2];
          else _Before2 = _Before1;
          _Before1 = u[n - 1];
          return true;
        }
        const size_t q = static_cast<size_t>(static_cast<const unsigned char*>(gt) - u);
        if (q >= i + 2) {
          _Before2 = u[q - 2];
          _Before1 = u[q - 1];
        } else if (q == i + 1) {
          _Before2 = _Before1;
          _Before1 = u[q - 1];
        }
        if (!Unit('>', _Seen + q)) return false;
        i = q + 1;
        break;
      }
      default:
        if (!Unit(u[i], _Seen + i)) return false;
        ++i;
        break;
    }
  }
  return true;
}

void Locator::Feed(const unsigned char* u, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = u[i];
    if (c == '\n' || c == '\r') {
      if (!(c == '\n' && _AfterCR)) ++_Line;
      _AfterCR = c == '\r';
      _Characters = 0;
      continue;
    }
    _AfterCR = false;
    if ((c & 0xC0) != 0x80) ++_Characters;  // not a continuation byte
  }
}

}  // namespace vytxml
