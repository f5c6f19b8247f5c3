#ifndef PLM3DFileServicesInternal_H
#define PLM3DFileServicesInternal_H
// What the per-system files of the file services share; no part of the
// interface.

#include <cstddef>
#include <cstdint>
#include <string>

namespace filesvc {
namespace internal {

// A random number for a name no other writer picks (names are made with
// an exclusive create all the same, and drawn again when taken).
uint64_t RandomNumber();
// `count` random lower-case letters and digits (which make no word a file
// name could be told by).
std::string RandomLetters(size_t count);

// Whether `c` separates the names of a path on this system.
bool IsSeparator(char c);

// Removes the new file written beside a target on every way out, a failure
// or an exception, until it has taken the target's place.
template <class Remove>
class Leftover {
public:
  explicit Leftover(Remove remove) : _Remove(remove) {}
  ~Leftover() {
    if (_Armed) _Remove();
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  void Arm() { _Armed = true; }
  void Placed() { _Armed = false; }

private:
  Remove _Remove;
  bool _Armed = true;
};

}  // namespace internal
}  // namespace filesvc

#endif
