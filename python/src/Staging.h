#ifndef PLM3DIndexPythonStaging_H
#define PLM3DIndexPythonStaging_H
// Memory to build a binary buffer in before the library reads it (a new
// signature from numpy values).
//
// The library copies the buffer into the signature, so the buffer lives
// only for the call; a buffer of 10^7 values is 40 MB, and memory freshly
// obtained costs a page fault (and the kernel's zeroing) at every page it
// first touches: as much time again as the copy into it. One region is
// therefore kept between uses, process-wide, and lent to one call at a
// time; a call that finds it taken or too small gets a region of its own,
// which then replaces the kept one when it is larger, up to
// StagingBuffer::KeepAtMost. The content a use wrote (its whole 2 MiB
// pieces) is handed back to the system afterwards where the system allows
// it (Linux: the kernel may take those pages when short of memory, and the
// next use finds them again otherwise), and a region's pages ask for large
// pages where the system has them.

#include <cstddef>

namespace plm3dpy {

class StagingBuffer {
public:
  // The largest region kept between uses; a larger one is returned to the
  // system after its use.
  static constexpr size_t KeepAtMost = size_t(256) << 20;

  // At least `length` bytes, content unspecified. Throws std::bad_alloc
  // when no memory is to be had.
  explicit StagingBuffer(size_t length);
  ~StagingBuffer();
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  char* data() const { return _Region; }

private:
  char* _Region = nullptr;
  size_t _Size = 0;  // the region's size
  size_t _Used = 0;  // the bytes asked for
};

// What differs from system to system (StagingLinux.cpp, StagingOther.cpp).
namespace staging_system {
// Asks for large pages for a region about to be written, where the system
// has them.
void AdviseLargePages(void* region, size_t bytes);
// Tells the system that the content of [region, region + bytes) (whole
// large pages) is no longer needed, so that it may take the pages back
// instead of keeping them for the next use.
void ContentNoLongerNeeded(void* region, size_t bytes);
}  // namespace staging_system

}  // namespace plm3dpy

#endif
