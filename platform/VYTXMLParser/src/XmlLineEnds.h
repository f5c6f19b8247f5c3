#ifndef VYTXML_XmlLineEnds_H
#define VYTXML_XmlLineEnds_H
// Line ends made line feeds before the parser sees the text.
//
// XML reads every carriage return, alone or before a line feed, as one line
// feed (XML 1.0, 2.11). The parser does that as it reads, but counts lines
// by line feeds only, so a text whose lines end in a lone carriage return
// would have every place in it reported on line 1. Translating the line ends
// on the way in gives the parser the text it would read anyway, and its
// lines right.
//
// Only texts whose line ends are the bytes 0x0D and 0x0A wherever these
// stand are translated: UTF-8 and the other encodings that keep ASCII as it
// is. A text of 16- or 32-bit units (told by a zero byte among its first
// two, or by a byte order mark) or in EBCDIC (told by "<?xm" in it) passes
// unchanged.

#include <cstddef>
#include <cstring>

namespace vytxml {

class LineEnds {
public:
  using ReadFunction = int (*)(void* context, char* buffer, int size);

  LineEnds(ReadFunction read, void* context) : _Read(read), _Context(context) {}

  // A read callback of the parser's kind, over `context` (a LineEnds).
  static int Read(void* context, char* buffer, int size) {
    return static_cast<LineEnds*>(context)->Next(buffer, size);
  }

private:
  int Next(char* buffer, int size) {
    for (;;) {
      const int got = _Read(_Context, buffer, size);
      if (got <= 0) return got;
      if (_First) {
        _First = false;
        _Translate = Translatable(reinterpret_cast<const unsigned char*>(buffer), static_cast<size_t>(got));
      }
      if (!_Translate) return got;
      const size_t kept = Translate(buffer, static_cast<size_t>(got));
      // A piece that was one line feed ending a carriage return is all
      // gone: read on rather than answer 0, which would end the text.
      if (kept > 0) return static_cast<int>(kept);
    }
  }

  static bool Translatable(const unsigned char* u, size_t n) {
    if (n >= 2 && (u[0] == 0 || u[1] == 0)) return false;
    if (n >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) return false;
    if (n >= 4 && u[0] == 0x4C && u[1] == 0x6F && u[2] == 0xA7 && u[3] == 0x94) return false;
    return true;
  }

  // Turns each carriage return into a line feed and drops the line feed
  // right after one (also across pieces); gives the bytes kept.
  size_t Translate(char* buffer, size_t n) {
    size_t in = 0;
    if (_AfterCR && buffer[0] == '\n') in = 1;
    _AfterCR = false;
    const void* cr = std::memchr(buffer + in, '\r', n - in);
    if (!cr) {
      if (in) std::memmove(buffer, buffer + 1, n - 1);
      return n - in;
    }
    size_t out = 0;
    for (; in < n; ++in) {
      const char c = buffer[in];
      if (c == '\r') {
        buffer[out++] = '\n';
        if (in + 1 < n) {
          if (buffer[in + 1] == '\n') ++in;
        } else {
          _AfterCR = true;
        }
        continue;
      }
      buffer[out++] = c;
    }
    return out;
  }

  ReadFunction _Read;
  void* _Context;
  bool _First = true;
  bool _Translate = false;
  bool _AfterCR = false;
};

}  // namespace vytxml

#endif
