#include "XmlSetup.h"

#include "XmlEncodings.h"
#include "XmlMemory.h"

#include <libxml/parser.h>

#include <atomic>
#include <mutex>
#include <new>

namespace vytxml {

namespace {
// Set once the setup has run whole: every later call (each parse makes
// several) returns after one load, without the once's bookkeeping.
std::atomic<bool> g_Done{false};
}  // namespace

void Setup() {
  if (g_Done.load(std::memory_order_acquire)) return;
  static std::once_flag once;
  std::call_once(once, [] {
    InstallMemoryHooks();
    const AllocationFailures failures;
    xmlInitParser();
    RegisterFallbackEncodings();
    // Half a setup (an encoding not registered, say) would make later
    // parses fail for another reason than the one they give: the once is
    // left undone, and the next call does it again (each step can be redone).
    if (failures.Met()) throw std::bad_alloc();
    g_Done.store(true, std::memory_order_release);
  });
}

}  // namespace vytxml
