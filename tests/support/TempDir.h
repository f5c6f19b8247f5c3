#ifndef PLM3DTestTempDir_H
#define PLM3DTestTempDir_H
// A scratch folder for a test, and the reading and writing of whole files
// in it. Paths are UTF-8 strings on both systems (the narrow path
// constructor would take the ANSI code page on Windows). Depends on no test
// framework: what cannot be made throws std::runtime_error, which the test
// framework reports as a failure of the test.

#include <filesystem>
#include <string>
#include <vector>

namespace plm3dtest {

// A path given as UTF-8, and back.
inline std::filesystem::path Utf8Path(const std::string& path) { return std::filesystem::u8path(path); }
inline std::string Utf8(const std::filesystem::path& path) { return path.u8string(); }

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Makes the file at `path` hold exactly `bytes` (created, or emptied first).
// Throws when it cannot be written.
void WriteFile(const std::string& path, const std::string& bytes);

// Removes a folder and all it holds, folders the owner may not enter or
// write included; false when something is still there. On Windows
// libstdc++'s remove_all goes round for ever over an entry whose removal is
// pending, and the handles a finished child inherited are let go a moment
// after its end is seen (so under wine): there the walk is bounded, and
// waits a little for such entries.
bool RemoveTree(const std::filesystem::path& root);

// A fresh folder under the system's temporary folder, named `prefix`, a
// dash and a random part, and removed with everything in it when the
// object goes. The name holds none of the markers that select the multiple
// form of a configuration file ("Multi", "SVLF", "CNN", "SDD"), so only the
// names a test gives decide a file's form. Only its owner may use it.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "plm3d-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return _Path; }
  // The UTF-8 path of `name` (UTF-8, relative) in the folder.
  std::string File(const std::string& name) const;
  // Writes `content` to `name` in the folder, making the folders on its way,
  // and gives its path. Throws when it cannot be written.
  std::string Write(const std::string& name, const std::string& content) const;
  // The names in the folder (UTF-8), sorted.
  std::vector<std::string> Entries() const;
  // Removes the folder now; false when something is still there.
  bool Remove();

private:
  std::filesystem::path _Path;
  bool _Removed = false;
};

}  // namespace plm3dtest

#endif
