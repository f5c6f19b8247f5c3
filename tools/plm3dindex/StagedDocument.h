#ifndef PLM3DINDEX_StagedDocument_H
#define PLM3DINDEX_StagedDocument_H
// A document handed to the library's file reader from a file of its own:
// bytes read from standard input, a FIFO or a device (which the library does
// not read), or a file to be read under another name than its own. A file's
// bytes are decoded by their byte order mark and declaration, which the
// library does for a file and not for a text, whose characters it reads.
// The file lives in a directory of its own in the temporary folder, made for
// it and removed with it.

#include <functional>
#include <string>

class StagedDocument {
public:
  // Writes `text` to a new file named `name`; `fits` tells whether a path
  // made for it will do (the library may read something from the name), and
  // another is made when it will not. Throws a ToolFailure when no file can
  // be made and written.
  StagedDocument(const std::string& text, const char* name, const std::function<bool(const std::string&)>& fits);
  ~StagedDocument() { Remove(); }
  StagedDocument(const StagedDocument&) = delete;
  StagedDocument& operator=(const StagedDocument&) = delete;

  const std::string& Path() const { return _Path; }

private:
  void Remove();
  [[noreturn]] void Fail(const std::string& what);

  std::string _Directory, _Path;
};

#endif
