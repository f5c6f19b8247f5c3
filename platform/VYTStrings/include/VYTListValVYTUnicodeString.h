#ifndef VYTListValVYTUnicodeString_H
#define VYTListValVYTUnicodeString_H

#include "VYTStringsExport.h"
#include "VYTUnicodeString.h"

#include <vector>

// List of strings, held by value. Positions are 1-based; access outside
// 1..Size() throws std::out_of_range.
class VYTStrings_API VYTListValVYTUnicodeString {
public:
  VYTListValVYTUnicodeString() = default;

  void Append(const VYTUnicodeString& s) { _Items.push_back(s); }
  void Append(VYTUnicodeString&& s) { _Items.push_back(std::move(s)); }
  void RemoveAll() { _Items.clear(); }
  int Size() const { return static_cast<int>(_Items.size()); }

  VYTUnicodeString& operator[](int position);
  const VYTUnicodeString& operator[](int position) const;

  // First position holding a string equal to `s`, or 0 when none does.
  int Locate(const VYTUnicodeString& s) const;

private:
  // Declared in VYTStringsExtras.h, for the stand-ins themselves.
  friend void VYTListReserve(VYTListValVYTUnicodeString& list, int count);

  std::vector<VYTUnicodeString> _Items;
};

#endif
