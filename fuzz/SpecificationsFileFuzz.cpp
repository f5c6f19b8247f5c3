// Specification configuration file -> FromXMLFile, in either form.
//
// Input: byte 0 picks the file name, and with it the form: a name without a
// marker ("specs.xml") is read in the single form, one holding "Multi" in the
// multiple form. The rest is written to that file and read. Both names are
// symbolic links, made once at start-up, to one memory file, so that no disk
// trouble can fail an input. The reader prints its diagnostics on standard
// output, which goes to /dev/null here.
//
// Checked: the settings held before are gone; version and number of steps
// follow the form; the counts are those of this read alone and agree with
// the settings read (a failure before the root leaves them as they were); in
// the single form the file reads exactly as the same text through
// FromXMLString, where its bytes are read as the characters a text holds.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace fuzz;

namespace {

std::string directory;
MemoryFile* inputFile = nullptr;

void RemoveFiles() {
  for (const char* name : {"specs.xml", "Multi.xml"}) std::remove((directory + "/" + name).c_str());
  rmdir(directory.c_str());
}

[[noreturn]] void StartFailed(const std::string& what) {
  std::fprintf(stderr, "fuzz: cannot start: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static MemoryFile file("specs.xml");
  inputFile = &file;
  // The directory name must hold none of the form markers.
  const char* base = std::getenv("TMPDIR");
  directory = std::string(base && *base ? base : "/tmp") + "/plm3d-fuzz-specs-" + std::to_string(getpid());
  if (mkdir(directory.c_str(), 0700) != 0) StartFailed("making " + directory);
  std::atexit(RemoveFiles);
  for (const char* name : {"specs.xml", "Multi.xml"})
    if (symlink(file.Path().c_str(), (directory + "/" + name).c_str()) != 0) StartFailed("linking " + directory + "/" + name);
  if (!std::freopen("/dev/null", "w", stdout)) StartFailed("sending standard output to /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool multiple = data[0] & 1;
  const std::string path = directory + (multiple ? "/Multi.xml" : "/specs.xml");
  if (!inputFile->Fill(data + 1, size - 1)) return 0;

  NoComponentLeak noLeak;
  {
    Specs specs = NewSpecs();
    // A name no document can give: names read never hold a NUL.
    const VYTUnicodeString held("held\0before", 11);
    // A count of an earlier read, which a file read must not keep beside its own.
    FUZZ_CHECK(specs->FromXMLString("<simspecs><spec Earlier=\"1\"/></simspecs>") == S_OK, "earlier read");
    specs->SetValue(held, "before");
    specs->setVersion(5);
    const SpecsState before = Capture(specs.get());
    FUZZ_CHECK(specs->isBefore2016configFile(plm3dtest::StringOf(path)) == !multiple, "the name selects the form");

    const HRESULT hr = specs->FromXMLFile(plm3dtest::StringOf(path));
    const SpecsState after = Capture(specs.get());
    FUZZ_CHECK(hr == S_OK || hr == E_FAIL, "the reader answers S_OK or E_FAIL");
    FUZZ_CHECK(after.names.size() == after.values.size(), "one value per name");
    for (const std::string& name : after.names)
      FUZZ_CHECK(name != plm3dtest::TextOf(held), "the settings held before the read are gone");
    FUZZ_CHECK(after.nbSteps == 1, "steps");
    const int formVersion = multiple ? 418 : 417;
    FUZZ_CHECK(after.version == formVersion || (hr != S_OK && after.version == before.version),
               "version follows the form once the root is had");
    size_t total = 0;
    for (int count : after.nbSpecs) {
      FUZZ_CHECK(count >= 0, "counts are not negative");
      total += static_cast<size_t>(count);
    }

    if (!multiple) {
      if (hr == S_OK) {
        FUZZ_CHECK(after.nbSigs == 1 && after.nbSpecs == std::vector<int>{static_cast<int>(after.names.size())},
                   "single form: one signature counting every setting, and no other count");
      } else {
        FUZZ_CHECK(after.nbSigs == before.nbSigs && after.nbSpecs == before.nbSpecs,
                   "single form: a failure changes no count");
      }
      // The same text from memory reads the same way, when the file's bytes
      // are read as the characters the text holds.
      if (FileReadsAsText(data + 1, size - 1)) {
        Specs fromText = NewSpecs();
        const HRESULT textHr = fromText->FromXMLString(TextOf(data + 1, size - 1));
        const SpecsState text = Capture(fromText.get());
        FUZZ_CHECK(textHr == hr, "file and text give the same result");
        if (hr == S_OK) FUZZ_CHECK(text.names == after.names && text.values == after.values, "same settings");
      }
    } else if (hr == S_OK) {
      FUZZ_CHECK(after.nbSigs == static_cast<int>(after.nbSpecs.size()), "multiple form: one count per signature");
      FUZZ_CHECK(total == after.names.size(), "multiple form: the counts add up to the settings read");
    } else if (after.version == before.version) {
      FUZZ_CHECK(after.nbSigs == before.nbSigs && after.nbSpecs == before.nbSpecs,
                 "multiple form: a failure before the root changes no count");
    } else {
      FUZZ_CHECK(after.nbSpecs.size() <= static_cast<size_t>(after.nbSigs) && total == after.names.size(),
                 "multiple form: the counts of this read only");
    }
  }
  return 0;
}
