#include "XmlSetup.h"

#include "XmlEncodings.h"
#include "XmlMemory.h"

#include <libxml/parser.h>

#include <mutex>
#include <new>

namespace vytxml {

void Setup() {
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
  });
}

}  // namespace vytxml
