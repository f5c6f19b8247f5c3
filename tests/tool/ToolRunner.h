#ifndef PLM3DIndexToolRunner_H
#define PLM3DIndexToolRunner_H
// Runs the built plm3dindex as a user would, in a child process with the
// standard streams, limits and umask a test asks for, and collects what it
// printed and how it ended.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Result {
  int exit = -1;    // exit code, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

// How to start the tool.
struct Launch {
  std::vector<std::string> args;
  std::string in = "/dev/null";  // opened as standard input
  std::string out;               // standard output: a file (default: one in the test folder)
  bool closeOut = false;         // start without a standard output
  rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  rlim_t memoryLimit = RLIM_INFINITY;    // RLIMIT_AS; not applied under sanitizers
  mode_t umask = 022;
  std::string cwd;        // working folder (default: the test's own)
  bool mergeErr = false;  // standard error into standard output, as 2>&1
};

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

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
  void SetUp() override {
    // A neutral name: a configuration file's path selects its form, so the
    // folder must not hold a marker such as "Multi".
    static int serial = 0;
    dir = fs::temp_directory_path() /
          ("plm3dindex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::vector<std::string>& args, const std::string& in = "/dev/null") {
    Launch launch;
    launch.args = args;
    launch.in = in;
    return Run(launch);
  }

  Result Run(const Launch& launch) {
    const std::string outPath = launch.out.empty() ? (dir / "out").string() : launch.out;
    const std::string errPath = (dir / "err").string();
    std::vector<std::string> words{PLM3DINDEX_TOOL};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe between fork and exec.
      ::umask(launch.umask);
      const int in = ::open(launch.in.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) ::_exit(125);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(125);
      if (launch.closeOut) {
        ::close(1);
      } else {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(125);
        if (launch.mergeErr && ::dup2(out, 2) < 0) ::_exit(125);
      }
      if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(125);
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (launch.memoryLimit != RLIM_INFINITY && !kSanitized) {
        const rlimit limit{launch.memoryLimit, launch.memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      // A tool that hangs (a FIFO opened twice) ends instead of the test.
      ::alarm(60);
      ::execv(argv[0], argv.data());
      ::_exit(126);
    }
    Result r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (!launch.closeOut && launch.out.empty()) r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
  }

  std::string Example(const char* name) { return std::string(PLM3DINDEX_EXAMPLES) + "/" + name; }
  std::string Temp(const std::string& name) { return (dir / name).string(); }
  void Write(const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }

  // Files in the test folder other than the ones the runner keeps.
  std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n.find(".tmp") != std::string::npos) names.push_back(n);
    }
    return names;
  }

  fs::path dir;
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
