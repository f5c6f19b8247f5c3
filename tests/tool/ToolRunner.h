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

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>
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

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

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

// A path given as UTF-8 (the narrow path constructor would take the ANSI
// code page on Windows), and back.
inline fs::path Utf8Path(const std::string& path) { return fs::u8path(path); }
inline std::string Utf8(const fs::path& path) { return path.u8string(); }

inline std::string Slurp(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(Utf8Path(path), std::ios::binary | std::ios::trunc) << bytes;
}

#ifdef _WIN32
inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// One word of a command line, quoted so that the C library's parser (and
// CommandLineToArgvW) gives it back as it is: in double quotes when it is
// empty or holds white space or a quote; a quote and the backslashes before
// it escaped with backslashes, as are the backslashes before the closing
// quote.
inline std::wstring QuoteArgument(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < word.size() && word[i] == L'\\') ++i, ++backslashes;
    if (i == word.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (word[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += word[i];
  }
  return quoted + L"\"";
}

// A handle closed with it.
class OwnedHandle {
public:
  explicit OwnedHandle(HANDLE h = INVALID_HANDLE_VALUE) : _H(h) {}
  ~OwnedHandle() {
    if (Valid()) ::CloseHandle(_H);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE Get() const { return _H; }
  bool Valid() const { return _H != INVALID_HANDLE_VALUE && _H != nullptr; }

private:
  HANDLE _H;
};
#endif

#ifdef _WIN32
// One pass of RemoveTree: false when something is still there.
inline bool RemoveTreeOnce(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {  // a link to a folder goes alone
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    bool all = !ec;
    for (const fs::path& child : children) all = RemoveTreeOnce(child) && all;
    if (!all) return false;
  }
  return ::RemoveDirectoryW(path.c_str()) != 0;
}

// Removes a folder and all it holds. libstdc++'s remove_all goes round for
// ever on Windows over an entry whose removal is pending, and the handles a
// finished tool inherited are let go a moment after its end is seen (so
// under wine): this walk is bounded, and waits a little for such entries.
inline bool RemoveTree(const fs::path& root) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (RemoveTreeOnce(root)) return true;
    ::Sleep(20);
  }
  return false;
}
#endif

// The tool's own process id, for names no other test process takes.
inline int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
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
          ("plm3dindex-test-" + std::to_string(ProcessId()) + "-" + std::to_string(++serial));
#ifdef _WIN32
    RemoveTree(dir);
#else
    fs::remove_all(dir);
#endif
    fs::create_directories(dir);
  }
  void TearDown() override {
#ifdef _WIN32
    EXPECT_TRUE(RemoveTree(dir)) << "cannot remove " << Utf8(dir);
#else
    fs::remove_all(dir);
#endif
  }

  Result Run(const std::vector<std::string>& args, const std::string& in = kNullDevice) {
    Launch launch;
    launch.args = args;
    launch.in = in;
    return Run(launch);
  }

  Result Run(const Launch& launch) {
    const bool ownOut = !launch.closeOut && !launch.outUnwritable && launch.out.empty();
    const std::string outPath = ownOut ? Utf8(dir / "out") : launch.outUnwritable ? "/dev/full" : launch.out;
    const std::string errPath = Utf8(dir / "err");
    Result r = Start(launch, outPath, errPath);
    if (ownOut) r.out = Slurp(outPath);
    // What kept the tool from starting, if anything, after what it printed.
    r.err = Slurp(errPath) + r.err;
    return r;
  }

#ifdef _WIN32
  Result Start(const Launch& launch, const std::string& outPath, const std::string& errPath) {
    Result r;
    // The handles the tool gets as its standard streams: inheritable, and
    // shared as a shell shares them (2>&1 is the same handle twice, so both
    // streams write at one position).
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const std::string& path, bool write) {
      return ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    OwnedHandle in(open(launch.in, false));
    OwnedHandle err(open(errPath, true));
    HANDLE outHandle = INVALID_HANDLE_VALUE;
    if (launch.outUnwritable) {
      HANDLE reader = INVALID_HANDLE_VALUE;
      if (::CreatePipe(&reader, &outHandle, &inherit, 0)) ::CloseHandle(reader);
    } else if (!launch.closeOut) {
      outHandle = open(outPath, true);
    }
    OwnedHandle out(outHandle);
    const auto notStarted = [&](const char* what) {
      r.err = std::string("[not started: ") + what + ": error " + std::to_string(::GetLastError()) + "]";
      return r;
    };
    if (!in.Valid()) return notStarted("standard input");
    if (!err.Valid()) return notStarted("standard error");
    if (!launch.closeOut && !out.Valid()) return notStarted("standard output");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.Get();
    startup.hStdOutput = launch.closeOut ? INVALID_HANDLE_VALUE : out.Get();
    startup.hStdError = launch.mergeErr && !launch.closeOut ? out.Get() : err.Get();
    const std::wstring program = fs::absolute(Utf8Path(PLM3DINDEX_TOOL)).wstring();
    std::wstring commandLine = QuoteArgument(program);
    for (const std::string& arg : launch.args) commandLine += L" " + QuoteArgument(Wide(arg));
    const std::wstring cwd = launch.cwd.empty() ? std::wstring() : Wide(launch.cwd);
    PROCESS_INFORMATION process{};
    // Under load wine now and then fails a start with an internal error
    // that a second try does not meet.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt) ::Sleep(50);
      started = ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    }
    if (!started) return notStarted("CreateProcessW");
    ::CloseHandle(process.hThread);
    OwnedHandle child(process.hProcess);
    // A tool that hangs ends instead of the test.
    if (::WaitForSingleObject(child.Get(), 60000) != WAIT_OBJECT_0) {
      ::TerminateProcess(child.Get(), 255);
      ::WaitForSingleObject(child.Get(), INFINITE);
      r.signal = kTimedOut;
      return r;
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(child.Get(), &code)) r.exit = static_cast<int>(code);
    return r;
  }
#else
  Result Start(const Launch& launch, const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> words{PLM3DINDEX_TOOL};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const auto toRlimit = [](uint64_t value) { return value == kNoLimit ? RLIM_INFINITY : static_cast<rlim_t>(value); };
    const rlim_t fileSizeLimit = toRlimit(launch.fileSizeLimit), memoryLimit = toRlimit(launch.memoryLimit);

    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe between fork and exec.
      ::umask(static_cast<mode_t>(launch.umask));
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
      ::execv(argv[0], argv.data());
      ::_exit(126);
    }
    Result r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
  }
#endif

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
