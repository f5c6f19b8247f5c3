// The calling thread's counter where threads end through the C++ runtime's
// thread_local destructors.

#include "LiveCount.h"

// Read by every constructor and destructor of a component: in the static
// block of thread-local storage, one load away, rather than found through
// a call of the dynamic linker's (the library takes a few bytes of that
// block, which the loader keeps room for even when loaded late).
#if defined(__GNUC__) && defined(__ELF__)
#define OM_FAST_TLS __attribute__((tls_model("initial-exec")))
#else
#define OM_FAST_TLS
#endif

namespace om {
namespace {

// The counter, as a plain pointer: read on every count, it needs no guard.
OM_FAST_TLS thread_local ThreadCount* t_Count = nullptr;
// Set once the thread's counter is retired: what the thread still makes or
// destroys after that (in later thread_local destructors) counts as ended.
OM_FAST_TLS thread_local bool t_Ended = false;

// Retires the thread's counter when the thread ends.
struct Retirement {
  ~Retirement() {
    ThreadCount* count = t_Count;
    t_Count = nullptr;
    t_Ended = true;
    Retire(count);
  }
};

// The thread's first count: its counter is made, and retired at its end.
void CountFirst(int64_t delta) noexcept {
  ThreadCount* count = t_Ended ? nullptr : Enlist();
  if (!count) {
    AddEnded(delta);
    return;
  }
  // Its first use registers its destructor for this thread's end.
  static thread_local Retirement retirement;
  (void)retirement;
  t_Count = count;
  Add(*count, delta);
}

}  // namespace

void CountLive(int64_t delta) noexcept {
  if (ThreadCount* count = t_Count) Add(*count, delta);
  else CountFirst(delta);
}

}  // namespace om
