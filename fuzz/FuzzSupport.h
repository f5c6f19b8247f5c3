#ifndef PLM3DFuzzSupport_H
#define PLM3DFuzzSupport_H
// What the fuzz targets share: a check that aborts (libFuzzer reports the
// abort with the input that caused it), snapshots of everything a signature
// and a specification set hold, signatures in a few starting states, and
// the component-leak check.

#include "PlatformText.h"
#include "SignatureState.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTError.h"
#include "VYTObjectModelerDiagnostics.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// Where the targets' own messages go: standard error, unless a target that
// runs with standard error closed (-close_fd_mask=2, for code that prints a
// lot) keeps a copy of it here first.
inline std::FILE*& MessageStream() {
  static std::FILE* stream = stderr;
  return stream;
}

}  // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                      \
  do {                                                                                                   \
    if (!(condition)) {                                                                                  \
      std::fprintf(fuzz::MessageStream(), "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #condition, \
                   what);                                                                                \
      std::fflush(fuzz::MessageStream());                                                                \
      std::abort();                                                                                      \
    }                                                                                                    \
  } while (0)

namespace fuzz {

using Signature = VYTComponent_var<VYTAdpIndexSignature>;
using Specs = VYTComponent_var<VYTAdpSimilarSpecifications>;

using plm3dtest::Bits;
using plm3dtest::FromBits;

inline uint32_t LoadLE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Everything observable in a signature, floats as bit patterns so that NaNs
// and -0.0 compare exactly.
using SigState = plm3dtest::SignatureState;

inline SigState Capture(VYTIIndexSignature* s) {
  const SigState st = plm3dtest::CaptureSignature(s);
  FUZZ_CHECK(st.allRead, "every value below the counts, the norm and the axes read");
  return st;
}

inline Signature NewSignature() {
  Signature s;
  s.Attach(new VYTAdpIndexSignature);
  return s;
}

// A signature in one of a few starting states, so that reads meet an empty
// signature, one sized to 0, and sized ones whose counts a buffer may or may
// not match.
inline Signature StartingSignature(unsigned selector) {
  Signature s = NewSignature();
  switch (selector % 5) {
    case 0:  // just constructed
      break;
    case 1:  // both arrays exist with count 0
      s->SetDimension(0);
      s->SetPreCondDim(0);
      break;
    default: {
      const unsigned dim = selector % 5 == 2 ? 3 : 4;
      const unsigned pre = selector % 5 == 4 ? 0 : 2;
      s->SetDimension(dim);
      for (unsigned i = 0; i < dim; ++i) s->SetValue(i, 1.5f + static_cast<float>(i));
      if (pre) {
        s->SetPreCondDim(pre);
        for (unsigned i = 0; i < pre; ++i) s->SetPreCondValue(i, -0.25f * static_cast<float>(i + 1));
      }
      s->SetNorm(2.0f);
      s->SetPrincipalAxis(1, 2, 3, 4, 5, 6, 7, 8, 9);
    }
  }
  return s;
}

// Everything observable in a specification set.
struct SpecsState {
  std::vector<std::string> names, values;
  int nbSigs = 0;
  std::vector<int> nbSpecs;
  int nbSteps = 0;
  int version = 0;

  bool operator==(const SpecsState& o) const {
    return names == o.names && values == o.values && nbSigs == o.nbSigs && nbSpecs == o.nbSpecs &&
           nbSteps == o.nbSteps && version == o.version;
  }
  bool operator!=(const SpecsState& o) const { return !(*this == o); }
};

inline SpecsState Capture(VYTISimilarSpecifications* s) {
  SpecsState st;
  for (int i = 1;; ++i) {
    VYTUnicodeString name, value;
    if (s->GetNameAndValue(i, &name, &value) != S_OK) break;
    st.names.push_back(plm3dtest::TextOf(name));
    st.values.push_back(plm3dtest::TextOf(value));
  }
  s->getNbSigs(&st.nbSigs);
  VYTRawCollint counts;
  s->getNbSpecs(&counts);
  for (int i = 1; i <= counts.Size(); ++i) st.nbSpecs.push_back(counts[i]);
  s->getNbSteps(&st.nbSteps);
  s->getVersion(&st.version);
  return st;
}

inline Specs NewSpecs() {
  Specs s;
  s.Attach(new VYTAdpSimilarSpecifications);
  return s;
}

// Checks, when it goes out of scope, that every component made since it was
// built has been destroyed again. The thread's last-error record (which a
// failed parse leaves behind) is a component too, so it is cleared first.
class NoComponentLeak {
public:
  NoComponentLeak() {
    VYTError::VYTCleanLastError();
    _Start = om_LiveComponentCount();
  }
  ~NoComponentLeak() {
    VYTError::VYTCleanLastError();
    FUZZ_CHECK(om_LiveComponentCount() == _Start, "every component made during the input is destroyed");
  }
  NoComponentLeak(const NoComponentLeak&) = delete;
  NoComponentLeak& operator=(const NoComponentLeak&) = delete;

private:
  int64_t _Start = 0;
};

inline VYTUnicodeString TextOf(const uint8_t* data, size_t size) {
  return VYTUnicodeString(reinterpret_cast<const char*>(data), size);
}

// Whether a file of these bytes is read as the very characters a text of
// them holds: a text is UTF-8 whatever its declaration names, a file is
// decoded by its byte order mark and declaration. They agree for bytes that
// are well-formed UTF-8 without NUL (so no UTF-16 or other 16-bit form) and
// without the word "encoding" (so no declaration naming one).
inline bool FileReadsAsText(const uint8_t* data, size_t size) {
  static const char kWord[] = "encoding";
  for (size_t i = 0; i < size;) {
    const unsigned c = data[i];
    if (c == 0) return false;
    if (c == 'e' && size - i >= 8 && std::memcmp(data + i, kWord, 8) == 0) return false;
    size_t length = 0;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    if (length == 0 || size - i < length) return false;
    if (length > 1) {
      const unsigned second = data[i + 1];
      const unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const unsigned high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      if (second < low || second > high) return false;
      for (size_t k = 2; k < length; ++k) {
        if ((data[i + k] & 0xC0) != 0x80) return false;
      }
    }
    i += length;
  }
  return true;
}

// Trouble with the fuzz program's own files (a full disk, no memory for a
// memory file) is no finding: the input is passed over with a message on
// standard error, distinct from a failed check, and the run goes on. After
// the first ten the messages are counted only.
inline void SkipInput(const char* what, int error) {
  static unsigned long skipped = 0;
  if (++skipped <= 10 || skipped % 10000 == 0)
    std::fprintf(MessageStream(), "fuzz: input skipped (%lu so far): %s: %s\n", skipped, what, std::strerror(error));
}

// A file that lives in memory (memfd), reached by readers through its path
// /proc/self/fd/N. It never touches a disk, so no full file system makes an
// input fail. Made once, at start-up; when the system has no memory files
// the program stops there with a message.
class MemoryFile {
public:
  explicit MemoryFile(const char* name) {
    _Fd = memfd_create(name, MFD_CLOEXEC);
    if (_Fd < 0) {
      std::fprintf(stderr, "fuzz: cannot make a memory file: %s\n", std::strerror(errno));
      std::exit(1);
    }
    _Path = "/proc/self/fd/" + std::to_string(_Fd);
  }
  ~MemoryFile() { close(_Fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Path() const { return _Path; }

  // Makes the file hold exactly `data`; false (after SkipInput) when the
  // system cannot hold it.
  bool Fill(const void* data, size_t size) {
    if (ftruncate(_Fd, 0) != 0) return Skip("emptying the memory file");
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(_Fd, p + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Skip("writing the memory file");
      done += static_cast<size_t>(n);
    }
    return true;
  }

private:
  bool Skip(const char* what) {
    SkipInput(what, errno ? errno : EIO);
    return false;
  }
  int _Fd = -1;
  std::string _Path;
};

}  // namespace fuzz

#endif
