#include "XmlMemory.h"

#include "VYTXMLParserDiagnostics.h"
#include "XmlSetup.h"

#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vytxml {
namespace {

// The functions in place before the hooks; they do the allocating.
xmlFreeFunc g_Free = nullptr;
xmlMallocFunc g_Malloc = nullptr;
xmlReallocFunc g_Realloc = nullptr;
xmlStrdupFunc g_Strdup = nullptr;

// Set by a test to make chosen allocations fail (VYTXMLParserDiagnostics.h).
std::atomic<bool (*)(std::size_t)> g_Refuse{nullptr};

// Only written when an allocation fails, so that the hooks cost an
// allocation nothing more than a call and a load.
thread_local unsigned long t_Failures = 0;

bool Refused(std::size_t size) {
  bool (*const refuse)(std::size_t) = g_Refuse.load(std::memory_order_relaxed);
  return refuse && refuse(size);
}

template <class T>
T* Noted(T* block) {
  if (!block) ++t_Failures;
  return block;
}

void* Malloc(size_t size) { return Noted(Refused(size) ? nullptr : g_Malloc(size)); }
void* Realloc(void* block, size_t size) { return Noted(Refused(size) ? nullptr : g_Realloc(block, size)); }
char* Strdup(const char* text) { return Noted(Refused(text ? std::strlen(text) + 1 : 0) ? nullptr : g_Strdup(text)); }

// Written under Setup's once only, read after it.
bool g_Installed = false;

}  // namespace

void InstallMemoryHooks() {
  if (g_Installed) return;
  if (xmlMemGet(&g_Free, &g_Malloc, &g_Realloc, &g_Strdup) != 0 || !g_Free || !g_Malloc || !g_Realloc || !g_Strdup) {
    return;  // nothing to chain to: libxml2 keeps its own functions
  }
  g_Installed = xmlMemSetup(g_Free, Malloc, Realloc, Strdup) == 0;
}

unsigned long AllocationFailuresOnThisThread() { return t_Failures; }

void* AllocateBlock(std::size_t size) { return Refused(size) ? nullptr : std::malloc(size); }
void* ReallocateBlock(void* block, std::size_t size) { return Refused(size) ? nullptr : std::realloc(block, size); }

}  // namespace vytxml

bool VYTXMLFailAllocations(bool (*refuse)(std::size_t size)) {
  try {
    vytxml::Setup();
  } catch (...) {
    return false;
  }
  vytxml::g_Refuse.store(refuse, std::memory_order_relaxed);
  return vytxml::g_Installed;
}
