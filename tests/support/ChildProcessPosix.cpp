// Child processes on POSIX systems: fork and exec, waitpid, and tasks run
// in a forked child under resource limits (see ChildProcess.h).

#include "ChildProcess.h"

#include "ChildProcessParts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace plm3dtest {

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "VmSize"); -1 when
// absent.
long StatusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    // The colon test keeps a field from matching a longer one that starts the same. In "VmRSS:
    // 5120 kB" strtol skips the blanks and stops at the unit, giving 5120.
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool ChildProcess::Start(const ChildLaunch& launch) {
  // An earlier child still held is ended first; overwriting _Pid would leave it running with
  // nothing to wait for it.
  Kill();
  _Problem.clear();
  // Everything the child needs is made before fork: after it, only calls
  // that are safe between fork and exec.
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  // Taken only once words is complete, as adding a string could move the others and leave these
  // pointers dangling.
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
      // _exit rather than exit, so that the child neither flushes its copies of the parent's stdio
      // buffers nor runs the parent's exit handlers.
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
      // Comes after standard output is in place, and overrides a file named in err. Both streams
      // then share one file position, so neither overwrites the other's text.
      if (launch.errToOut && ::dup2(out, 2) < 0) ::_exit(125);
    }
    // Done after the files are opened, so relative stream paths start from this process's folder,
    // while a relative program path is taken from the new one.
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(125);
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
    // A result of 0 means the child still runs. The pauses are 1, 2, 4, 8, 16 and then 32 ms, as
    // doubling stops once pause is 20 or more.
    while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        ending.timedOut = true;
        break;
      }
      const timespec nap{0, pause * 1000000L};
      ::nanosleep(&nap, nullptr);
      if (pause < 20) pause *= 2;
    }
  }
  // Forgotten as soon as it is waited for: the system may give the number to another process,
  // which a later Kill would then hit.
  _Pid = -1;
  if (got != pid) {
    ending.problem = std::string("waitpid: ") + std::generic_category().message(errno);
    return ending;
  }
  // Noted before the return for a timeout, so a child killed at the limit shows SIGKILL here while
  // finished stays false and exitCode stays -1.
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (ending.timedOut) return ending;
  ending.finished = true;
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

ChildOutcome RunInChild(const ChildLimits& limits, const std::function<int(std::string& report)>& body) {
  ChildOutcome out;
  int channel[2];
  if (::pipe(channel) != 0) {
    out.report = std::string("pipe: ") + std::strerror(errno);
    return out;
  }
  // Output still in the buffers would be copied into the child by fork and could appear twice if
  // the body flushes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.report = std::string("fork: ") + std::strerror(errno);
    ::close(channel[0]);
    ::close(channel[1]);
    return out;
  }
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(limits.hangGuardSeconds);
    std::string report;
    int code = 0;
    if (!limits.directory.empty() && ::chdir(limits.directory.c_str()) != 0) {
      report = std::string("chdir: ") + std::strerror(errno);
      code = 97;
    }
    if (code == 0 && limits.fileSize) {
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit fsize = {limits.fileSize, limits.fileSize};
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) code = 96;
    }
    if (code == 0 && limits.extraAddressSpace) {
      // VmSize is in KiB and the limit in bytes: 20000 KiB in use and 1048576 bytes extra give
      // 20480000 + 1048576 = 21528576.
      const rlim_t now = static_cast<rlim_t>(StatusKb("VmSize")) * 1024;
      const struct rlimit as = {now + limits.extraAddressSpace, now + limits.extraAddressSpace};
      if (::setrlimit(RLIMIT_AS, &as) != 0) code = 95;
    }
    const long before = StatusKb("VmRSS");
    if (code == 0) code = childparts::RunGuarded(body, report);
    // VmHWM is the peak, so memory the body has freed again still counts: 5000 KiB before and a
    // peak of 9000 give 4000.
    const long growth = StatusKb("VmHWM") - before;
    WriteAll(channel[1], childparts::EncodeReport(growth, report));
    ::close(channel[1]);
    ::_exit(code);
  }
  ::close(channel[1]);
  std::string received;
  char buffer[4096];
  for (;;) {
    // The end of the pipe shows only because this process closed its own writing end above.
    // Reading comes before waitpid, as a child whose report is larger than the pipe holds would
    // block in its write and never end.
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out.exited = WIFEXITED(status);
  out.exitCode = out.exited ? WEXITSTATUS(status) : -1;
  if (WIFSIGNALED(status)) {
    out.stop = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  // A child killed before it reports leaves received empty; out then keeps a growth of -1 and an
  // empty report.
  childparts::DecodeReport(received, out);
  return out;
}

ChildOutcome RunTaskInChild(const ChildLimits& limits, const std::string& name, const std::string& input) {
  const ChildTaskBody body = childparts::FindTask(name);
  if (!body) {
    ChildOutcome out;
    out.report = "no task named " + name + " is registered";
    return out;
  }
  // The reference to input holds because RunInChild runs the body within this call, on the child's
  // copy of the memory.
  return RunInChild(limits, [body, &input](std::string& report) { return body(input, report); });
}

namespace childparts {

// A forked child finds its task in the registry it inherited.
void TaskRegistered(const std::string&) {}

}  // namespace childparts

}  // namespace plm3dtest
