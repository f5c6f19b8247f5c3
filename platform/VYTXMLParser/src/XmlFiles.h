#ifndef VYTXML_XmlFiles_H
#define VYTXML_XmlFiles_H
// Replacing a file so that a failure never loses the one that was there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vytxml {

// Writes a file at `path` through `write` (true when everything was
// written). A regular file, or a path with no file yet, is replaced
// durably: the text goes to a new file in the same directory, which is
// flushed to disk and then renamed over the target, so the target is either
// the old file, whole, or the new one. A new target gets the permissions a
// plain create gives (the process's umask applies); an existing one keeps
// its mode. A symbolic link is followed: the file it names is replaced and
// the link stays. Anything else that exists there (a device, a pipe) is
// written in place. On failure the new file is removed, `reason` says why,
// and false is returned.
//
// Paths are UTF-8. On Windows they are opened through the wide-character
// API, and an existing file is replaced with ReplaceFileW, which keeps its
// attributes and security; the new file is flushed first.
bool ReplaceWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& reason);

// The bytes of a whole file, in pieces of kPieceSize bytes (the last one
// may be shorter): piece k holds the bytes from k * kPieceSize on. A reader
// lets each piece go once it has taken it, so a file is never held twice.
struct FileBytes {
  static constexpr unsigned kPieceBits = 20;
  static constexpr size_t kPieceSize = size_t{1} << kPieceBits;
  std::vector<std::unique_ptr<char, void (*)(void*)>> pieces;
  size_t size = 0;
};

enum class ReadStatus { Read, Refused, TooLarge, OutOfMemory };

// Reads the regular file at `path` (UTF-8) into `bytes`. The file is opened
// without waiting for a writer (a FIFO) and looked at before anything is
// read: a directory or anything else that is not a regular file is
// refused, with `reason` saying why, and a file over `limit` bytes is too
// large.
ReadStatus ReadWholeFile(const std::string& path, uint64_t limit, FileBytes& bytes, std::string& reason);

}  // namespace vytxml

#endif
