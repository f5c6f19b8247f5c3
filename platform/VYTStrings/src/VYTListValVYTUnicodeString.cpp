/*
 * Gives checked 1-based access to the strings and a linear search by content.
 */
#include "VYTListValVYTUnicodeString.h"

#include <stdexcept>

VYTUnicodeString& VYTListValVYTUnicodeString::operator[](int position) {
  if (position < 1 || position > Size()) throw std::out_of_range("VYTListValVYTUnicodeString: position out of range");
  return _Items[static_cast<size_t>(position - 1)];
}

const VYTUnicodeString& VYTListValVYTUnicodeString::operator[](int position) const {
  return const_cast<VYTListValVYTUnicodeString&>(*this)[position];
}

int VYTListValVYTUnicodeString::Locate(const VYTUnicodeString& s) const {
  // A match at index 0 returns 1, which leaves 0 free to mean not found.
  for (size_t i = 0; i < _Items.size(); ++i)
    if (_Items[i] == s) return static_cast<int>(i + 1);
  return 0;
}
