#include "XmlEncodings.h"

#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#include <initializer_list>

namespace vytxml {

#if !defined(LIBXML_ICONV_ENABLED) && !defined(LIBXML_ICU_ENABLED)
namespace {

// Bytes 80 to 9F of windows-1252; 0 where the code page defines nothing
// (81, 8D, 8F, 90, 9D), which is refused as a converter with the full
// tables refuses it. The other bytes are Latin-1's.
constexpr unsigned short kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// libxml2's input converter contract: converts as much of `in` as fits in
// `out`, sets both lengths to what was used, and returns the bytes written,
// or -2 at a byte the encoding does not define (the lengths then say how
// far it got, so the byte can be named).
int Windows1252ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const int available = *outlen;
  const int length = *inlen;
  int i = 0;
  int o = 0;
  int result = 0;
  while (i < length) {
    unsigned c = in[i];
    if (c >= 0x80 && c < 0xA0) {
      c = kWindows1252High[c - 0x80];
      if (c == 0) {
        result = -2;
        break;
      }
    }
    const int need = c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
    if (o + need > available) break;
    if (need == 1) {
      out[o++] = static_cast<unsigned char>(c);
    } else if (need == 2) {
      out[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      out[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      out[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    ++i;
  }
  *inlen = i;
  *outlen = o;
  return result < 0 ? result : o;
}

}  // namespace

void RegisterFallbackEncodings() {
  // libxml2 looks handlers up by the upper-cased name and keeps them until
  // it is cleaned up. The service writes UTF-8 only, so no encoder is needed.
  if (xmlFindCharEncodingHandler("WINDOWS-1252") == nullptr) {
    xmlNewCharEncodingHandler("WINDOWS-1252", Windows1252ToUtf8, nullptr);
    xmlAddEncodingAlias("WINDOWS-1252", "CP1252");
  }
  // libxml2 knows Latin-1 by its full names only; these are the other
  // names a converter library answers to.
  for (const char* alias : {"LATIN1", "L1", "ISO_8859-1", "ISO8859-1", "CP819", "IBM819"}) {
    xmlAddEncodingAlias("ISO-8859-1", alias);
  }
}
#else
void RegisterFallbackEncodings() {}
#endif

}  // namespace vytxml
