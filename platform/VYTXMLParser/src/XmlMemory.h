#ifndef VYTXML_XmlMemory_H
#define VYTXML_XmlMemory_H
// libxml2's allocations go through the service's hooks, which count, on the
// thread that makes it, every allocation that fails. libxml2 does not report
// every such failure to the caller (an attribute whose copy fails is left
// out of its start tag, and the parse goes on): a parse asks afterwards
// whether one happened while it ran, and fails with E_OUTOFMEMORY if so.

#include <cstddef>

namespace vytxml {

// Routes libxml2's allocation functions through the hooks, once per
// process; the functions in place before (libxml2's own, or whatever the
// process installed) still do the work. Called by Setup() (XmlSetup.h) only,
// before anything else of libxml2.
void InstallMemoryHooks();

// The number of allocations of libxml2 that have failed on this thread.
unsigned long AllocationFailuresOnThisThread();

// Tells whether an allocation of libxml2 failed on this thread since it
// was made.
class AllocationFailures {
public:
  AllocationFailures() : _Start(AllocationFailuresOnThisThread()) {}
  bool Met() const { return AllocationFailuresOnThisThread() != _Start; }

private:
  unsigned long _Start;
};

// malloc and realloc for the service's own blocks (a document's node pages,
// its long texts), which a test can make fail as it can libxml2's
// (VYTXMLParserDiagnostics.h). Freed with std::free.
void* AllocateBlock(std::size_t size);
void* ReallocateBlock(void* block, std::size_t size);

}  // namespace vytxml

#endif
