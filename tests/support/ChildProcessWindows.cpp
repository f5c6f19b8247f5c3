// Child processes on Windows: CreateProcessW, and tasks run in a child that
// is this program started again (see ChildProcess.h).

#include "ChildProcess.h"

#include "ChildProcessParts.h"
#include "WideText.h"
#include "WindowsHandle.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <psapi.h>

namespace plm3dtest {

namespace {

// Whether any standard stream of the child is set apart from this process's.
bool Redirected(const ChildLaunch& launch) {
  return !launch.in.empty() || !launch.out.empty() || !launch.err.empty() || launch.closeOut ||
         launch.outUnwritable || launch.errToOut;
}

std::string SystemError(const char* what) { return std::string(what) + ": error " + std::to_string(::GetLastError()); }

// ----- a task in a child -----
//
// Windows has no fork, so the child is this program started again, with
// the task variable naming a file that holds its task; the task's
// registration finds the file, runs the task before main and ends the
// process. The report goes into a file beside the task's.

const wchar_t kTaskVariable[] = L"PLM3DTEST_CHILD_TASK";

// The exit code of a child stopped for taking more address space than its
// limit allows.
constexpr DWORD kAddressSpaceExceeded = 94;

// Bytes of address space in use, reserved or committed, as VmSize counts
// them on Linux.
size_t AddressSpaceInUse() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* at = nullptr;
  while (::VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State != MEM_FREE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

struct Watch {
  size_t extra = 0;
  HANDLE ready = nullptr;
};

DWORD WINAPI WatchAddressSpace(void* parameter) {
  Watch* watch = static_cast<Watch*>(parameter);
  // Measured here, once this thread's own stack is there.
  const size_t limit = AddressSpaceInUse() + watch->extra;
  ::SetEvent(watch->ready);  // `watch` is not touched after this
  for (;;) {
    if (AddressSpaceInUse() > limit) ::TerminateProcess(::GetCurrentProcess(), kAddressSpaceExceeded);
    ::Sleep(2);
  }
}

PROCESS_MEMORY_COUNTERS_EX Counters() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
    counters = PROCESS_MEMORY_COUNTERS_EX{};
  return counters;
}

long ResidentKb() { return static_cast<long>(Counters().WorkingSetSize / 1024); }
long PeakResidentKb() { return static_cast<long>(Counters().PeakWorkingSetSize / 1024); }

// In a child: holds the address space to what it has now and `extra` more
// bytes. A Job Object limits the committed memory (allocations past it
// fail, as under RLIMIT_AS), and a watchdog thread ends the process with
// kAddressSpaceExceeded once its address space, reserved or committed,
// passes the limit (wine does not enforce Job Object memory limits). False
// when neither could be set up.
bool LimitAddressSpace(size_t extra, std::string& problem) {
  // The job stays open, and its limit in force, until the process ends.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) {
    problem = SystemError("CreateJobObjectW");
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = Counters().PrivateUsage + extra;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    problem = SystemError("setting the Job Object memory limit");
    return false;
  }
  Watch watch;
  watch.extra = extra;
  const OwnedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  watch.ready = ready.Get();
  const OwnedHandle thread(ready.Valid() ? ::CreateThread(nullptr, 0, WatchAddressSpace, &watch, 0, nullptr)
                                         : nullptr);
  if (!thread.Valid()) {
    problem = SystemError("starting the address space watchdog");
    return false;
  }
  ::WaitForSingleObject(ready.Get(), INFINITE);
  return true;
}

// Ends this process at once with `code`, as _exit does.
[[noreturn]] void EndNow(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

// In a child: the task file it was given; empty in any other process.
std::string TaskFileOfThisProcess() {
  std::vector<wchar_t> value(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(kTaskVariable, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) return Narrow(value.data(), n);
    value.resize(n);
  }
}

// How a child run by RunThisProgram ended.
struct Ending {
  bool started = false;   // false: it could not be started (`problem` says why)
  bool finished = false;  // false: it was still running at the hang guard and was killed
  unsigned long exitCode = 0;
  std::string problem;
};

// Runs this program again with the task variable set to `taskFile`, in
// `directory` (empty: this one), and waits for it for `seconds` at most.
// Only while no other thread runs: the variable is set in this process's
// environment while the child starts.
Ending RunThisProgram(const std::string& taskFile, const std::string& directory, unsigned seconds) {
  Ending ending;
  std::vector<wchar_t> self(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) {
      ending.problem = SystemError("GetModuleFileNameW");
      return ending;
    }
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  ChildLaunch launch;
  launch.program = Narrow(self.data(), self.size());
  // No test runs in the child should it ever get past the task.
  launch.args = {"--gtest_filter=-*"};
  launch.cwd = directory;
  // The child shares this process's streams and console and inherits no
  // handle. It takes its environment, and so the task variable, when it
  // starts: the variable is this process's only while it does.
  if (!::SetEnvironmentVariableW(kTaskVariable, Widen(taskFile).c_str())) {
    ending.problem = SystemError("SetEnvironmentVariableW");
    return ending;
  }
  ChildProcess child;
  const bool started = child.Start(launch);
  ::SetEnvironmentVariableW(kTaskVariable, nullptr);
  if (!started) {
    ending.problem = "starting this program again: " + child.Problem();
    return ending;
  }
  ending.started = true;
  const ChildEnding end = child.Wait(seconds * 1000);
  if (end.timedOut) return ending;
  ending.finished = true;
  if (!end.problem.empty()) {
    ending.problem = end.problem;
    ending.exitCode = 1;
  } else {
    ending.exitCode = static_cast<unsigned long>(static_cast<DWORD>(end.exitCode));
  }
  return ending;
}

}  // namespace

bool ChildProcess::NotStarted(const char* what) {
  _Problem = SystemError(what);
  return false;
}

bool ChildProcess::Start(const ChildLaunch& launch) {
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

ChildOutcome RunTaskInChild(const ChildLimits& limits, const std::string& name, const std::string& input) {
  ChildOutcome out;
  if (limits.fileSize) {
    out.report = "a file size limit cannot be set on Windows";
    return out;
  }
  if (!childparts::FindTask(name)) {
    out.report = "no task named " + name + " is registered";
    return out;
  }
  // The task file: the address space limit and the task's name on one
  // line, then the input.
  TempDir exchange("plm3d-child");
  const std::string taskFile =
      exchange.Write("task", std::to_string(limits.extraAddressSpace) + " " + name + "\n" + input);
  const Ending ending = RunThisProgram(taskFile, limits.directory, limits.hangGuardSeconds);
  if (!ending.started) {
    out.report = ending.problem;
    return out;
  }
  if (!ending.finished) {
    out.stop = "still running after " + std::to_string(limits.hangGuardSeconds) + " s, killed";
  } else if (ending.exitCode == kAddressSpaceExceeded) {
    out.stop = "its address space grew by more than " + std::to_string(limits.extraAddressSpace) + " bytes";
  } else {
    out.exited = true;
    out.exitCode = static_cast<int>(ending.exitCode);
  }
  if (!childparts::DecodeReport(ReadFile(taskFile + ".report"), out) && out.exited) {
    // A child that ends without a word did not run the task.
    out.exitCode = 99;
    out.report = "no report from the child";
  }
  return out;
}

namespace childparts {

// In a child started by RunTaskInChild for the task `name`: runs it under
// its limits, writes the report and ends the process. Elsewhere nothing.
void TaskRegistered(const std::string& name) {
  const std::string taskFile = TaskFileOfThisProcess();
  if (taskFile.empty()) return;
  const std::string text = ReadFile(taskFile);
  const size_t eol = text.find('\n');
  const size_t space = text.find(' ');
  if (eol == std::string::npos || space == std::string::npos || space > eol) return;
  if (text.substr(space + 1, eol - space - 1) != name) return;  // another task's child
  const unsigned long long extraAddressSpace = std::strtoull(text.c_str(), nullptr, 10);
  const std::string input = text.substr(eol + 1);
  std::string report;
  int code = 0;
  if (extraAddressSpace && !LimitAddressSpace(static_cast<size_t>(extraAddressSpace), report)) code = 95;
  const long before = ResidentKb();
  if (code == 0) code = RunGuarded([&](std::string& r) { return FindTask(name)(input, r); }, report);
  const long growth = PeakResidentKb() - before;
  try {
    WriteFile(taskFile + ".report", EncodeReport(growth, report));
  } catch (...) {
    code = 99;
  }
  EndNow(code);
}

}  // namespace childparts

}  // namespace plm3dtest
