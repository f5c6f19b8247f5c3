#ifndef PLM3DTestChildProcess_H
#define PLM3DTestChildProcess_H
// Child processes: starting a program as a user or a host would (with its
// arguments, its standard streams taken from files, a working folder, and a
// wait with a time limit that gives how it ended), and running a task of
// this program in a child under limits on memory, file size and time. fork
// and exec on POSIX systems, CreateProcessW on Windows. Paths and arguments
// are UTF-8 on both. Standard types only, so that <windows.h> (whose
// HRESULT and ULONG are not the object modeler's) never meets the
// platform's headers: the system calls live in ChildProcessPosix.cpp and
// ChildProcessWindows.cpp. Depends on no test framework.

#include "TempDir.h"

#include <cstddef>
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

// ----- running a task of this program in a child process -----

// Limits on a child that runs a task (RunTaskInChild, RunInChild).
struct ChildLimits {
  // Address space the child may add to what it has at the start (0: none
  // set). Allocations past it fail instead of taking the machine's memory.
  // On Windows a Job Object limits the committed memory, and since wine does
  // not enforce that, a watchdog also stops the child once its address
  // space is past the limit.
  size_t extraAddressSpace = 0;
  // Largest file the child may write (0: none set); SIGXFSZ is then ignored
  // so that a write past it fails with EFBIG. POSIX systems only: Windows
  // has no such limit, and a task asking for one is not run there.
  size_t fileSize = 0;
  // The child is stopped after this many seconds: a guard against a call
  // that blocks or loops, never a measure of speed.
  unsigned hangGuardSeconds = 120;
  // Working folder of the child (empty: unchanged).
  std::string directory;
};

// What a child that ran a task did: how it ended, what it reported, and how
// much its resident memory grew above what it had when the task began.
struct ChildOutcome {
  bool exited = false;
  int exitCode = -1;
  std::string stop;  // how a child that did not exit was stopped
  long memoryGrowthKb = -1;
  std::string report;

  bool Succeeded() const { return exited && exitCode == 0; }
  std::string Describe() const;
};

// A task a child can run: it takes its input, may append to `report` (which
// the parent receives) and returns the child's exit code (0 for success).
// Nothing else of the child's state comes back, so a task checks what it
// needs itself. A task that throws ends the child with 98.
using ChildTaskBody = int (*)(const std::string& input, std::string& report);

// Registers a task under `name`, as a static object of the test program, so
// that a child can find it: on Windows, which has no fork, the child is the
// program started again, and it runs its task (and ends) as the task's
// registration is made, before main.
class ChildTaskRegistration {
public:
  ChildTaskRegistration(const char* name, ChildTaskBody body);
};

// Runs the registered task `name` on `input` in a child under `limits`.
// Only call this while no other thread runs.
ChildOutcome RunTaskInChild(const ChildLimits& limits, const std::string& name, const std::string& input);

#ifndef _WIN32
// POSIX systems: runs `body(report)` in a forked child under `limits`, as
// RunTaskInChild runs a task, without registering it first.
ChildOutcome RunInChild(const ChildLimits& limits, const std::function<int(std::string& report)>& body);
#endif

}  // namespace plm3dtest

#endif
