#ifndef PLM3DIndexToolSupport_H
#define PLM3DIndexToolSupport_H
// What the commands of plm3dindex share: the library session, file access,
// failures and number formatting.

#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarFactory.h"
#include "VYTISimilarQueryManager.h"
#include "VYTISimilarSpecifications.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// An operation that failed: main prints "plm3dindex: <message>" on standard
// error and exits with 1.
class ToolFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A command given arguments it cannot use: main prints the message and
// exits with 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The library as a host uses it: the default factory installed, a query
// manager made by it, and new objects obtained through the two.
class IndexSession {
public:
  IndexSession();
  VYTComponent_var<VYTIIndexSignature> NewSignature();
  VYTComponent_var<VYTISimilarSpecifications> NewSpecifications();

private:
  VYTComponent_var<VYTISimilarFactory> _Factory;
  VYTComponent_var<VYTISimilarQueryManager> _Manager;
};

// Whole content of a file, or of standard input for "-".
std::string ReadAll(const std::string& path);
// Up to `count` leading bytes of a file, or empty when it cannot be read.
std::string ReadHead(const std::string& path, size_t count);
// Writes bytes to a file, or to standard output for "-".
void WriteAll(const std::string& path, const char* data, size_t size);

// The message of the last error recorded for `code`, cleared afterwards;
// `fallback` when none was recorded.
std::string TakeLastError(HRESULT code, const std::string& fallback);

// A float as text that reads back to the same value ("%.9g"), with NaN and
// infinities named.
std::string FormatFloat(float value);
// The 8-digit token of a float's bit pattern, least significant byte first.
std::string FloatToken(float value);

// Lower-cased extension of a path without the dot ("" when none).
std::string Extension(const std::string& path);

#endif
