#ifndef PLM3DIndexToolFailures_H
#define PLM3DIndexToolFailures_H
// How the commands of plm3dindex fail. Kept apart from the library's
// headers, so that the files that talk to the system directly (and include
// its headers) can report failures too.

#include <stdexcept>
#include <string>

// An operation that failed: main prints "plm3dindex: <message>" on standard
// error and exits with 1 (2 for sig diff, where 1 means "different").
class ToolFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An output that could not be written: "write error: <path>: <reason>".
class WriteError : public ToolFailure {
public:
  explicit WriteError(const std::string& what) : ToolFailure("write error: " + what) {}
};

// A command given arguments it cannot use: main prints the message and
// exits with 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

#endif
