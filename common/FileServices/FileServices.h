#ifndef PLM3DFileServices_H
#define PLM3DFileServices_H
// File and system services of the XML document service and the plm3dindex
// tool: replacing a file durably, reading a whole file within a bound,
// UTF-8 and UTF-16 text, the system's error texts, path names, and the few
// descriptor and console services the tool needs. Paths are UTF-8 on every
// system; on Windows they are opened through the wide-character API.
//
// This header is the whole interface, the same on every system. What is
// common lives in FileServices.cpp, what each system does in
// FileServicesPosix.cpp and FileServicesWindows.cpp; a build compiles one of
// the two. The library is internal: linked into the service and the tool,
// never installed, never used by the index library.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace filesvc {

// ----- Text: UTF-8 and UTF-16 ------------------------------------------
// UTF-16 is held in a std::wstring one code unit an element: on Windows
// that is the system's own wide text; elsewhere the same code is used (and
// tested) with wider elements.

// The UTF-16 form of UTF-8 text; false when the text is not valid UTF-8
// (an overlong form, an encoded surrogate, a value past U+10FFFF, a cut
// sequence), `utf16` then holds nothing.
bool WidenUtf8(std::string_view utf8, std::wstring& utf16);
// The same, each maximal invalid part becoming U+FFFD.
std::wstring WidenUtf8Lossy(std::string_view utf8);
// The UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string NarrowUtf16(std::wstring_view utf16);

// ----- Errors -------------------------------------------------------------

// The reason for the C library's error number `error` ("No such file or
// directory").
std::string ErrorText(int error);
// The reason for a system error code: errno on POSIX, GetLastError() on
// Windows. The Windows errors that have a counterpart in the C library are
// worded as the C library words them elsewhere, so that a message is the
// same on every system; the others as the system words them, on one line.
std::string SystemErrorText(unsigned long code);

// The reason for a failed C stream call on a standard stream. Windows' C
// library words some system failures poorly (a pipe whose reader has gone
// is "Invalid argument"); it keeps the system's error beside errno, and
// that tells the reason when there is one. Clear before the call, ask with
// the errno it left.
void ClearStreamError();
std::string StreamFailureReason(int error);

// ----- Paths --------------------------------------------------------------

// Where the last name of a path starts: after its last separator ('/', and
// on Windows also '\\' and the ':' of a drive), 0 when it has none.
size_t NameStart(std::string_view path);
// The folder part of a path without its closing separator: "." for a bare
// name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// The name of the new file written beside a target named `name`: a dot, as
// much of the name as fits in kStemBytes (cut between characters), a dot,
// eight letters or digits drawn from `random` and ".tmp". It is at most
// kMaxTemporaryName bytes long, so it fits wherever the target's name fits
// (names may be 255 bytes, or 255 UTF-16 units, on every system here).
constexpr size_t kStemBytes = 64;
constexpr size_t kMaxTemporaryName = 1 + kStemBytes + 1 + 8 + 4;
std::string TemporaryNameFor(std::string_view name, uint64_t random);

// ----- Reading ------------------------------------------------------------

// What an input is.
enum class FileKind { Regular, Directory, Socket, Other /* a device, a FIFO, a pipe, a console */ };

// One input read from its start to its end, once: a file named by a path,
// or standard input. Every call that can fail says why in `reason`.
class InputFile {
public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Looks at what `path` names (links followed): its kind and, for a
  // regular file, its size. On POSIX nothing is opened yet, so a FIFO is
  // opened once, by Open; on Windows a path that names a pipe connects to
  // it as it is opened, and so the file is opened here.
  bool Look(const std::string& path, std::string& reason);
  // Takes standard input, as it is: a regular file opened part way through
  // has the size that is left.
  bool LookAtStandardInput(std::string& reason);
  // Opens what Look named, once; what is open then counts (the kind and the
  // size are looked at again). Standard input is open already. Without
  // `wait`, a FIFO is opened without waiting for a writer (to be refused).
  bool Open(std::string& reason, bool wait = true);

  FileKind Kind() const { return _Kind; }
  bool SizeKnown() const { return _SizeKnown; }
  uint64_t SizeLeft() const { return _Size; }

  // Reads at most `want` bytes into `into` (Open first); `got` is 0 at the
  // end (a pipe whose writer has closed it has ended).
  bool Read(char* into, size_t want, size_t& got, std::string& reason);

private:
  std::string _Path;
  intptr_t _Handle = -1;  // a descriptor, or a HANDLE; -1: none yet
  bool _Owned = false;    // opened here, closed with the input
  FileKind _Kind = FileKind::Other;
  bool _SizeKnown = false;
  uint64_t _Size = 0;
};

// ----- Writing ------------------------------------------------------------

// Writes a file at `path` through `write` (true when everything was
// written), so that a failure never loses the file that was there.
//
// - A regular file, or a path with no file yet, is replaced durably: the
//   text goes to a new file in the target's directory, flushed to the disk
//   and then renamed over the target, so the target is either the old file,
//   whole, or the new one, and the directory is flushed after the rename.
//   A write killed before the new file is whole leaves nothing behind: on
//   Linux the new file has no name (O_TMPFILE) until it is whole and
//   flushed; on Windows it is marked to be deleted when its handle closes
//   until then. Where the file system has neither, it has a name of
//   TemporaryNameFor's from the start and a killed write leaves it. On
//   every failure the new file is removed.
// - A file the caller may not write is refused before anything is written,
//   as a plain write would refuse it: on POSIX by its mode bits, owner and
//   group against the effective ids (and its access lists); a process with
//   the privilege to write any file (root) may replace any file that has
//   a write bit for someone, but not one that is read-only for all (0444).
//   On Windows a read-only file, one the caller may not open for writing
//   and deleting, and one another program holds against that, are refused.
// - A new target gets what a plain create gives (mode 0666 less the umask,
//   or the folder's inherited security). An existing one keeps its mode and
//   its owner and group where the process may set them; on Windows
//   ReplaceFileW keeps its attributes and security.
// - A symbolic link is followed: the file it names is replaced and the link
//   stays. (On Windows a link whose file is missing is refused.)
// - Anything else that exists there (a device, a FIFO, a pipe) is written
//   in place: there is nothing to rename over. A directory is refused.
// - On Windows the path is made absolute first: ReplaceFileW needs whole
//   names.
//
// A failure after the rename (the directory cannot be flushed) is a failure
// too: the new file is then in place but not known to be on the disk, and
// `reason` says so. On failure false is returned, `reason` says why.
// Not named ReplaceFile: <windows.h> makes that name a macro.
bool ReplaceWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& reason);

// The folders scratch files and folders go in, the first choice first:
// TMPDIR, then /tmp; on Windows the user's temporary folder.
std::vector<std::string> TemporaryFolders();
// Makes a folder only this user may use, named `prefix` and eight random
// letters or digits, in `base`; `made` receives its path. False with the
// reason when it cannot be made (a name already taken is drawn again).
bool MakePrivateFolder(const std::string& base, const std::string& prefix, std::string& made, std::string& reason);
// Writes `data` to a new file at `path`, which must not exist (only this
// user may read it); on failure nothing is left there.
bool WriteNewFile(const std::string& path, std::string_view data, std::string& reason);
// Removes a file or an empty folder; what is not there is no failure.
void RemovePath(const std::string& path);

// A scratch file, read and written in binary mode, removed by the system
// when it is closed; nullptr (errno set) when none can be made. (Windows'
// tmpfile() puts its files in the root of the drive, where a user may not
// write: there the file is made in the temporary folder.)
std::FILE* OpenScratchFile();

// ----- Standard descriptors ----------------------------------------------

// Whether descriptor `fd` is a terminal or a console (Windows' _isatty
// also answers yes for NUL and serial ports; this does not).
bool IsConsole(int fd);
// Gives each missing standard descriptor (0 to 2) a stand-in opened the
// wrong way round, so that a file opened later never takes its number and
// using it fails as it would have without it.
void ReserveStandardDescriptors();
// The standard streams pass bytes unchanged (Windows turns "\n" into
// "\r\n" in text mode).
void UseBinaryStandardStreams();
// Descriptor calls: a copy of `fd` that is not 0 to 2 (and not inherited
// by what the process starts), dup2, close, and the descriptor of a stream.
int SaveDescriptor(int fd);
int PutDescriptor(int from, int to);
void CloseDescriptor(int fd);
int DescriptorOf(std::FILE* file);

}  // namespace filesvc

#endif
