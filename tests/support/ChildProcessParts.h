#ifndef PLM3DTestChildProcessParts_H
#define PLM3DTestChildProcessParts_H
// What ChildProcess.cpp shares with the file of each system
// (ChildProcessPosix.cpp, ChildProcessWindows.cpp). Not for tests.

#include "ChildProcess.h"

#include <functional>
#include <string>

namespace plm3dtest {
namespace childparts {

// The task registered under `name`; null when there is none.
ChildTaskBody FindTask(const std::string& name);

// Runs `body`, turning an exception into exit code 98 and a word in the
// report.
int RunGuarded(const std::function<int(std::string&)>& body, std::string& report);

// The report a child hands back: its memory growth, a line break, then
// what the task reported; and that text read back into `out`. False when
// the text has no line break (the child gave no report).
std::string EncodeReport(long memoryGrowthKb, const std::string& report);
bool DecodeReport(const std::string& text, ChildOutcome& out);

// Called by the system's file once a task is registered: on Windows, runs
// the task and ends this process when it is a child started for it.
void TaskRegistered(const std::string& name);

}  // namespace childparts
}  // namespace plm3dtest

#endif
