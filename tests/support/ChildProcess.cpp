/*
 * Starts a program in a child process, waits for it with or without a time limit, and removes
 * folder trees, with one body for Windows and one for POSIX systems. Start ends an earlier child
 * first and then keeps the new one's handle or process id. Wait takes that over and clears it, so
 * a started child can be waited for once, and the destructor kills just a child nobody waited for.
 * A failed start leaves its reason in `_Problem`, which Wait hands on when there is no child;
 * RunChild joins both steps for a single run.
 */
#include "ChildProcess.h"

#include "WideText.h"

#ifdef _WIN32
#include "WindowsHandle.h"
#else
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <system_error>

namespace plm3dtest {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// Whether any standard stream of the child is set apart from this process's.
bool Redirected(const ChildLaunch& launch) {
  return !launch.in.empty() || !launch.out.empty() || !launch.err.empty() || launch.closeOut ||
         launch.outUnwritable || launch.errToOut;
}

// Reads the calling thread's last error, so it must be called right after the failed system call,
// before another one overwrites the value.
std::string SystemError(const char* what) { return std::string(what) + ": error " + std::to_string(::GetLastError()); }

// One pass of RemoveTree: false when something is still there.
bool RemoveTreeOnce(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // An entry that is already gone counts as removed, so a repeated pass succeeds once a pending
    // removal is through. Other errors count as still there.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {  // a link to a folder goes alone
    // The names are collected before anything is deleted, so the removals do not disturb the
    // directory listing.
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    bool all = !ec;
    // The call stands before `&& all` on purpose: the other way round, the first failure would
    // stop the remaining children from being tried in this pass.
    for (const fs::path& child : children) all = RemoveTreeOnce(child) && all;
    if (!all) return false;
  }
  return ::RemoveDirectoryW(path.c_str()) != 0;
}

#endif

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

ChildEnding RunChild(const ChildLaunch& launch, unsigned milliseconds) {
  ChildProcess child;
  if (!child.Start(launch)) {
    ChildEnding ending;
    ending.problem = child.Problem();
    return ending;
  }
  return child.Wait(milliseconds);
}

#ifdef _WIN32

bool ChildProcess::NotStarted(const char* what) {
  _Problem = SystemError(what);
  return false;
}

bool ChildProcess::Start(const ChildLaunch& launch) {
  // The object holds one child. Without this, a second Start would overwrite the handle of a child
  // still running.
  Kill();
  _Problem.clear();
  const bool redirected = Redirected(launch);
  // The handles the child gets as its standard streams: inheritable, and
  // shared as a shell shares them (2>&1 is the same handle twice, so both
  // streams write at one position).
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&](const std::string& path, bool write) {
    return ::CreateFileW(Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  OwnedHandle in(launch.in.empty() ? INVALID_HANDLE_VALUE : open(launch.in, false));
  if (!launch.in.empty() && !in.Valid()) return NotStarted("standard input");
  OwnedHandle err(launch.err.empty() ? INVALID_HANDLE_VALUE : open(launch.err, true));
  if (!launch.err.empty() && !err.Valid()) return NotStarted("standard error");
  HANDLE outHandle = INVALID_HANDLE_VALUE;
  if (launch.closeOut) {
    // no standard output at all
  } else if (launch.outUnwritable) {
    HANDLE reader = INVALID_HANDLE_VALUE;
    // With its reading end closed at once, the pipe makes the child's writes fail.
    if (::CreatePipe(&reader, &outHandle, &inherit, 0)) ::CloseHandle(reader);
  } else if (!launch.out.empty()) {
    outHandle = open(launch.out, true);
  }
  OwnedHandle out(outHandle);
  if ((launch.outUnwritable || !launch.out.empty()) && !launch.closeOut && !out.Valid())
    return NotStarted("standard output");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    // With STARTF_USESTDHANDLES all three handles are taken from this structure, so a stream that
    // was not named has to be filled in with this process's own.
    startup.hStdInput = in.Valid() ? in.Get() : ::GetStdHandle(STD_INPUT_HANDLE);
    if (launch.closeOut) {
      startup.hStdOutput = INVALID_HANDLE_VALUE;
    } else {
      startup.hStdOutput = out.Valid() ? out.Get() : ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (launch.errToOut && !launch.closeOut) {
      startup.hStdError = startup.hStdOutput;
    } else {
      startup.hStdError = err.Valid() ? err.Get() : ::GetStdHandle(STD_ERROR_HANDLE);
    }
  }
  const std::wstring program = Widen(launch.program);
  // The command line begins with the program's own name, as the child expects it. It is a writable
  // string because CreateProcessW may change the buffer it is given.
  std::wstring commandLine = QuoteArgument(program);
  for (const std::string& arg : launch.args) commandLine += L" " + QuoteArgument(Widen(arg));
  const std::wstring cwd = launch.cwd.empty() ? std::wstring() : Widen(launch.cwd);
  // A child whose streams are files needs no console window; one that
  // shares this process's streams shares its console as well.
  const DWORD flags = redirected ? CREATE_NO_WINDOW : 0;
  PROCESS_INFORMATION process{};
  // Under load wine now and then fails a start with an internal error
  // (ERROR_INTERNAL_ERROR, 1359) that a second try does not meet.
  bool started = false;
  // At most five tries with 50 ms before each later one, so a start that cannot succeed is
  // reported after about 200 ms of sleeping, whatever its error was.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt) ::Sleep(50);
    started = ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, redirected ? TRUE : FALSE, flags,
                               nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
  }
  if (!started) return NotStarted("CreateProcessW");
  ::CloseHandle(process.hThread);
  _Process = process.hProcess;
  return true;
}

ChildEnding ChildProcess::Wait(unsigned milliseconds) {
  ChildEnding ending;
  if (!_Process) {
    ending.problem = _Problem.empty() ? std::string("no child was started") : _Problem;
    return ending;
  }
  ending.started = true;
  // From here the local object owns the handle; `_Process` is cleared so that Kill does not end or
  // close the same child again.
  OwnedHandle child(_Process);
  _Process = nullptr;
  // A child that hangs ends instead of the test.
  if (::WaitForSingleObject(child.Get(), milliseconds == kNoTimeLimit ? INFINITE : DWORD(milliseconds)) !=
      WAIT_OBJECT_0) {
    ::TerminateProcess(child.Get(), 255);
    ::WaitForSingleObject(child.Get(), INFINITE);
    ending.timedOut = true;
    return ending;
  }
  ending.finished = true;
  DWORD code = 0;
  if (::GetExitCodeProcess(child.Get(), &code)) {
    // The code is unsigned in Windows, so large values turn negative: 0xC0000005, an access
    // violation, is given as -1073741819.
    ending.exitCode = static_cast<int>(code);
  } else {
    ending.problem = SystemError("GetExitCodeProcess");
  }
  return ending;
}

void ChildProcess::Kill() {
  if (!_Process) return;
  ::TerminateProcess(_Process, 255);
  ::WaitForSingleObject(_Process, INFINITE);
  ::CloseHandle(_Process);
  _Process = nullptr;
}

bool RemoveTree(const fs::path& root) {
  // 250 passes with 20 ms after each failed one give pending removals about five seconds.
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (RemoveTreeOnce(root)) return true;
    ::Sleep(20);
  }
  return false;
}

#else

bool ChildProcess::Start(const ChildLaunch& launch) {
  Kill();
  _Problem.clear();
  // Everything the child needs is made before fork: after it, only calls
  // that are safe between fork and exec.
  std::vector<std::string> words{launch.program};
  // `words` must be complete before the pointers are taken: adding to it later could move the
  // strings and leave `argv` pointing at freed memory.
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const char* const outPath =
      launch.closeOut ? nullptr : launch.outUnwritable ? "/dev/full" : launch.out.empty() ? nullptr : launch.out.c_str();

  const pid_t pid = ::fork();
  if (pid < 0) {
    _Problem = std::string("fork: ") + std::generic_category().message(errno);
    return false;
  }
  if (pid == 0) {
    if (launch.beforeExec) launch.beforeExec();
    if (!launch.in.empty()) {
      const int in = ::open(launch.in.c_str(), O_RDONLY);
      // _exit and not exit: the child has a copy of this process's stdio buffers and exit
      // handlers, and exit would flush and run them a second time.
      if (in < 0 || ::dup2(in, 0) < 0) ::_exit(125);
    }
    if (!launch.err.empty()) {
      const int err = ::open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(125);
    }
    if (launch.closeOut) {
      ::close(1);
    } else {
      int out = 1;
      if (outPath) {
        out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(125);
      }
      // Comes after descriptor 1 is in place, so errors follow the output into its file and share
      // its write position. It also overrides a file named in `err`.
      if (launch.errToOut && ::dup2(out, 2) < 0) ::_exit(125);
    }
    // The folder changes after the streams are opened: relative stream paths start from this
    // process's folder, but a relative program path from the new one.
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(125);
    // This also closes the descriptors opened above, whose copies at 0 to 2 remain.
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  _Pid = static_cast<int>(pid);
  return true;
}

ChildEnding ChildProcess::Wait(unsigned milliseconds) {
  ChildEnding ending;
  if (_Pid < 0) {
    ending.problem = _Problem.empty() ? std::string("no child was started") : _Problem;
    return ending;
  }
  ending.started = true;
  const pid_t pid = static_cast<pid_t>(_Pid);
  int status = 0;
  pid_t got = 0;
  if (milliseconds == kNoTimeLimit) {
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
  } else {
    // Looked at every few milliseconds, more often at first: most children
    // end soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    long pause = 1;
    // 0 means the child is still running, and an interrupted call is simply repeated. The state is
    // looked at before the clock, so a child that has already ended is not counted as late.
    while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        // The killed child still has to be collected, or it would stay behind as a zombie.
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        ending.timedOut = true;
        break;
      }
      const timespec nap{0, pause * 1000000L};
      ::nanosleep(&nap, nullptr);
      // The pauses run 1, 2, 4, 8, 16 and then 32 ms, where the doubling stops.
      if (pause < 20) pause *= 2;
    }
  }
  // Once collected, the process id may be given to another process, so Kill must not find it here
  // any more.
  _Pid = -1;
  if (got != pid) {
    ending.problem = std::string("waitpid: ") + std::generic_category().message(errno);
    return ending;
  }
  // Stands before the time-out return so that a child killed for running too long reports its
  // signal as well.
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (ending.timedOut) return ending;
  ending.finished = true;
  // A child that ends through a signal of its own is finished too, but keeps exit code -1. The 125
  // and 126 from Start's child branch arrive here as ordinary exit codes.
  if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
  return ending;
}

void ChildProcess::Kill() {
  if (_Pid < 0) return;
  const pid_t pid = static_cast<pid_t>(_Pid);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  _Pid = -1;
}

bool RemoveTree(const fs::path& root) {
  std::error_code ec;
  // A folder that does not exist is no error for remove_all, so the result is true then as well.
  fs::remove_all(root, ec);
  return !ec;
}

#endif

}  // namespace plm3dtest
