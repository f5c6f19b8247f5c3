// The staging region: mapped anonymous memory, one region kept between uses.

#include "Staging.h"

#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace plm3dpy {

namespace {

// Regions are mapped in whole large pages (2 MiB), so that a region is made
// of large pages only where the system gives them.
constexpr size_t kGranule = size_t(2) << 20;

struct Region {
  char* data = nullptr;
  size_t size = 0;
};

void Unmap(const Region& r) {
  if (r.data) munmap(r.data, r.size);
}

// The region kept between uses, empty while lent or before the first use.
// Nothing is done at exit (the process's end unmaps it), so that a call
// still running on another thread then never meets a destroyed lock.
class KeptRegion {
public:
  // The kept region when it holds `length` bytes; an empty region otherwise.
  Region Take(size_t length) {
    std::lock_guard<std::mutex> lock(_Mutex);
    if (!_Region.data || _Region.size < length) return Region();
    return std::exchange(_Region, Region());
  }
  // Keeps `r` when it is larger than the kept region (unmapping that one),
  // and unmaps it otherwise.
  void Give(Region r) {
    Region dropped = r;
    if (r.size <= StagingBuffer::KeepAtMost) {
      std::lock_guard<std::mutex> lock(_Mutex);
      if (r.size > _Region.size) dropped = std::exchange(_Region, r);
    }
    Unmap(dropped);
  }

private:
  std::mutex _Mutex;
  Region _Region;
};

KeptRegion& Kept() {
  static KeptRegion kept;
  return kept;
}

}  // namespace

StagingBuffer::StagingBuffer(size_t length) {
  Region r = Kept().Take(length);
  if (!r.data) {
    if (length > static_cast<size_t>(-1) - kGranule) throw std::bad_alloc();
    const size_t size = ((length ? length : 1) + kGranule - 1) / kGranule * kGranule;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    r.data = static_cast<char*>(mapped);
    r.size = size;
    staging_system::AdviseLargePages(r.data, r.size);
  }
  _Region = r.data;
  _Size = r.size;
  _Used = length;
}

StagingBuffer::~StagingBuffer() {
  // The whole large pages this use wrote (the pages past them were handed
  // back after the use that wrote them, or are the few of a last, partly
  // written large page, which stay, as a use of less than one does): a
  // part of a large page handed back would split it into small ones.
  const size_t written = _Used / kGranule * kGranule;
  if (written) staging_system::ContentNoLongerNeeded(_Region, written);
  Kept().Give(Region{_Region, _Size});
}

}  // namespace plm3dpy
