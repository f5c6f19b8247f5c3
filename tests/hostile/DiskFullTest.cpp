// A full disk while a signature or a set of settings is written over a file:
// the write fails and the file that was there stays byte for byte. A file
// size limit stands in for the full disk (SIGXFSZ ignored, so a write past
// it fails with EFBIG), set in a child process (the tests' shared runner)
// so the test runner keeps its own limits. Windows has no file size limit, so there the test is skipped
// (the XML service's tests make a write fail on Windows another way).

#include "ChildProcess.h"
#include "HostileSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#endif

namespace {

using namespace hostile;

#ifndef _WIN32

// What a child that did not report gives.
constexpr HRESULT kNoResult = static_cast<HRESULT>(0x8000FFFF);

// Runs `write` in a child limited to files of `limit` bytes; gives its
// result code (or kNoResult when the child did not end normally).
HRESULT WriteUnderFileSizeLimit(size_t limit, const std::function<HRESULT()>& write) {
  plm3dtest::ChildLimits limits;
  limits.fileSize = limit;
  const plm3dtest::ChildOutcome child = plm3dtest::RunInChild(limits, [&](std::string& report) {
    report = std::to_string(static_cast<long>(write()));
    return 0;
  });
  if (!child.Succeeded() || child.report.empty()) return kNoResult;
  return static_cast<HRESULT>(std::stol(child.report));
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}
#endif

TEST(DiskFull, AFailedOverwriteKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to stand in for a full disk";
#else
  // Both writers, each with a good small file in place and a document far
  // larger than the limit to write over it.
  struct Case {
    const char* what;
    std::function<HRESULT(const VYTUnicodeString&)> writeSmall, writeLarge;
  };
  const Case cases[] = {
      {"signature",
       [](const VYTUnicodeString& path) { return FullSignature()->ToXMLFile(path); },
       [](const VYTUnicodeString& path) {
         Signature big = NewSignature();
         HRESULT hr = big->SetDimension(20000);
         for (unsigned int i = 0; SUCCEEDED(hr) && i < 20000; ++i) hr = big->SetValue(i, 1.5f);
         return SUCCEEDED(hr) ? big->ToXMLFile(path) : hr;
       }},
      {"settings",
       [](const VYTUnicodeString& path) { return FilledSpecs()->ToXMLFile(path); },
       [](const VYTUnicodeString& path) {
         Specs big = NewSpecs();
         HRESULT hr = S_OK;
         for (int i = 0; SUCCEEDED(hr) && i < 5000; ++i)
           hr = big->SetValue(U("Setting" + std::to_string(i)), U(std::string(20, 'v')));
         return SUCCEEDED(hr) ? big->ToXMLFile(path) : hr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("specs.xml");
    ASSERT_EQ(S_OK, c.writeSmall(U(path)));
    const std::string before = ReadFile(path);
    ASSERT_FALSE(before.empty());
    ASSERT_LT(before.size(), 16384u);

    const HRESULT hr = WriteUnderFileSizeLimit(16384, [&] { return c.writeLarge(U(path)); });
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(before, ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"specs.xml"}, Entries(dir.File(""))) << "nothing left beside it";

    // Without the limit the same write replaces the file.
    EXPECT_EQ(S_OK, c.writeLarge(U(path)));
    EXPECT_GT(ReadFile(path).size(), 16384u);
  }
#endif
}

}  // namespace
