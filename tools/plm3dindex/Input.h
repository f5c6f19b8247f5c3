#ifndef PLM3DIndexInput_H
#define PLM3DIndexInput_H
// Bounded reading of the tool's inputs: a named file or standard input.

#include <cstdint>
#include <string>
#include <string_view>

#include "FileServices.h"
#include "ToolLimits.h"

// One input, named by a path (UTF-8) or "-" for standard input. The path is
// looked at (stat) when the input is made: a missing file, a directory or a
// socket is refused at once, and a regular file's size is known before
// anything is read. It is opened at most once, on the first read, and read
// at most once: what Head reads is kept and Read continues after it, so a
// pipe, a FIFO or a device is never opened or read a second time. (Windows
// has no FIFOs in its folders, and a path that names a pipe connects to it
// as it is opened: there the input is opened when it is made.)
class Input {
public:
  explicit Input(std::string path);
  ~Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The path as given ("-" for standard input).
  const std::string& Path() const { return _Path; }
  // The name for messages: the path, or "standard input".
  const std::string& Name() const { return _Name; }
  bool IsStandardInput() const { return _Path == "-"; }
  // A regular file named by its path, which another reader may open by that
  // path (standard input is never one).
  bool IsRegularFile() const { return !IsStandardInput() && _File.Kind() == filesvc::FileKind::Regular; }

  // Refuses (ToolFailure) a regular file or a regular standard input larger
  // than `limit`, before anything is read. `what` names the format in the
  // message ("a signature buffer").
  void CheckSize(uint64_t limit, const std::string& what) const;

  // Up to `count` leading bytes (fewer at the end of the input).
  std::string_view Head(size_t count);

  // The whole input, refused (ToolFailure) when it holds more than `limit`
  // bytes; a regular file is refused by its size before it is read, anything
  // else once `limit` bytes have come without an end. Reads at most once.
  std::string Read(uint64_t limit, const std::string& what);

private:
  void Open();
  // Reads until `want` bytes are held or the input ends.
  void Fill(uint64_t want);
  [[noreturn]] void Fail(const std::string& reason) const;

  std::string _Path, _Name;
  filesvc::InputFile _File;
  bool _Opened = false;
  bool _Ended = false;
  bool _Taken = false;
  std::string _Data;
};

#endif
