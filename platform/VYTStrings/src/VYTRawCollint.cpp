/*
 * Gives checked 1-based access; the const overload reuses the range check and returns a copy.
 */
#include "VYTRawCollint.h"

#include <stdexcept>

int& VYTRawCollint::operator[](int position) {
  if (position < 1 || position > Size()) throw std::out_of_range("VYTRawCollint: position out of range");
  return _Items[static_cast<size_t>(position - 1)];
}

int VYTRawCollint::operator[](int position) const { return const_cast<VYTRawCollint&>(*this)[position]; }
