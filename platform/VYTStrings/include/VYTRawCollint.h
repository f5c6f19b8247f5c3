#ifndef VYTRawCollint_H
#define VYTRawCollint_H

#include "VYTStringsExport.h"

#include <vector>

// Collection of int, copied by assignment. Positions are 1-based; access
// outside 1..Size() throws std::out_of_range.
class VYTStrings_API VYTRawCollint {
public:
  VYTRawCollint() = default;

  void Append(int value) { _Items.push_back(value); }
  void RemoveAll() { _Items.clear(); }
  int Size() const { return static_cast<int>(_Items.size()); }

  int& operator[](int position);
  int operator[](int position) const;

  bool operator==(const VYTRawCollint& o) const { return _Items == o._Items; }
  bool operator!=(const VYTRawCollint& o) const { return _Items != o._Items; }

private:
  std::vector<int> _Items;
};

#endif
