#ifndef PLM3DTestWindowsHandle_H
#define PLM3DTestWindowsHandle_H
// Windows only: a handle closed with its owner. Includes <windows.h>, so it
// is for files that never include the platform's headers (whose HRESULT and
// ULONG are not the system's).
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace plm3dtest {

// A handle closed with it; null and INVALID_HANDLE_VALUE both mean none.
class OwnedHandle {
public:
  explicit OwnedHandle(HANDLE h = INVALID_HANDLE_VALUE) : _H(h) {}
  ~OwnedHandle() {
    if (Valid()) ::CloseHandle(_H);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE Get() const { return _H; }
  bool Valid() const { return _H != INVALID_HANDLE_VALUE && _H != nullptr; }

private:
  HANDLE _H;
};

}  // namespace plm3dtest

#endif
#endif
