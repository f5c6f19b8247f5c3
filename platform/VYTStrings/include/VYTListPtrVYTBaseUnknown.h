#ifndef VYTListPtrVYTBaseUnknown_H
#define VYTListPtrVYTBaseUnknown_H

#include "VYTStringsExport.h"

#include <vector>

class VYTBaseUnknown;

// List of component pointers. It neither takes nor gives back references:
// whoever fills it decides who releases the entries. Positions are 1-based;
// access outside 1..Size() throws std::out_of_range. Null entries are allowed.
class VYTStrings_API VYTListPtrVYTBaseUnknown {
public:
  VYTListPtrVYTBaseUnknown() = default;

  void Append(VYTBaseUnknown* p) { _Items.push_back(p); }
  void RemoveAll() { _Items.clear(); }
  int Size() const { return static_cast<int>(_Items.size()); }

  VYTBaseUnknown*& operator[](int position);
  VYTBaseUnknown* operator[](int position) const;

private:
  std::vector<VYTBaseUnknown*> _Items;
};

#endif
