#include "LiveCount.h"

#include <memory>
#include <mutex>
#include <new>

namespace om {
namespace {

// The counters of running threads and what ended threads (and changes
// made where a thread had no counter) leave behind. Both are constant
// initialised, so they can be used at any point of the process's life.
std::mutex g_Lock;
ThreadCount* g_Threads = nullptr;  // under g_Lock
std::atomic<int64_t> g_Ended{0};

}  // namespace

ThreadCount* Enlist() noexcept {
  std::unique_ptr<ThreadCount> made;
  try {
    made = std::make_unique<ThreadCount>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_Lock);
  made->next = g_Threads;
  if (g_Threads) g_Threads->prev = made.get();
  g_Threads = made.get();
  return made.release();  // the list holds it until Retire
}

void Retire(ThreadCount* count) noexcept {
  if (!count) return;
  std::unique_ptr<ThreadCount> owned(count);
  std::lock_guard<std::mutex> guard(g_Lock);
  // Under the lock, so that a reader sees the counter either in the list
  // or folded into g_Ended, never in both or neither.
  g_Ended.fetch_add(count->live.load(std::memory_order_relaxed), std::memory_order_relaxed);
  if (count->prev) count->prev->next = count->next;
  else g_Threads = count->next;
  if (count->next) count->next->prev = count->prev;
}

void AddEnded(int64_t delta) noexcept { g_Ended.fetch_add(delta, std::memory_order_relaxed); }

int64_t LiveCount() noexcept {
  std::lock_guard<std::mutex> guard(g_Lock);
  int64_t sum = g_Ended.load(std::memory_order_relaxed);
  for (const ThreadCount* t = g_Threads; t; t = t->next) sum += t->live.load(std::memory_order_relaxed);
  return sum;
}

}  // namespace om
