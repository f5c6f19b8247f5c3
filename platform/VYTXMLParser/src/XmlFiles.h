#ifndef VYTXML_XmlFiles_H
#define VYTXML_XmlFiles_H
// The service's files: replaced durably when written, read a piece at a
// time within a bound when parsed. Both are the shared file services'
// (FileServices.h, where their guarantees are stated); the service names
// them here.

#include "FileServices.h"

#include <cstddef>

namespace vytxml {

// A file is read and handed to the parser in pieces of this many bytes.
constexpr size_t kFilePiece = 256 * 1024;

using filesvc::FileKind;
using filesvc::InputFile;
using filesvc::ReplaceWholeFile;

}  // namespace vytxml

#endif
