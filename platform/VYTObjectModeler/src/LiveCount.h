#ifndef VYTObjectModeler_LiveCount_H
#define VYTObjectModeler_LiveCount_H
// The count of live components, kept per thread. A component is made and
// destroyed by the million where documents are built and read, so the
// count is not one shared counter changed by every constructor and
// destructor (a locked read-modify-write each, which also waits for the
// stores before it): every thread changes a counter of its own, which only
// it writes, and a reader sums them. When a thread ends its counter is
// folded into the count of ended threads, so the sum is exact whenever no
// thread is making or destroying components (once threads have joined, say).

#include <atomic>
#include <cstdint>

namespace om {

// One thread's share of the count: the components it made less those it
// destroyed (negative when it destroyed more than it made).
struct ThreadCount {
  std::atomic<int64_t> live{0};
  ThreadCount* prev = nullptr;
  ThreadCount* next = nullptr;
};

// Links a new counter for the calling thread into the list a reader sums;
// null when there is no memory for one.
ThreadCount* Enlist() noexcept;
// Folds `count` into the count of ended threads and takes it out of the
// list (and frees it): its thread is ending.
void Retire(ThreadCount* count) noexcept;

// Adds `delta` to `count`, the calling thread's counter. Only its thread
// writes a counter: a load and a store, no read-modify-write; readers load
// it atomically.
inline void Add(ThreadCount& count, int64_t delta) noexcept {
  count.live.store(count.live.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}
// Adds `delta` to the count of ended threads: for a thread that has no
// counter (it is ending, or none could be made).
void AddEnded(int64_t delta) noexcept;

// Adds `delta` to the live count, on the calling thread's counter, made
// (through Enlist) on its first use and retired when the thread ends. Per
// system, since each tells a thread's end its own way.
void CountLive(int64_t delta) noexcept;
// The live count: every thread's counter and the ended threads' count.
int64_t LiveCount() noexcept;

}  // namespace om

#endif
