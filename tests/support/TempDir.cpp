/*
 * Reads and writes whole files as raw bytes, and ties a scratch folder to the life of an object
 * that makes it in its constructor and removes it in its destructor. Names cross between UTF-8
 * strings and the file system's own paths through Utf8Path and Utf8. The removal is left to
 * RemoveTree, and a flag records its success, so that an early Remove is not repeated by the
 * destructor.
 */
#include "TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace plm3dtest {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a write that fails only at that point is seen by
  // the test below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir(const std::string& prefix) {
  std::random_device entropy;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%08x%08x", static_cast<unsigned>(entropy()),
                  static_cast<unsigned>(entropy()));
    const fs::path path = base / Utf8Path(prefix + suffix);
    const std::string text = Utf8(path);
    bool marked = false;
    for (const char* marker : {"Multi", "SVLF", "CNN", "SDD"}) marked |= text.find(marker) != std::string::npos;
    if (marked) continue;
    // Made here and now, or another's: create_directory tells which.
    std::error_code ec;
    // False without an error means that the path existed already, and the next suffix is tried.
    // Only a folder made by this very call is kept, and later removed.
    if (fs::create_directory(path, ec)) {
      fs::permissions(path, fs::perms::owner_all, ec);
      _Path = path;
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made under " + Utf8(base));
}

TempDir::~TempDir() { Remove(); }

std::string TempDir::File(const std::string& name) const { return Utf8(_Path / Utf8Path(name)); }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string path = File(name);
  std::error_code ec;
  fs::create_directories(Utf8Path(path).parent_path(), ec);
  WriteFile(path, content);
  return path;
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(_Path)) names.push_back(Utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

bool TempDir::Remove() {
  if (_Removed) return true;
  _Removed = RemoveTree(_Path);
  return _Removed;
}

}  // namespace plm3dtest
