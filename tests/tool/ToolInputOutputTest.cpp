// What plm3dindex reads and writes under trouble: inputs of any kind and
// size, outputs that fail, files replaced, the library's own diagnostics.
#include "ToolRunner.h"

#ifdef _WIN32
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

#include <thread>

namespace {

using namespace tooltest;

using toolIO = ToolTest;

constexpr uint64_t kMiB = 1024 * 1024;

// A sparse file of `size` bytes beginning with `head`: costs no disk.
void SparseFile(const std::string& path, const std::string& head, int64_t size) {
  WriteBytes(path, head);
#ifdef _WIN32
  // Marked sparse where the file system can (else the extension is only
  // reserved, never written); extended by moving its end.
  OwnedHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid()) << path;
  DWORD returned = 0;
  ::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = size;
  ASSERT_TRUE(::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(::SetEndOfFile(file.Get()));
#else
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
#endif
}

TEST_F(toolIO, InputsOverTheLimitAreRefusedBeforeTheyAreRead) {
  const std::string bin = Temp("big.bin"), xml = Temp("big.xml"), specs = Temp("specs.xml");
  SparseFile(bin, "\x02\0\0\0", int64_t(3) << 30);
  SparseFile(xml, "<signature dim=\"1\">", int64_t(3) << 30);
  SparseFile(specs, "<simspecs>", int64_t(3) << 30);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {"buffer", {"sig", "show", bin}, "big.bin: too large for a signature buffer: 3221225472 bytes, the limit is 2147483647"},
      {"document", {"sig", "show", xml}, "big.xml: too large for an XML signature document: 3221225472 bytes, the limit is 1073741824"},
      {"configuration", {"specs", "show", specs}, "specs.xml: too large for a configuration document: 3221225472 bytes"},
      {"configuration, forced form", {"specs", "get", specs, "x", "--form", "multiple"}, "too large for a configuration document"},
      {"diff", {"sig", "diff", Example("signature.bin"), bin}, "too large for a signature buffer"},
      {"value file", {"sig", "make", Temp("o.bin"), "--from-text", xml}, "too large for a value file"},
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.args = c.args;
    launch.memoryLimit = 512 * kMiB;  // far below what reading them would take
    Result r = Run(launch);
    EXPECT_EQ(r.exit, std::string(c.name) == "diff" ? 2 : 1) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << c.name << ": " << r.err;
  }
  // Standard input that is a regular file is judged by its size too.
  Launch launch;
  launch.args = {"sig", "show", "-"};
  launch.in = bin;
  launch.memoryLimit = 512 * kMiB;
  Result r = Run(launch);
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "standard input: too large for a signature buffer: 3221225472 bytes")) << r.err;
}

TEST_F(toolIO, DevicesAreReadOnceWithinBounds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    const char* err;
  };
  const Case cases[] = {
#ifdef _WIN32
      // Windows has no endless device to read; NUL is its empty one.
      {"empty device", {"sig", "show", "NUL"}, "NUL", "truncated buffer: 0 bytes, the header needs 12"},
      {"empty on stdin", {"sig", "show", "-"}, "NUL", "standard input: truncated buffer: 0 bytes"},
      {"empty configuration", {"specs", "show", "NUL"}, "NUL", "NUL:"},
#else
      {"zero device", {"sig", "show", "/dev/zero"}, "/dev/null", "/dev/zero: buffer version 0 is older than 2"},
      {"zero on stdin", {"sig", "show", "-"}, "/dev/zero", "standard input: buffer version 0 is older than 2"},
      {"zero, no header", {"sig", "show", "--no-header", "/dev/zero"}, "/dev/null", "buffer version 0"},
      {"empty device", {"sig", "show", "/dev/null"}, "/dev/null", "truncated buffer: 0 bytes, the header needs 12"},
      {"empty configuration", {"specs", "show", "/dev/null"}, "/dev/null", "/dev/null:1:1: the document is empty"},
#endif
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.args = c.args;
    launch.in = c.in;
    launch.memoryLimit = 512 * kMiB;
    Result r = Run(launch);
    EXPECT_EQ(r.exit, 1) << c.name << ": " << r.err << " signal " << r.signal;
    EXPECT_TRUE(Contains(LastLine(r.err), c.err)) << c.name << ": " << r.err;
  }
  // A header that announces more than any buffer can hold stops the read.
  const std::string huge = std::string("\x02\0\0\0", 4) + "\xFF\xFF\xFF\xFF" + std::string(4, '\0');
  const std::string file = Temp("huge-header.bin");
  WriteBytes(file, huge);
  Result r = Run({"sig", "show", "-"}, file);
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "more than a buffer can hold")) << r.err;
}

#ifdef _WIN32
// Windows has no FIFOs in its folders; its counterpart is a named pipe,
// which a reader opens by its path (\\.\pipe\name). One instance is made,
// so a second open by the reader fails at once.
std::string FifoPath(const fs::path& dir) { return "\\\\.\\pipe\\" + Utf8(dir.filename()) + "-pipe"; }

// Serves `content` through the pipe to the first reader that opens it,
// then closes it: the reader then sees the end.
class FifoWriter {
public:
  FifoWriter(const std::string& path, std::string content)
      : _Made(false) {
    const HANDLE pipe = ::CreateNamedPipeW(Wide(path).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
    _Made = pipe != INVALID_HANDLE_VALUE;
    if (!_Made) return;
    _Thread = std::thread([pipe, content = std::move(content)] {
      const OwnedHandle owned(pipe);
      if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
      size_t done = 0;
      while (done < content.size()) {
        DWORD n = 0;
        if (!::WriteFile(pipe, content.data() + done, static_cast<DWORD>(content.size() - done), &n, nullptr)) break;
        done += n;
      }
      // Waits until the reader has read it all (or gone).
      ::FlushFileBuffers(pipe);
    });
  }
  ~FifoWriter() {
    if (_Thread.joinable()) _Thread.join();
  }
  bool Made() const { return _Made; }

private:
  bool _Made;
  std::thread _Thread;
};

// Lets a writer go that still waits for a reader (the tool failed before it
// opened the pipe): a reader comes and goes, and the writer's write fails.
void ReleaseWriter(const std::string& path) {
  OwnedHandle reader(::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}
#else
std::string FifoPath(const fs::path& dir) { return Utf8(dir / "pipe"); }

// Writes `content` into the FIFO once a reader has opened it, then closes it.
// A reader that opens the FIFO a second time would wait for a writer that
// never comes, and the runner's alarm ends it.
class FifoWriter {
public:
  FifoWriter(const std::string& path, std::string content)
      : _Thread([path, content = std::move(content)] {
          const int fd = ::open(path.c_str(), O_WRONLY);
          if (fd < 0) return;
          size_t done = 0;
          while (done < content.size()) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += size_t(n);
          }
          ::close(fd);
        }) {}
  ~FifoWriter() {
    // Unblocks a writer still waiting for a reader that never came.
    if (_Thread.joinable()) _Thread.join();
  }
  bool Made() const { return true; }

private:
  std::thread _Thread;
};

// Lets a writer go that still waits for a reader (the tool failed before it
// opened the FIFO); its write then fails, unseen.
void ReleaseWriter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}
#endif

TEST_F(toolIO, AFifoIsOpenedAndReadOnce) {
  const std::string fifo = FifoPath(dir);
#ifndef _WIN32
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string content;
    int exit;
    const char* expect;  // in standard output when 0, on the last error line otherwise
  };
  const Case cases[] = {
      {"configuration", {"specs", "show", fifo}, Slurp(Example("specs.xml")), 0, "settings:             4\n"},
      {"configuration, multiple", {"specs", "show", fifo, "--form", "multiple"},
       Slurp(Example("MultiSignatureSpecs.xml")), 0, "specs per signature:  2 3\n"},
      {"bad configuration", {"specs", "show", fifo}, "garbage", 1, "pipe:1:1: no root element"},
      {"buffer", {"sig", "show", fifo}, Slurp(Example("signature.bin")), 0, "length:         60 bytes\n"},
      {"document", {"sig", "show", fifo}, Slurp(Example("signature.xml")), 0, "form:           xml\n"},
      {"bad document", {"sig", "show", fifo}, "<signature/>", 1, "plm3dindex: " },
      {"value file", {"sig", "make", "-", "--to", "xml", "--from-text", fifo}, "1\n2\n", 0, "<signature dim=\"2\">"},
  };
  for (const Case& c : cases) {
    Result r;
    {
      FifoWriter writer(fifo, c.content);
      ASSERT_TRUE(writer.Made()) << fifo;
      r = Run(c.args);
      ReleaseWriter(fifo);
    }
    EXPECT_EQ(r.signal, 0) << c.name << ": ended by a signal (hung?)";
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
    if (c.exit == 0) EXPECT_TRUE(Contains(r.out, c.expect)) << c.name << ": " << r.out;
    else EXPECT_TRUE(Contains(LastLine(r.err), c.expect)) << c.name << ": " << r.err;
    // Messages name the FIFO, never the copy staged for the library.
    EXPECT_FALSE(Contains(r.err, "specs.xml") || Contains(r.err, "Multi.xml")) << c.name << ": " << r.err;
  }
}

// Why a write to a standard output that takes nothing fails.
#ifdef _WIN32
const char kUnwritableReason[] = "Broken pipe";
#else
const char kUnwritableReason[] = "No space left on device";
#endif

TEST_F(toolIO, FailedWritesOfStandardOutputAreFailures) {
  const std::vector<std::string> commands[] = {
      {"sig", "show", Example("signature.xml")},
      {"sig", "show", "--json", Example("signature.bin")},
      {"sig", "convert", Example("signature.xml"), "-", "--to", "xml"},
      {"sig", "convert", Example("signature.xml"), "-", "--to", "bin"},
      {"sig", "make", "-", "--to", "bin", "--values", "1,2"},
      {"specs", "show", Example("specs.xml")},
      {"specs", "show", "--json", Example("specs.xml")},
      {"specs", "get", Example("specs.xml"), "SampleCount"},
      {"specs", "convert", Example("specs.xml"), "-"},
      {"--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& args : commands) {
    Launch launch;
    launch.args = args;
    launch.outUnwritable = true;
    Result r = Run(launch);
    EXPECT_EQ(r.exit, 1) << args[0] << " " << args[1 % args.size()] << ": " << r.err;
    EXPECT_EQ(LastLine(r.err), std::string("plm3dindex: write error: standard output: ") + kUnwritableReason)
        << args[0] << " " << args[1 % args.size()] << ": " << r.err;
  }
  // sig diff answers trouble with 2, as 1 means "different".
  Launch launch;
  launch.args = {"sig", "diff", Example("signature.xml"), Example("signature.bin")};
  launch.outUnwritable = true;
  Result r = Run(launch);
  EXPECT_EQ(r.exit, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "write error: standard output")) << r.err;
  // Without any standard output at all.
  launch.args = {"sig", "show", Example("signature.xml")};
  launch.outUnwritable = false;
  launch.closeOut = true;
  r = Run(launch);
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_EQ(LastLine(r.err), "plm3dindex: write error: standard output: Bad file descriptor") << r.err;
}

// A read that fails is told once, in one line "plm3dindex: FILE:LINE:COL:
// reason" for a document that cannot be parsed: the library's diagnostics,
// which say the same in its own words, do not repeat it.
TEST_F(toolIO, AFailedReadIsToldOnceInOneLine) {
  const std::string bad = Temp("bad.xml"), multiBad = Temp("Multi_bad.xml"), wrongRoot = Temp("Multi-wrong.xml");
  Write(bad, "<simspecs>\n<spec a=\"1\"></simspecs>");
  Write(multiBad, "<signature dim=\"1\">\n<values>0000803F\n");
  Write(wrongRoot, "<settings/>");
  Write(Temp("wrong.xml"), "<settings/>");
#ifndef _WIN32
  const std::string tricky = Temp("x\" at line 7, column 7: y.xml");
  Write(tricky, "<simspecs>\n<spec a=\"1\"></simspecs>");
#endif
  const std::string endTag = ":2:24: the end tag </simspecs> does not match the start tag <spec>\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // the whole of standard error
    std::string in = kNullDevice;
  };
  const Case cases[] = {
      {"parse failure", {"specs", "convert", bad, "-"}, "plm3dindex: " + bad + endTag},
      {"parse failure, multiple form", {"specs", "convert", multiBad, "-"},
       "plm3dindex: " + multiBad + ":3:1: the text ends before the element <values> is closed\n"},
      {"parse failure of a signature", {"sig", "show", multiBad},
       "plm3dindex: " + multiBad + ":3:1: the text ends before the element <values> is closed\n"},
      {"parse failure on standard input", {"specs", "show", "-"}, "plm3dindex: standard input" + endTag, bad},
      {"parse failure staged in the other form", {"specs", "show", bad, "--form", "multiple"},
       "plm3dindex: " + bad + endTag},
      {"wrong root, multiple form", {"specs", "show", wrongRoot},
       "plm3dindex: " + wrongRoot + ": not a configuration document (its root element must be <simspecs>)\n"},
      {"wrong root, single form", {"specs", "show", Temp("wrong.xml")},
       "plm3dindex: " + Temp("wrong.xml") + ": not a configuration document (its root element must be <simspecs>)\n"},
      {"missing file", {"specs", "get", Temp("absent.xml"), "a"},
       "plm3dindex: " + Temp("absent.xml") + ": No such file or directory\n"},
#ifndef _WIN32
      // A name that looks like the service's message itself (Windows allows
      // no quote or colon in a file name).
      {"a name holding the message's words", {"specs", "show", tricky}, "plm3dindex: " + tricky + endTag},
#endif
  };
  for (const Case& c : cases) {
    Result r = Run(c.args, c.in);
    EXPECT_EQ(r.exit, 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

class toolReplace : public ToolTest {
protected:
  // A command that writes `out`: the binary buffer of 20 000 values, its XML
  // form (preconditioning values dropped), or a configuration file.
  std::vector<std::string> Writing(int kind, const std::string& out) {
    switch (kind) {
      case 0: return {"sig", "convert", Temp("large.bin"), out};
      case 1: return {"sig", "convert", Temp("large.bin"), out, "--to", "xml"};
      default: return {"specs", "convert", Temp("large-specs.xml"), out};
    }
  }
  void MakeInputs() {
    std::string values;
    for (int i = 0; i < 20000; ++i) values += std::to_string(i % 97) + ".25\n";
    Write(Temp("values.txt"), values);
    ASSERT_EQ(Run({"sig", "make", Temp("large.bin"), "--from-text", Temp("values.txt")}).exit, 0);
    std::string specs = "<simspecs>";
    for (int i = 0; i < 2000; ++i) specs += "<spec Name" + std::to_string(i) + "=\"value number " + std::to_string(i) + "\"/>";
    Write(Temp("large-specs.xml"), specs + "</simspecs>");
  }
};

#ifdef _WIN32
// Another program holding a file open for reading and writing, without
// letting it be deleted or renamed over: a write to it is allowed, its
// replacement is not.
class HeldOpen {
public:
  explicit HeldOpen(const std::string& path)
      : _File(::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  bool Held() const { return _File.Valid(); }

private:
  OwnedHandle _File;
};

// The new files the tool made beside `target`, by their names.
std::vector<std::string> SiblingsOf(const fs::path& folder, const std::string& target) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = Utf8(e.path().filename());
    if (n.rfind("." + target + ".", 0) == 0) names.push_back(n);
  }
  return names;
}
#endif

TEST_F(toolReplace, AFailedOverwriteKeepsTheOldFile) {
  MakeInputs();
  for (int kind = 0; kind < 3; ++kind) {
    const std::string name = kind == 0 ? "target.bin" : "target.xml";
    const std::string out = Temp(name);
    const std::string old = Slurp(Example(kind == 2 ? "specs.xml" : kind == 0 ? "signature.bin" : "signature.xml"));
    Write(out, old);
    Launch launch;
    launch.args = Writing(kind, out);
#ifdef _WIN32
    // No file size limit on Windows: the new file is written whole, and
    // the replacement fails because another program holds the target.
    {
      HeldOpen holder(out);
      ASSERT_TRUE(holder.Held());
      Result r = Run(launch);
      EXPECT_EQ(r.exit, 1) << kind << ": " << r.err;
      EXPECT_EQ(LastLine(r.err).rfind("plm3dindex: write error: " + out + ": ", 0), 0u) << kind << ": " << r.err;
    }
    EXPECT_EQ(Slurp(out), old) << kind;
    // (wine's ReplaceFileW leaves a file of its own, rf*.tmp, when it fails:
    // only the tool's are looked for.)
    EXPECT_TRUE(SiblingsOf(dir, name).empty()) << kind << ": " << SiblingsOf(dir, name).front();
#else
    launch.fileSizeLimit = 16384;  // the new file grows past it: "no space"
    Result r = Run(launch);
    EXPECT_EQ(r.exit, 1) << kind << ": " << r.err;
    EXPECT_EQ(LastLine(r.err), "plm3dindex: write error: " + out + ": File too large") << kind << ": " << r.err;
    EXPECT_EQ(Slurp(out), old) << kind;
    EXPECT_TRUE(Leftovers(dir).empty()) << kind << ": " << Leftovers(dir).front();
    launch.fileSizeLimit = kNoLimit;
#endif
    // Without the trouble the same command replaces it whole.
    Result again = Run(launch);
    EXPECT_EQ(again.exit, 0) << kind << ": " << again.err;
    EXPECT_GT(Slurp(out).size(), 16384u) << kind;
  }
}

TEST_F(toolReplace, ModesAreKeptAndNewFilesFollowTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no mode bits and processes no umask (ReplaceFileW keeps a file's "
                  "attributes and security)";
#else
  const std::string source = Example("signature.xml");
  // An existing file keeps its mode.
  const std::string kept = Temp("kept.bin");
  Write(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(Run({"sig", "convert", source, kept}).exit, 0);
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 44);

  // A new file gets the mode a plain create gives under the umask.
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
    const std::string fresh = Temp("fresh-" + std::to_string(mask) + ".bin");
    Launch launch;
    launch.args = {"sig", "convert", source, fresh};
    launch.umask = mask;
    ASSERT_EQ(Run(launch).exit, 0);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << mask;
  }
  EXPECT_TRUE(Leftovers(dir).empty());
#endif
}

// Makes a symbolic link at `link` to `target` (a relative name); false when
// the system will not.
bool MakeLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  // Unprivileged links need the developer mode; a system that claims to
  // make one but makes none counts as refusing.
  if (!::CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return false;
  const DWORD attributes = ::GetFileAttributesW(Wide(link).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  return ::symlink(target.c_str(), link.c_str()) == 0;
#endif
}

TEST_F(toolReplace, ALinkIsFollowedAndStays) {
  // Through a symbolic link the file it points to is replaced; the link
  // stays.
  const std::string target = Temp("real.xml"), link = Temp("link.xml");
  Write(target, "old");
#ifdef _WIN32
  // Without the privilege or the developer mode Windows makes none (wine 8
  // claims to make one and makes none).
  if (!MakeLink("real.xml", link)) GTEST_SKIP() << "no symbolic link can be made here";
#else
  ASSERT_TRUE(MakeLink("real.xml", link));
#endif
  ASSERT_EQ(Run({"sig", "convert", Example("signature.bin"), link, "--drop-precond"}).exit, 0);
  EXPECT_TRUE(fs::is_symlink(Utf8Path(link)));
  EXPECT_TRUE(Contains(Slurp(target), "<signature dim=\"5\">"));
  const std::string dangling = Temp("dangling.bin");
  ASSERT_TRUE(MakeLink("made-through-link.bin", dangling));
  Result r = Run({"sig", "convert", Example("signature.xml"), dangling});
#ifdef _WIN32
  // A dangling link is refused there: the file it names is only known by
  // following it.
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "a symbolic link to a file that is not there")) << r.err;
#else
  // A dangling link gets its file made.
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Slurp(Temp("made-through-link.bin")).size(), 44u);
#endif
  EXPECT_TRUE(fs::is_symlink(Utf8Path(dangling)));
  EXPECT_TRUE(Leftovers(dir).empty());
}

TEST_F(toolReplace, DevicesAreWrittenInPlaceAndFoldersRefused) {
  const std::string source = Example("signature.xml");
  // A device is written where it is, never replaced; a directory refused.
  Result r = Run({"sig", "convert", source, kNullDevice, "--to", "bin"});
  EXPECT_EQ(r.exit, 0) << r.err;
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  r = Run({"sig", "convert", source, "/dev/full", "--to", "bin"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(LastLine(r.err), "plm3dindex: write error: /dev/full: No space left on device") << r.err;
#endif
  fs::create_directories(dir / "folder.bin");
  r = Run({"sig", "convert", source, Temp("folder.bin")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "write error: " + Temp("folder.bin") + ": Is a directory")) << r.err;
  r = Run({"sig", "convert", source, Temp("no-such-folder/x.bin")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "No such file or directory")) << r.err;
  EXPECT_TRUE(Leftovers(dir).empty());
}

TEST_F(toolReplace, AFileTheUserMayNotWriteIsNotReplaced) {
  const std::string locked = Temp("locked.bin");
  Write(locked, "old");
#ifdef _WIN32
  // A read-only file, which binds every user.
  ASSERT_TRUE(::SetFileAttributesW(Wide(locked).c_str(), FILE_ATTRIBUTE_READONLY));
#else
  // Read-only for everyone, and owned by another user when the test may
  // give it one: a privileged user, whom the system lets write any file, is
  // held to a file no one may write all the same.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
#endif
  Result r = Run({"sig", "convert", Example("signature.xml"), locked});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(LastLine(r.err), "plm3dindex: write error: " + locked + ": Permission denied") << r.err;
  EXPECT_EQ(Slurp(locked), "old");
  EXPECT_TRUE(Leftovers(dir).empty());
#ifdef _WIN32
  // Removable again, for the folder's removal.
  ::SetFileAttributesW(Wide(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// A target named by a relative path, and one whose name is as long as
// names may be (255 bytes), are replaced again and again: the new file
// beside each gets a name that fits, and the system is given whole paths
// (Windows' ReplaceFileW fails on an existing target named relatively).
TEST_F(toolReplace, RelativeAndLongestNamesAreReplacedAgainAndAgain) {
  const std::string longest = std::string(251, 'n') + ".bin";
  struct Case {
    const char* what;
    std::string out;  // as given on the command line
    std::string path;  // where it lands
  } cases[] = {
      {"relative", "w.xml", Temp("w.xml")},
      {"relative in a folder", "sub/w.xml", Temp("sub/w.xml")},
      {"longest name", Temp(longest), Temp(longest)},
  };
  fs::create_directory(dir / "sub");
  for (const Case& c : cases) {
    std::string first;
    for (int round = 0; round < 3; ++round) {
      Launch launch;
      launch.args = {"sig", "convert", Example("signature.xml"), c.out, "--to", "bin"};
      launch.cwd = Utf8(dir);
      Result r = Run(launch);
      ASSERT_EQ(r.exit, 0) << c.what << ", round " << round << ": " << r.err;
      if (round == 0) first = Slurp(c.path);
      EXPECT_FALSE(first.empty()) << c.what;
      EXPECT_EQ(Slurp(c.path), first) << c.what << ", round " << round;
    }
  }
  EXPECT_TRUE(Leftovers(dir).empty()) << Leftovers(dir).front();
  EXPECT_TRUE(Leftovers(dir / "sub").empty());
}

}  // namespace
