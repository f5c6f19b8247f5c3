/*
 * Gives checked access to the list: position 1 is _Items[0], and an empty list throws for every
 * position.
 */
#include "VYTListPtrVYTBaseUnknown.h"

#include <stdexcept>

VYTBaseUnknown*& VYTListPtrVYTBaseUnknown::operator[](int position) {
  if (position < 1 || position > Size()) throw std::out_of_range("VYTListPtrVYTBaseUnknown: position out of range");
  return _Items[static_cast<size_t>(position - 1)];
}

VYTBaseUnknown* VYTListPtrVYTBaseUnknown::operator[](int position) const {
  return const_cast<VYTListPtrVYTBaseUnknown&>(*this)[position];
}
