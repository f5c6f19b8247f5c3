#include "ToolSupport.h"

#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTError.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason() { return std::strerror(errno); }

}  // namespace

IndexSession::IndexSession() {
  if (FAILED(InstallDefaultSimilarFactory())) throw ToolFailure("cannot install the similarity factory");
  VYTISimilarFactory* factory = nullptr;
  if (FAILED(GetSimilarFactory(&factory)) || !factory) throw ToolFailure("no similarity factory");
  _Factory.Attach(factory);
  VYTISimilarQueryManager* manager = nullptr;
  if (FAILED(_Factory->CreateQueryManager(&manager)) || !manager) throw ToolFailure("cannot create a query manager");
  _Manager.Attach(manager);
}

VYTComponent_var<VYTIIndexSignature> IndexSession::NewSignature() {
  VYTIIndexSignature* sig = nullptr;
  if (FAILED(_Manager->CreateSimilarSignature(&sig)) || !sig) throw ToolFailure("cannot create a signature");
  VYTComponent_var<VYTIIndexSignature> handle;
  handle.Attach(sig);
  return handle;
}

VYTComponent_var<VYTISimilarSpecifications> IndexSession::NewSpecifications() {
  VYTISimilarSpecifications* specs = nullptr;
  if (FAILED(_Factory->CreateSpecifications(&specs)) || !specs)
    throw ToolFailure("cannot create a specification set");
  VYTComponent_var<VYTISimilarSpecifications> handle;
  handle.Attach(specs);
  return handle;
}

std::string ReadAll(const std::string& path) {
  std::string data;
  char chunk[1 << 16];
  if (path == "-") {
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) data.append(chunk, n);
    if (std::ferror(stdin)) throw ToolFailure("standard input: read error");
    return data;
  }
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) throw ToolFailure(path + ": " + Reason());
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) data.append(chunk, n);
  if (std::ferror(f.get())) throw ToolFailure(path + ": " + Reason());
  return data;
}

std::string ReadHead(const std::string& path, size_t count) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::string();
  std::string head(count, '\0');
  head.resize(std::fread(&head[0], 1, count, f.get()));
  return head;
}

void WriteAll(const std::string& path, const char* data, size_t size) {
  if (path == "-") {
    if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0)
      throw ToolFailure("standard output: write error");
    return;
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) throw ToolFailure(path + ": " + Reason());
  if (std::fwrite(data, 1, size, f.get()) != size) throw ToolFailure(path + ": " + Reason());
  if (std::fclose(f.release()) != 0) throw ToolFailure(path + ": " + Reason());
}

std::string TakeLastError(HRESULT code, const std::string& fallback) {
  std::string message = fallback;
  if (VYTError* record = VYTError::VYTGetLastError(code, nullptr)) {
    const VYTUnicodeString text = record->GetNLSMessage();
    message.assign(text.ConvertToChar(), static_cast<size_t>(text.GetLengthInChar()));
    record->Release();
  }
  VYTError::VYTCleanLastError();
  return message;
}

std::string FormatFloat(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string FloatToken(float value) {
  static const char digits[] = "0123456789ABCDEF";
  unsigned char bytes[4];
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  std::string token(8, '0');
  for (int i = 0; i < 4; ++i) {
    token[2 * i] = digits[bytes[i] >> 4];
    token[2 * i + 1] = digits[bytes[i] & 15];
  }
  return token;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}
