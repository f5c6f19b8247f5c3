// Windows only (see XmlChildProcess.h).

#include "XmlChildProcess.h"

#include <filesystem>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>

namespace xmltest {
namespace childprocess {
namespace {

const wchar_t kTaskVariable[] = L"XMLTEST_CHILD_TASK";

std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

std::string SystemError(const char* what) {
  return std::string(what) + " failed with Windows error " + std::to_string(::GetLastError());
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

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
    if (n < self.size()) break;
    self.resize(self.size() * 2);
  }
  // No test runs in the child should it ever get past the task.
  std::wstring commandLine = L"\"" + std::wstring(self.data()) + L"\" --gtest_filter=-*";
  const std::wstring folder = directory.empty() ? std::wstring() : Wide(directory);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::SetEnvironmentVariableW(kTaskVariable, Wide(taskFile).c_str())) {
    ending.problem = SystemError("SetEnvironmentVariableW");
    return ending;
  }
  const BOOL created = ::CreateProcessW(self.data(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  const std::string createProblem = created ? std::string() : SystemError("CreateProcessW");
  ::SetEnvironmentVariableW(kTaskVariable, nullptr);
  if (!created) {
    ending.problem = createProblem;
    return ending;
  }
  ending.started = true;
  Handle processHandle{process.hProcess}, threadHandle{process.hThread};
  if (::WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    return ending;
  }
  ending.finished = true;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) {
    ending.problem = SystemError("GetExitCodeProcess");
    code = 1;
  }
  ending.exitCode = code;
  return ending;
}

std::string TaskFileOfThisProcess() {
  std::vector<wchar_t> value(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(kTaskVariable, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::string();
    if (n < value.size()) return std::filesystem::path(value.data()).u8string();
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
  Handle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  watch.ready = ready.h;
  Handle thread{ready.h ? ::CreateThread(nullptr, 0, WatchAddressSpace, &watch, 0, nullptr) : nullptr};
  if (!thread.h) {
    problem = SystemError("starting the address space watchdog");
    return false;
  }
  ::WaitForSingleObject(ready.h, INFINITE);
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
