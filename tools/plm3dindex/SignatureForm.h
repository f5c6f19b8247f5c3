#ifndef PLM3DIndexSignatureForm_H
#define PLM3DIndexSignatureForm_H
// What the tool and the Python module both ask of a signature: how a stored
// signature's form is told from its first bytes, and its two counts.

#include "VYTIIndexSignature.h"

#include <cstddef>
#include <string_view>

namespace plm3dtool {

// An XML document starts, after an optional byte-order mark and white
// space, with '<'; a UTF-16 document with its byte-order mark. Anything else
// is taken for a binary buffer, which starts with its version word.
inline bool LooksLikeXml(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return true;
  size_t i = head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
  return i < head.size() && head[i] == '<';
}

// The number of values (0 when it has none).
inline unsigned int Dimension(VYTIIndexSignature* sig) {
  unsigned int n = 0;
  sig->GetDimension(&n);
  return n;
}

// The number of preconditioning values (0 when it has none).
inline unsigned int PrecondCount(VYTIIndexSignature* sig) {
  unsigned int n = 0;
  sig->GetPreCondDim(&n);
  return n;
}

}  // namespace plm3dtool

#endif
