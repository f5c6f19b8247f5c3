// Binary buffer -> signature -> XML (text and file) -> signature -> buffer.
//
// Input: byte 0 is the header flag, the rest a binary buffer. When
// FromBinBuffer accepts it, what each stored form carries must survive:
//   - dimension 0 cannot be written as XML: ToXMLString and ToXMLFile give
//     E_FAIL, the string keeps its text and no file appears;
//   - otherwise the XML text and the XML file read into a new signature give
//     the same dimension and value bits (and no preconditioning values: the
//     XML form carries none);
//   - read into a signature that came from the same buffer, the XML changes
//     nothing, so both write byte-identical buffers;
//   - the new signature's buffer carries the same dimension and value bits,
//     with its own preconditioning count of 0.
// The XML file is written by the library itself (beside it, then renamed),
// so it needs a directory on a file system (on /dev/shm, memory, when there
// is one). When the library's write fails, the program writes the same text
// beside it itself: when that fails too, the trouble is the file system's
// (full, gone), and the input is passed over with a message instead of a
// failed check.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace fuzz;

namespace {

std::string filePath, probePath;

void RemoveFile() {
  std::remove(filePath.c_str());
  std::remove(probePath.c_str());
  rmdir(filePath.substr(0, filePath.rfind('/')).c_str());
}

// Whether the program itself can write `text` into the directory of the
// signature file now; errno tells why not.
bool OwnWriteWorks(const VYTUnicodeString& text) {
  const std::string view = plm3dtest::TextOf(text);
  std::FILE* f = std::fopen(probePath.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(view.data(), 1, view.size(), f) == view.size();
  ok = std::fflush(f) == 0 && ok;
  const int error = errno;
  ok = std::fclose(f) == 0 && ok;
  std::remove(probePath.c_str());
  if (!ok && error) errno = error;
  return ok;
}

struct Free {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, Free>;

Buffer Write(VYTIIndexSignature* sig, int& length) {
  char* out = nullptr;
  length = -1;
  FUZZ_CHECK(sig->ToBinBuffer(&out, length) == S_OK && out && length >= 12, "the signature writes a buffer");
  return Buffer(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct stat st;
  const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string directory = std::string(base) + "/plm3d-fuzz-roundtrip-" + std::to_string(getpid());
  if (mkdir(directory.c_str(), 0700) != 0) {
    std::fprintf(stderr, "fuzz: cannot start: making %s: %s\n", directory.c_str(), std::strerror(errno));
    std::exit(1);
  }
  filePath = directory + "/signature.xml";
  probePath = directory + "/probe.xml";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty buffer is not handed over: its length, 0, would say that none is given.
  if (size < 2 || size - 1 > 0x7FFFFFFF) return 0;
  const unsigned char headerFlag = data[0];
  const size_t length = size - 1;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(length);
  if (length) std::memcpy(buffer.get(), data + 1, length);

  NoComponentLeak noLeak;
  {
    Signature original = NewSignature();
    if (original->FromBinBuffer(buffer.get(), static_cast<int>(length), headerFlag) != S_OK) return 0;
    const SigState read = Capture(original.get());
    int originalLength = 0;
    const Buffer originalBuffer = Write(original.get(), originalLength);

    VYTUnicodeString xml("untouched");
    if (read.dimension == 0) {
      FUZZ_CHECK(original->ToXMLString(xml) == E_FAIL && xml == "untouched", "dimension 0 has no XML text");
      std::remove(filePath.c_str());
      FUZZ_CHECK(original->ToXMLFile(plm3dtest::StringOf(filePath)) == E_FAIL, "dimension 0 has no XML file");
      FUZZ_CHECK(access(filePath.c_str(), F_OK) != 0, "no file is created");
      return 0;
    }
    FUZZ_CHECK(original->ToXMLString(xml) == S_OK, "the signature writes XML text");
    if (original->ToXMLFile(plm3dtest::StringOf(filePath)) != S_OK) {
      VYTError::VYTCleanLastError();
      FUZZ_CHECK(!OwnWriteWorks(xml), "the signature writes an XML file (the directory takes the same text)");
      SkipInput("the directory of the XML file takes no file", errno);
      return 0;
    }
    FUZZ_CHECK(Capture(original.get()) == read, "writing changes nothing");

    for (int fromFile = 0; fromFile < 2; ++fromFile) {
      Signature fresh = NewSignature();
      FUZZ_CHECK((fromFile ? fresh->FromXMLFile(plm3dtest::StringOf(filePath)) : fresh->FromXMLString(xml)) == S_OK,
                 "the XML reads");
      const SigState back = Capture(fresh.get());
      FUZZ_CHECK(back.dimension == read.dimension && back.values == read.values, "dimension and value bits");
      FUZZ_CHECK(back.preCondDim == 0, "the XML form carries no preconditioning values");

      int freshLength = 0;
      const Buffer freshBuffer = Write(fresh.get(), freshLength);
      const uint8_t* f = reinterpret_cast<const uint8_t*>(freshBuffer.get());
      FUZZ_CHECK(LoadLE(f) == 2 && LoadLE(f + 4) == read.dimension && LoadLE(f + 8) == 0, "header");
      for (unsigned i = 0; i < read.dimension; ++i) FUZZ_CHECK(LoadLE(f + 12 + 4 * i) == read.values[i], "bits");

      // The same XML read into a signature equal to the original keeps its
      // preconditioning values and changes nothing at all.
      Signature twin = NewSignature();
      FUZZ_CHECK(twin->FromBinBuffer(buffer.get(), static_cast<int>(length), headerFlag) == S_OK, "reads twice");
      FUZZ_CHECK((fromFile ? twin->FromXMLFile(plm3dtest::StringOf(filePath)) : twin->FromXMLString(xml)) == S_OK,
                 "the XML reads");
      FUZZ_CHECK(Capture(twin.get()) == read, "the twin is unchanged");
      int twinLength = 0;
      const Buffer twinBuffer = Write(twin.get(), twinLength);
      FUZZ_CHECK(twinLength == originalLength &&
                     std::memcmp(twinBuffer.get(), originalBuffer.get(), static_cast<size_t>(twinLength)) == 0,
                 "byte-identical buffers");
    }
  }
  return 0;
}
