// Windows only (see XmlChildProcess.h).

#include "XmlChildProcess.h"

#include "ChildProcess.h"
#include "WideText.h"
#include "WindowsHandle.h"

#include <string>
#include <vector>

#include <psapi.h>

namespace xmltest {
namespace childprocess {
namespace {

const wchar_t kTaskVariable[] = L"XMLTEST_CHILD_TASK";

std::string SystemError(const char* what) {
  return std::string(what) + " failed with Windows error " + std::to_string(::GetLastError());
}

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

}  // namespace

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
  plm3dtest::ChildLaunch launch;
  launch.program = plm3dtest::Narrow(self.data(), self.size());
  // No test runs in the child should it ever get past the task.
  launch.args = {"--gtest_filter=-*"};
  launch.cwd = directory;
  // The child shares this process's streams and console and inherits no
  // handle. It takes its environment, and so the task variable, when it
  // starts: the variable is this process's only while it does.
  if (!::SetEnvironmentVariableW(kTaskVariable, plm3dtest::Widen(taskFile).c_str())) {
    ending.problem = SystemError("SetEnvironmentVariableW");
    return ending;
  }
  plm3dtest::ChildProcess child;
  const bool started = child.Start(launch);
  ::SetEnvironmentVariableW(kTaskVariable, nullptr);
  if (!started) {
    ending.problem = "starting this program again: " + child.Problem();
    return ending;
  }
  ending.started = true;
  const plm3dtest::ChildEnding end = child.Wait(seconds * 1000);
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

std::string TaskFileOfThisProcess() {
  std::vector<wchar_t> value(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(kTaskVariable, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) return plm3dtest::Narrow(value.data(), n);
    value.resize(n);
  }
}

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
  const plm3dtest::OwnedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  watch.ready = ready.Get();
  const plm3dtest::OwnedHandle thread(ready.Valid() ? ::CreateThread(nullptr, 0, WatchAddressSpace, &watch, 0, nullptr)
                                                    : nullptr);
  if (!thread.Valid()) {
    problem = SystemError("starting the address space watchdog");
    return false;
  }
  ::WaitForSingleObject(ready.Get(), INFINITE);
  return true;
}

long ResidentKb() { return static_cast<long>(Counters().WorkingSetSize / 1024); }
long PeakResidentKb() { return static_cast<long>(Counters().PeakWorkingSetSize / 1024); }

void EndNow(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace childprocess
}  // namespace xmltest
