#ifndef VYTXML_XmlFiles_H
#define VYTXML_XmlFiles_H
// Replacing a file so that a failure never loses the one that was there.

#include <cstdio>
#include <functional>
#include <string>

namespace vytxml {

// Writes a file at `path` through `write` (true when everything was
// written). A regular file, or a path with no file yet, is replaced
// durably: the text goes to a new file in the same directory, which is
// flushed to disk and then renamed over the target, so the target is either
// the old file, whole, or the new one. A new target gets the permissions a
// plain create gives (the process's umask applies); an existing one keeps
// its mode. A symbolic link is followed: the file it names is replaced and
// the link stays. Anything else that exists there (a device, a pipe) is
// written in place. On failure the new file is removed, `reason` says why,
// and false is returned.
bool ReplaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& reason);

}  // namespace vytxml

#endif
