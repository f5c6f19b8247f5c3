#include "AllocationWatch.h"

#include "VYTXMLParserDiagnostics.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <cstring>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#endif

namespace {

std::atomic<std::size_t> largest{0};
// Allocations still to go before the one that fails; 0: none fails.
std::atomic<long> countdown{0};
std::atomic<bool> failureMade{false};

// Counts one more request; true for the one chosen to fail.
bool ChosenToFail() {
  long left = countdown.load(std::memory_order_relaxed);
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left != 1) return false;
  failureMade.store(true, std::memory_order_relaxed);
  return true;
}

void* Allocate(std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (ChosenToFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// The XML service's allocations that do not go through operator new (those
// of its parser library, its trees' memory blocks) are asked about through
// its test hook, and counted with the others. Set up when a failure is
// first chosen.
bool RefuseInService(std::size_t) { return ChosenToFail(); }

bool WatchService() {
  static const bool watched = VYTXMLFailAllocations(&RefuseInService);
  return watched;
}

}  // namespace

namespace AllocationWatch {

void Reset() { largest.store(0, std::memory_order_relaxed); }
std::size_t Largest() { return largest.load(std::memory_order_relaxed); }

bool Active() {
  Reset();
  // Through a volatile pointer so that the pair is not optimised away.
  void* (*volatile allocate)(std::size_t) = &::operator new;
  void* p = allocate(12345);
  ::operator delete(p);
  const bool seen = Largest() == 12345;
  Reset();
  return seen;
}

bool ReachesService() { return WatchService(); }

void FailAllocation(long k) {
  WatchService();
  failureMade.store(false, std::memory_order_relaxed);
  countdown.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

bool StopFailing() {
  countdown.store(0, std::memory_order_relaxed);
  return failureMade.exchange(false, std::memory_order_relaxed);
}

}  // namespace AllocationWatch

// Visible to the shared libraries the test loads, whose requests are the
// ones being watched.
#define WATCH_EXPORT __attribute__((visibility("default")))

#ifdef _WIN32
namespace {

// Windows has no symbol interposition: a DLL calls the operator new it
// imports from libstdc++-6.dll, whatever the program defines. So the
// program's replacements are written into the import tables of the DLLs
// loaded with it, and the requests those DLLs make themselves are seen.
// Those made inside libstdc++-6.dll (a std::string growing, a stream) are
// not. Both sides allocate with the same C runtime (msvcrt.dll), so a block
// may be freed by either.
void RouteLibraryAllocations() {
  using New = void* (*)(std::size_t);
  using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
  using Delete = void (*)(void*) noexcept;
  using SizedDelete = void (*)(void*, std::size_t) noexcept;
  using NothrowDelete = void (*)(void*, const std::nothrow_t&) noexcept;
  const std::pair<const char*, ULONG_PTR> routes[] = {
      {"_Znwy", reinterpret_cast<ULONG_PTR>(static_cast<New>(&::operator new))},
      {"_Znay", reinterpret_cast<ULONG_PTR>(static_cast<New>(&::operator new[]))},
      {"_ZnwyRKSt9nothrow_t", reinterpret_cast<ULONG_PTR>(static_cast<NothrowNew>(&::operator new))},
      {"_ZnayRKSt9nothrow_t", reinterpret_cast<ULONG_PTR>(static_cast<NothrowNew>(&::operator new[]))},
      {"_ZdlPv", reinterpret_cast<ULONG_PTR>(static_cast<Delete>(&::operator delete))},
      {"_ZdaPv", reinterpret_cast<ULONG_PTR>(static_cast<Delete>(&::operator delete[]))},
      {"_ZdlPvy", reinterpret_cast<ULONG_PTR>(static_cast<SizedDelete>(&::operator delete))},
      {"_ZdaPvy", reinterpret_cast<ULONG_PTR>(static_cast<SizedDelete>(&::operator delete[]))},
      {"_ZdlPvRKSt9nothrow_t", reinterpret_cast<ULONG_PTR>(static_cast<NothrowDelete>(&::operator delete))},
      {"_ZdaPvRKSt9nothrow_t", reinterpret_cast<ULONG_PTR>(static_cast<NothrowDelete>(&::operator delete[]))},
  };
  HMODULE modules[1024];
  DWORD size = 0;
  if (!::K32EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &size)) return;
  const HMODULE program = ::GetModuleHandleW(nullptr);
  for (DWORD m = 0; m < size / sizeof modules[0] && m < sizeof modules / sizeof modules[0]; ++m) {
    if (modules[m] == program) continue;
    BYTE* const base = reinterpret_cast<BYTE*>(modules[m]);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) continue;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) continue;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
      if (::_stricmp(reinterpret_cast<const char*>(base + d->Name), "libstdc++-6.dll") != 0) continue;
      if (d->OriginalFirstThunk == 0) continue;  // the names are gone
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        for (const auto& route : routes) {
          if (std::strcmp(reinterpret_cast<const char*>(byName->Name), route.first) != 0) continue;
          DWORD protection = 0;
          if (::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) {
            slots->u1.Function = route.second;
            ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
          }
        }
      }
    }
  }
}

// Done as the program starts, once its DLLs are loaded and before any test.
const bool routed = (RouteLibraryAllocations(), true);

}  // namespace
#endif

WATCH_EXPORT void* operator new(std::size_t size) { return Allocate(size); }
WATCH_EXPORT void* operator new[](std::size_t size) { return Allocate(size); }
WATCH_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WATCH_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WATCH_EXPORT void operator delete(void* p) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
WATCH_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
WATCH_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
