#ifndef VYTAdpLargeBlocks_H
#define VYTAdpLargeBlocks_H
// Advice to the system about the library's large blocks of memory (the
// value arrays of a signature, its binary buffer), given before the block
// is first written.
//
// A block of tens of megabytes that is touched page by page costs a page
// fault for every 4 KiB, more time than the copy that fills it. Where the
// system offers larger pages for memory that asks for them (Linux's
// transparent huge pages in "madvise" mode), a large block asks for them,
// as numpy does for its arrays. Elsewhere nothing is done. The advice
// changes no byte and never fails: the block stays the caller's, allocated
// and freed as it was.
//
// Internal to the library; one implementation file per system.

#include <cstddef>

namespace VYTAdpLargeBlocks {

// Blocks smaller than this are left alone: their pages are few, and the
// memory around them is shared with small allocations.
inline constexpr size_t AdviceThreshold = size_t(4) << 20;

// Asks for large pages for the whole pages inside [block, block + bytes),
// when bytes is at least AdviceThreshold.
void AdviseLargePages(void* block, size_t bytes);

// A block of `bytes` bytes for the caller to free with free(), null when
// there is no memory: malloc's, except that a block of AdviceThreshold
// bytes or more starts on a large-page boundary where the system has large
// pages (so that none of its pages but the last few are small ones), and
// asks for them.
void* AllocateForFree(size_t bytes);

}  // namespace VYTAdpLargeBlocks

#endif
