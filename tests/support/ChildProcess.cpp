// What child processes share on every system; the system calls are in
// ChildProcessPosix.cpp and ChildProcessWindows.cpp.

#include "ChildProcess.h"

#include "ChildProcessParts.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>

namespace plm3dtest {

// Kill does nothing when no child is held, which is also the case after Wait, so only a child
// never waited for is killed here.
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

std::string ChildOutcome::Describe() const {
  std::ostringstream s;
  if (exited) s << "exit code " << exitCode;
  else s << "stopped: " << stop;
  s << ", memory growth " << memoryGrowthKb << " KiB, report: " << report;
  return s.str();
}

namespace childparts {
namespace {

std::map<std::string, ChildTaskBody>& Tasks() {
  // Made at the first call: tasks are registered by static objects of other source files, whose
  // order of construction against this file's is not fixed.
  static std::map<std::string, ChildTaskBody> tasks;
  return tasks;
}

}  // namespace

ChildTaskBody FindTask(const std::string& name) {
  const auto found = Tasks().find(name);
  return found == Tasks().end() ? nullptr : found->second;
}

int RunGuarded(const std::function<int(std::string&)>& body, std::string& report) {
  try {
    return body(report);
  } catch (const std::exception& e) {
    report += std::string(" exception: ") + e.what();
  } catch (...) {
    report += " unknown exception";
  }
  return 98;
}

// With 512 and a report of "a\nb" the text is "512\na\nb". DecodeReport cuts at the first line
// break only, so breaks inside the report survive.
std::string EncodeReport(long memoryGrowthKb, const std::string& report) {
  return std::to_string(memoryGrowthKb) + "\n" + report;
}

bool DecodeReport(const std::string& text, ChildOutcome& out) {
  const size_t eol = text.find('\n');
  if (eol == std::string::npos) return false;
  out.memoryGrowthKb = std::strtol(text.c_str(), nullptr, 10);
  out.report = text.substr(eol + 1);
  return true;
}

}  // namespace childparts

ChildTaskRegistration::ChildTaskRegistration(const char* name, ChildTaskBody body) {
  // Entered before TaskRegistered is called, since on Windows that call may look the task up with
  // FindTask, run it and not return. A second task under the same name replaces the first.
  childparts::Tasks()[name] = body;
  childparts::TaskRegistered(name);
}

}  // namespace plm3dtest
