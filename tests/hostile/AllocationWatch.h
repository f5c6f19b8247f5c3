#ifndef AllocationWatch_H
#define AllocationWatch_H
// Test-only replacement of the global allocation functions (operator new and
// new[], with their deletes), linked into the executables that need it. It
// records the largest single request made since the last Reset, so that a
// test can tell that hostile input was refused without first allocating
// what it announced; and it can make one chosen allocation fail, the way an
// exhausted heap would (std::bad_alloc, or null from the nothrow forms; null
// from the XML service's malloc).

#include <cstddef>

namespace AllocationWatch {

void Reset();
std::size_t Largest();
// False where the replacement is bypassed (a memory checker that substitutes
// its own allocation functions): Largest() then stays 0.
bool Active();

// Makes the k-th allocation from now on (k >= 1) fail, once; the ones
// before and after it succeed. Counts every thread's requests: those of
// operator new, and those the XML service makes otherwise (its parser
// library's, its trees' memory blocks), which it asks about through its
// test hook and which then fail as the service's malloc would.
void FailAllocation(long k);
// Whether the XML service's own allocations are counted and failed too.
bool ReachesService();
// Fails nothing any more; returns whether the chosen allocation was reached
// (and failed) since FailAllocation.
bool StopFailing();

}  // namespace AllocationWatch

#endif
