#ifndef XMLSERVICE_CHILD_PROCESS_H
#define XMLSERVICE_CHILD_PROCESS_H
// Windows side of running a call in a child process (see RunTaskInChild in
// XmlTestSupport.h). Windows has no fork, so the child is this program
// started again: it finds the task in the file that XMLTEST_CHILD_TASK
// names, runs it before main and ends. This interface holds standard types
// only, since <windows.h> does not mix with the platform headers (which
// define HRESULT and GUID their own way).

#include <cstddef>
#include <string>

namespace xmltest {
namespace childprocess {

// How a child run by RunThisProgram ended.
struct Ending {
  bool started = false;    // false: it could not be started (`problem` says why)
  bool finished = false;   // false: it was still running at the hang guard and was killed
  unsigned long exitCode = 0;
  std::string problem;
};

// The exit code of a child stopped for taking more address space than its
// limit allows.
constexpr unsigned long kAddressSpaceExceeded = 94;

// Runs this program again with XMLTEST_CHILD_TASK set to `taskFile`, in
// `directory` (empty: this one), and waits for it for `seconds` at most.
// Only call this while no other thread runs (the variable is set in this
// process's environment while the child starts).
Ending RunThisProgram(const std::string& taskFile, const std::string& directory, unsigned seconds);

// In a child: the task file it was given; empty in any other process.
std::string TaskFileOfThisProcess();

// In a child: holds the address space to what it has now and `extra` more
// bytes. A Job Object limits the committed memory (allocations past it
// fail, as under RLIMIT_AS), and a watchdog thread ends the process with
// kAddressSpaceExceeded once its address space, reserved or committed,
// passes the limit (wine does not enforce Job Object memory limits). False
// when neither could be set up.
bool LimitAddressSpace(std::size_t extra, std::string& problem);

// The process's resident memory (working set) now and at its peak, in KiB.
long ResidentKb();
long PeakResidentKb();

// Ends this process at once with `code`, as _exit does.
[[noreturn]] void EndNow(int code);

}  // namespace childprocess
}  // namespace xmltest

#endif
