#ifndef PLM3DIndexToolRunner_H
#define PLM3DIndexToolRunner_H
// Runs the built plm3dindex as a user would, in a child process with the
// standard streams, limits and umask a test asks for, and collects what it
// printed and how it ended. On Windows the child is started with
// CreateProcessW; limits and the umask have no counterpart there, and the
// tests that need them do not run.
//
// Paths are UTF-8 strings on both systems, as the tool takes them.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Sanitizers.h"
#include "TempDir.h"
#include "WideText.h"

#ifdef _WIN32
#include "WindowsHandle.h"  // <windows.h>, which the tests' Windows branches use
#include <process.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

using plm3dtest::kSanitized;

using plm3dtest::kNullDevice;

// No limit (Launch).
constexpr uint64_t kNoLimit = UINT64_MAX;

// Set in Result::signal when the tool was stopped for running too long
// (Windows; elsewhere the alarm signal ends it).
constexpr int kTimedOut = 1000;

struct Result {
  int exit = -1;    // exit code, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// How to start the tool.
struct Launch {
  std::vector<std::string> args;
  std::string in = kNullDevice;  // opened as standard input
  std::string out;               // standard output: a file (default: one in the test folder)
  bool closeOut = false;         // start without a standard output
  // Standard output takes no byte: /dev/full, or on Windows (which has no
  // such device) a pipe whose reader has gone.
  bool outUnwritable = false;
  uint64_t fileSizeLimit = kNoLimit;  // RLIMIT_FSIZE, with SIGXFSZ ignored (not on Windows)
  uint64_t memoryLimit = kNoLimit;    // RLIMIT_AS; not under sanitizers (nor on Windows)
  unsigned umask = 022;               // not on Windows
  std::string cwd;        // working folder (default: the test's own)
  bool mergeErr = false;  // standard error into standard output, as 2>&1
};

// Paths as UTF-8 strings, and whole files: the tests' shared helpers.
using plm3dtest::Utf8;
using plm3dtest::Utf8Path;
inline std::string Slurp(const std::string& path) { return plm3dtest::ReadFile(path); }
inline void WriteBytes(const std::string& path, const std::string& bytes) { plm3dtest::WriteFile(path, bytes); }

#ifdef _WIN32
inline std::wstring Wide(const std::string& text) { return plm3dtest::Widen(text); }
using plm3dtest::OwnedHandle;
#endif

// Removes a folder and all it holds, bounded on Windows (see RemoveTree in
// TempDir.h: the handles a finished tool inherited are let go a moment
// after its end is seen).
using plm3dtest::RemoveTree;

// A binary buffer written byte by byte: version 2, the values given as bit
// patterns, no preconditioning values.
inline std::string BufferOfBits(const std::vector<uint32_t>& bits) {
  auto word = [](uint32_t w) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = static_cast<char>((w >> (8 * i)) & 0xFF);
    return s;
  };
  std::string b = word(2) + word(static_cast<uint32_t>(bits.size())) + word(0);
  for (uint32_t v : bits) b += word(v);
  while ((b.size() - 12) % 16) b += '\0';
  return b;
}

class ToolTest : public testing::Test {
protected:
  // The test's folder goes with the test, and must go whole.
  void TearDown() override { EXPECT_TRUE(scratch.Remove()) << "cannot remove " << Utf8(dir); }

  Result Run(const std::vector<std::string>& args, const std::string& in = kNullDevice) {
    Launch launch;
    launch.args = args;
    launch.in = in;
    return Run(launch);
  }

  Result Run(const Launch& launch) {
    const bool ownOut = !launch.closeOut && !launch.outUnwritable && launch.out.empty();
    const std::string outPath = ownOut ? Utf8(dir / "out") : launch.out;
    const std::string errPath = Utf8(dir / "err");
    Result r = Start(launch, outPath, errPath);
    if (ownOut) r.out = Slurp(outPath);
    // What kept the tool from starting, if anything, after what it printed.
    r.err = Slurp(errPath) + r.err;
    return r;
  }

  Result Start(const Launch& launch, const std::string& outPath, const std::string& errPath) {
    plm3dtest::ChildLaunch child;
#ifdef _WIN32
    // A whole path: a path from the build (under wine, "/work/...") gets its
    // drive.
    child.program = Utf8(fs::absolute(Utf8Path(PLM3DINDEX_TOOL)));
#else
    child.program = PLM3DINDEX_TOOL;
#endif
    child.args = launch.args;
    child.in = launch.in;
    child.err = errPath;
    child.closeOut = launch.closeOut;
    child.outUnwritable = launch.outUnwritable;
    if (!launch.closeOut && !launch.outUnwritable) child.out = outPath;
    child.errToOut = launch.mergeErr;
    child.cwd = launch.cwd;
#ifdef _WIN32
    // A tool that hangs ends instead of the test.
    const unsigned timeLimit = 60000;
#else
    const auto toRlimit = [](uint64_t value) { return value == kNoLimit ? RLIM_INFINITY : static_cast<rlim_t>(value); };
    const rlim_t fileSizeLimit = toRlimit(launch.fileSizeLimit), memoryLimit = toRlimit(launch.memoryLimit);
    const mode_t mask = static_cast<mode_t>(launch.umask);
    child.beforeExec = [fileSizeLimit, memoryLimit, mask] {
      // Only calls that are safe between fork and exec.
      ::umask(mask);
      if (fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (memoryLimit != RLIM_INFINITY && !kSanitized) {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      // A tool that hangs (a FIFO opened twice) ends instead of the test.
      ::alarm(60);
    };
    const unsigned timeLimit = plm3dtest::kNoTimeLimit;  // the alarm is the limit
#endif
    const plm3dtest::ChildEnding ending = plm3dtest::RunChild(child, timeLimit);
    Result r;
    if (!ending.started) {
      r.err = "[not started: " + ending.problem + "]";
    } else if (ending.timedOut) {
      r.signal = kTimedOut;
    } else {
      r.exit = ending.exitCode;
      r.signal = ending.signal;
    }
    return r;
  }

#ifdef _WIN32
  // Whole paths the tool can open whatever its working folder: a path from
  // the build (under wine, "/work/...") gets its drive.
  std::string Example(const char* name) { return Utf8(fs::absolute(Utf8Path(PLM3DINDEX_EXAMPLES)) / name); }
#else
  std::string Example(const char* name) { return std::string(PLM3DINDEX_EXAMPLES) + "/" + name; }
#endif
  std::string Temp(const std::string& name) { return Utf8(dir / Utf8Path(name)); }
  void Write(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }

  // Files in the test folder other than the ones the runner keeps.
  std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = Utf8(e.path().filename());
      if (n.find(".tmp") != std::string::npos) names.push_back(n);
    }
    return names;
  }

  // A fresh folder of the test's own, whose name holds no marker such as
  // "Multi" (a configuration file's path selects its form).
  plm3dtest::TempDir scratch{"plm3dindex-test"};
  const fs::path dir = scratch.Path();
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The last line of a text (without its newline).
inline std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace tooltest

#endif
