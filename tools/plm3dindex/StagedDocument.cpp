#include "StagedDocument.h"

#include "FileServices.h"
#include "ToolFailures.h"

#include <vector>

// In a folder of its own in the temporary folder, named at random, which
// no other writer can then take. The folder's name is random and the
// temporary folder's own name could be anything: `fits` decides on the whole
// path, and another folder is tried (in the system's own temporary folder:
// TMPDIR could be what does not fit).
StagedDocument::StagedDocument(const std::string& text, const char* name,
                               const std::function<bool(const std::string&)>& fits) {
  const std::vector<std::string> bases = filesvc::TemporaryFolders();
  if (bases.empty()) throw ToolFailure("cannot hold the document for the library: no temporary folder");
  for (int attempt = 0; attempt < 8 && _Path.empty(); ++attempt) {
    const std::string& base = bases[attempt == 0 ? 0 : bases.size() - 1];
    std::string folder, reason;
    if (!filesvc::MakePrivateFolder(base, "plm3dindex-", folder, reason))
      Fail("cannot make a folder in " + base + ": " + reason);
    const std::string path = folder + "/" + name;
    if (fits(path)) {
      _Directory = folder;
      _Path = path;
    } else {
      filesvc::RemovePath(folder);
    }
  }
  if (_Path.empty()) throw ToolFailure("cannot hold the document for the library: no temporary name fits it");
  std::string reason;
  if (!filesvc::WriteNewFile(_Path, text, reason)) Fail(_Path + ": " + reason);
}

void StagedDocument::Remove() {
  if (!_Path.empty()) filesvc::RemovePath(_Path);
  if (!_Directory.empty()) filesvc::RemovePath(_Directory);
  _Path.clear();
  _Directory.clear();
}

void StagedDocument::Fail(const std::string& what) {
  Remove();
  throw ToolFailure("cannot hold the document for the library: " + what);
}
