#ifndef PLM3DTestChildProcess_H
#define PLM3DTestChildProcess_H
// Starting a program in a child process, as a user or a host would: with
// its arguments, its standard streams taken from files, a working folder,
// and a wait with a time limit that gives how it ended. fork and exec on
// POSIX systems, CreateProcessW on Windows. Paths and arguments are UTF-8
// on both. Standard types only, so that <windows.h> (whose HRESULT and
// ULONG are not the object modeler's) never meets the platform's headers:
// the system calls live in ChildProcess.cpp. Depends on no test framework.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plm3dtest {

// The system's empty input.
#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// No time limit (ChildProcess::Wait).
constexpr unsigned kNoTimeLimit = 0;

// What to start, and how.
struct ChildLaunch {
  std::string program;            // the program's path (on Windows a whole one)
  std::vector<std::string> args;  // the words after the program's own name

  // The standard streams. With all three empty and no flag below set, the
  // child has this process's own (on Windows: shares its console, inherits
  // no handle). Otherwise each one named is a file opened for the child
  // (input: an existing file; output and errors: created, or emptied), and
  // one left empty is this process's own.
  std::string in, out, err;
  bool closeOut = false;       // start without a standard output
  // Standard output takes no byte: /dev/full, or on Windows (which has no
  // such device) a pipe whose reader has gone.
  bool outUnwritable = false;
  bool errToOut = false;  // standard errors into standard output, as 2>&1 (not with closeOut)

  std::string cwd;  // working folder (empty: this process's)

  // POSIX systems: run in the child right after fork, before its streams
  // and folder are set up (so a umask set here applies to the files opened
  // for them): limits, a umask, an alarm. Only calls that are safe between
  // fork and exec. Not called on Windows. Every descriptor above 2 and
  // below 64 is closed in the child before exec, whatever this does.
  std::function<void()> beforeExec;
};

// How a child ended.
struct ChildEnding {
  bool started = false;   // false: it could not be started (`problem` says why)
  bool finished = false;  // it ended by itself and was waited for
  bool timedOut = false;  // it ran past the time limit and was killed
  int exitCode = -1;      // its exit code; -1 when a signal ended it
  int signal = 0;         // POSIX systems: the signal that ended it
  std::string problem;    // why it was not started or not waited for
};

// One child process. A child still running when this is destroyed is
// killed and waited for.
class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `launch.program`; false when it could not be started, with the
  // reason in Problem(). A child that cannot set up its streams or folder
  // after fork ends with 125, one whose exec fails with 126.
  bool Start(const ChildLaunch& launch);
  // Waits until the child ends, or for `milliseconds` at most (then it is
  // killed and waited for); kNoTimeLimit waits as long as it takes.
  ChildEnding Wait(unsigned milliseconds);
  const std::string& Problem() const { return _Problem; }

private:
  void Kill();
#ifdef _WIN32
  bool NotStarted(const char* what);  // notes the system's last error; false
  void* _Process = nullptr;  // the child's process handle
#else
  int _Pid = -1;
#endif
  std::string _Problem;
};

// Starts `launch` and waits for it as ChildProcess::Wait does.
ChildEnding RunChild(const ChildLaunch& launch, unsigned milliseconds);

// Removes a folder and all it holds; false when something is still there.
// On Windows libstdc++'s remove_all goes round for ever over an entry whose
// removal is pending, and the handles a finished child inherited are let go
// a moment after its end is seen (so under wine): there the walk is
// bounded, and waits a little for such entries. Elsewhere remove_all.
bool RemoveTree(const std::filesystem::path& root);

}  // namespace plm3dtest

#endif
