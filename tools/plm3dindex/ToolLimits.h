#ifndef PLM3DIndexToolLimits_H
#define PLM3DIndexToolLimits_H
// The bounds of the plm3dindex tool, in one place, each with its reason.
// (The XML document service has bounds of its own, which hold for the
// documents the tool hands it as well.)

#include <cstddef>
#include <cstdint>

// A signature buffer: its length is a signed 32-bit integer at the
// interface, so no buffer can be longer.
constexpr uint64_t kBufferLimit = 0x7FFFFFFF;

// An XML document or a value file: held in memory whole and parsed there,
// so the tool's memory stays within a few times this.
constexpr uint64_t kDocumentLimit = uint64_t(1) << 30;

// What an input that has no size to be told by (a pipe, a FIFO, a device)
// is read in at a time: the held bytes grow by this much, never by what a
// writer claims.
constexpr size_t kReadChunk = size_t(1) << 20;

// How much of the library's diagnostics the tool keeps to tell the reason
// of a failure from; they are all passed on to standard error all the same.
constexpr size_t kKeptDiagnostics = 65536;

#endif
