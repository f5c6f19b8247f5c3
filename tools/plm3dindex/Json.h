#ifndef PLM3DIndexJson_H
#define PLM3DIndexJson_H
// Pieces of the tool's JSON records, written as they go so that a record of
// any size costs no more memory than one of its items.

#include <string>
#include <string_view>
#include <vector>

// Strings of a record whose bytes were not all UTF-8: JSON holds only
// Unicode text, so such bytes are replaced by U+FFFD and the record lists
// where (JSON pointers) under "replaced_invalid_utf8".
class JsonReplacements {
public:
  // `text` as a JSON string literal; `pointer` names it in the record.
  std::string String(std::string_view text, const std::string& pointer);
  bool Any() const { return !_Pointers.empty(); }
  // The list as a JSON array.
  std::string List() const;

private:
  std::vector<std::string> _Pointers;
};

// A float as a JSON number in its shortest round-trip form; NaN and the
// infinities, which JSON has no number for, as the strings the text view
// prints ("nan", "-inf").
std::string JsonFloat(float value);
std::string JsonDouble(double value);

#endif
