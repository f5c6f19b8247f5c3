// The calling thread's counter on Windows: held in a fiber-local slot whose
// callback retires it when the thread ends. Not a thread_local object with
// a destructor: MinGW's emulated thread-local storage can be given back
// before such destructors run at thread exit.

#include "LiveCount.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace om {
namespace {

void WINAPI RetireAtThreadEnd(void* count) { Retire(static_cast<ThreadCount*>(count)); }

// The slot, freed when the library is unloaded (its callback then retires
// the counters still held).
struct Slot {
  DWORD index = ::FlsAlloc(&RetireAtThreadEnd);
  ~Slot() {
    // What is destroyed after this counts as ended.
    if (index != FLS_OUT_OF_INDEXES) ::FlsFree(index);
    index = FLS_OUT_OF_INDEXES;
  }
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

}  // namespace

void CountLive(int64_t delta) noexcept {
  const DWORD index = TheSlot().index;
  if (index != FLS_OUT_OF_INDEXES) {
    if (void* held = ::FlsGetValue(index)) {
      Add(*static_cast<ThreadCount*>(held), delta);
      return;
    }
    if (ThreadCount* count = Enlist()) {
      if (::FlsSetValue(index, count)) {
        Add(*count, delta);
        return;
      }
      Retire(count);
    }
  }
  AddEnded(delta);
}

}  // namespace om
