#ifndef PLM3DIndexDurableFile_H
#define PLM3DIndexDurableFile_H
// Replacing a file so that a failure never leaves it damaged.

#include <string>
#include <string_view>

// Replaces the file at `path` (UTF-8) by `data`: the bytes go to a new file
// in the same directory, which is flushed to the disk (fsync,
// FlushFileBuffers) and then renamed over the target, so the target holds
// either its old content or the whole new one. On any failure the new file
// is removed, the target is left as it was and a WriteError names the path
// and the reason.
//
// - A new target gets what a plain create gives: the mode 0666 less the
//   umask, or on Windows the folder's inherited security. An existing one
//   keeps its mode and its owner when the process may set it; on Windows
//   ReplaceFileW keeps its attributes and security. A file the process may
//   not write (on Windows also a read-only one) is refused, as a plain
//   write would be.
// - A symbolic link is followed: the file it points to is replaced, and the
//   link stays. (On Windows a link whose file is missing is refused: what
//   it names cannot be read without following it.)
// - A target that exists and is not a regular file (a device, a FIFO, a
//   pipe) cannot be replaced by renaming without destroying it: it is
//   opened and written in place, every write checked. A directory is
//   refused.
//
// Not named ReplaceFile: <windows.h> makes that name a macro.
void ReplaceDurably(const std::string& path, std::string_view data);

#endif
