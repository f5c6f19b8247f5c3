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
  // Appends an empty string and gives it, to be filled where it lies.
  VYTUnicodeString& AppendEmpty() { return _Items.emplace_back(); }
  // Removes the last string, if any.
  void RemoveLast() {
    if (!_Items.empty()) _Items.pop_back();
  }
  void RemoveAll() { _Items.clear(); }
  void Reserve(int count) { if (count > 0) _Items.reserve(static_cast<size_t>(count)); }
  int Size() const { return static_cast<int>(_Items.size()); }

  VYTUnicodeString& operator[](int position);
  const VYTUnicodeString& operator[](int position) const;

  // First position holding a string equal to `s`, or 0 when none does.
  int Locate(const VYTUnicodeString& s) const;

private:
  std::vector<VYTUnicodeString> _Items;
};

#endif
