#include "SignatureCommands.h"

#include "ToolSupport.h"
#include "VYTUnicodeString.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A signature read from a file, with what its stored form told about it.
struct LoadedSignature {
  VYTComponent_var<VYTIIndexSignature> sig;
  SignatureForm form = SignatureForm::Xml;
  // Binary form only: the header as stored and the buffer's length.
  uint32_t version = 0;
  size_t length = 0;
};

const char* FormName(SignatureForm form) { return form == SignatureForm::Binary ? "bin" : "xml"; }

uint32_t ReadWord(const std::string& data, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An XML document starts, after optional white space and byte-order mark,
// with '<'; a binary buffer starts with its version word.
SignatureForm Sniff(const std::string& head) {
  size_t i = 0;
  if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
  return i < head.size() && head[i] == '<' ? SignatureForm::Xml : SignatureForm::Binary;
}

// Why the library refused a buffer, worked out from its header for the
// message only.
std::string BufferProblem(const std::string& data, size_t skip) {
  if (data.size() < skip + 12)
    return "truncated buffer: " + std::to_string(data.size()) + " bytes, the header needs " +
           std::to_string(skip + 12);
  const uint32_t version = ReadWord(data, skip);
  if (version < 2) return "buffer version " + std::to_string(version) + " is older than 2";
  auto padded = [](uint64_t n) { return (n + 15) / 16 * 16; };
  const uint64_t need = skip + 12 + padded(4ull * ReadWord(data, skip + 8)) + 4ull * ReadWord(data, skip + 4);
  if (data.size() < need)
    return "truncated buffer: the header announces " + std::to_string(need) + " bytes, the file holds " +
           std::to_string(data.size());
  return "not a signature buffer";
}

LoadedSignature Load(IndexSession& session, const std::string& path, SignatureForm form, bool noHeader) {
  LoadedSignature loaded;
  loaded.sig = session.NewSignature();
  if (noHeader) form = SignatureForm::Binary;
  std::string data;
  if (path == "-") {
    data = ReadAll(path);
    if (form == SignatureForm::Detect) form = Sniff(data.substr(0, 64));
  } else if (form == SignatureForm::Detect) {
    const std::string head = ReadHead(path, 64);
    if (head.empty()) data = ReadAll(path);  // reports why the file cannot be read
    form = Sniff(head);
  }
  loaded.form = form;

  if (form == SignatureForm::Xml) {
    TakeLastError(E_FAIL, "");
    HRESULT hr;
    if (path == "-") {
      VYTUnicodeString text(data.data(), data.size());
      hr = loaded.sig->FromXMLString(text);
    } else {
      hr = loaded.sig->FromXMLFile(VYTUnicodeString(path.c_str()));
    }
    if (FAILED(hr))
      throw ToolFailure(path + ": " +
                        TakeLastError(hr, "not a signature document (a <signature> root with a dim attribute and "
                                          "as many values as it announces)"));
    return loaded;
  }

  if (data.empty() && path != "-") data = ReadAll(path);
  if (data.size() > 0x7FFFFFFF) throw ToolFailure(path + ": too large for a signature buffer");
  const size_t skip = noHeader ? 4 : 0;
  // A length of 0 would tell the library that none is given.
  if (data.empty()) throw ToolFailure(path + ": " + BufferProblem(data, skip));
  if (FAILED(loaded.sig->FromBinBuffer(data.data(), static_cast<int>(data.size()), noHeader ? 0 : 1)))
    throw ToolFailure(path + ": " + BufferProblem(data, skip));
  loaded.version = ReadWord(data, skip);
  loaded.length = data.size();
  return loaded;
}

unsigned int Count(HRESULT (VYTIIndexSignature::*getter)(unsigned int*), VYTIIndexSignature* sig) {
  unsigned int n = 0;
  (sig->*getter)(&n);
  return n;
}

struct ValueList {
  const char* title;
  unsigned int count;
  HRESULT (VYTIIndexSignature::*get)(unsigned int, float*);
};

void PrintValues(VYTIIndexSignature* sig, const ValueList& list, unsigned int shown, nlohmann::json* json) {
  if (json) {
    nlohmann::json values = nlohmann::json::array();
    for (unsigned int i = 0; i < shown; ++i) {
      float v = 0.0f;
      (sig->*list.get)(i, &v);
      nlohmann::json value = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(FormatFloat(v));
      values.push_back({{"index", i}, {"value", value}, {"token", FloatToken(v)}});
    }
    (*json)[list.title] = values;
    return;
  }
  if (list.count == 0) return;
  std::printf("%s (%u of %u):\n", list.title, shown, list.count);
  for (unsigned int i = 0; i < shown; ++i) {
    float v = 0.0f;
    (sig->*list.get)(i, &v);
    std::printf("  %8u  %-16s %s\n", i, FormatFloat(v).c_str(), FloatToken(v).c_str());
  }
}

// Writes a signature in the form asked for, or the one OUT's extension names.
void Store(VYTIIndexSignature* sig, const std::string& out, SignatureForm form) {
  if (form == SignatureForm::Detect) {
    const std::string ext = Extension(out);
    if (ext == "bin") form = SignatureForm::Binary;
    else if (ext == "xml") form = SignatureForm::Xml;
    else throw UsageError("cannot tell the form from '" + out + "': use --to bin|xml");
  }
  if (form == SignatureForm::Binary) {
    char* buffer = nullptr;
    int length = 0;
    if (FAILED(sig->ToBinBuffer(&buffer, length)))
      throw ToolFailure(out + ": the signature does not fit a binary buffer");
    std::unique_ptr<char, void (*)(void*)> owned(buffer, std::free);
    WriteAll(out, owned.get(), static_cast<size_t>(length));
    return;
  }
  unsigned int dimension = 0;
  sig->GetDimension(&dimension);
  if (dimension == 0) throw ToolFailure(out + ": a signature without values has no XML form");
  TakeLastError(E_FAIL, "");
  if (out == "-") {
    VYTUnicodeString text;
    const HRESULT hr = sig->ToXMLString(text);
    if (FAILED(hr)) throw ToolFailure("standard output: " + TakeLastError(hr, "cannot write the document"));
    text.Append("\n");
    WriteAll(out, text.ConvertToChar(), static_cast<size_t>(text.GetLengthInChar()));
    return;
  }
  const HRESULT hr = sig->ToXMLFile(VYTUnicodeString(out.c_str()));
  if (FAILED(hr)) throw ToolFailure(out + ": " + TakeLastError(hr, "cannot write the document"));
}

std::vector<float> ParseNumbers(const std::string& text, char separator, const std::string& what) {
  std::vector<float> numbers;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t first = item.find_first_not_of(" \t\r");
    const size_t last = item.find_last_not_of(" \t\r");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    if (!item.empty()) {
      errno = 0;
      char* stop = nullptr;
      const float v = std::strtof(item.c_str(), &stop);
      if (stop == item.c_str() || *stop != '\0')
        throw UsageError(what + ": '" + item + "' is not a number");
      numbers.push_back(v);
    } else if (separator == ',') {
      throw UsageError(what + ": empty item in '" + text + "'");
    }
    start = end + 1;
  }
  return numbers;
}

}  // namespace

int RunSigShow(const SigShowOptions& o) {
  IndexSession session;
  LoadedSignature loaded = Load(session, o.file, o.form, o.noHeader);
  VYTIIndexSignature* sig = loaded.sig.get();
  const unsigned int dimension = Count(&VYTIIndexSignature::GetDimension, sig);
  const unsigned int precond = Count(&VYTIIndexSignature::GetPreCondDim, sig);
  const unsigned int limit = o.all ? 0xFFFFFFFFu : 10u;
  const ValueList values{"values", dimension, &VYTIIndexSignature::GetValue};
  const ValueList preconds{"precond_values", precond, &VYTIIndexSignature::GetPreCondValue};
  const bool binary = loaded.form == SignatureForm::Binary;

  if (o.json) {
    nlohmann::json j = {{"file", o.file}, {"form", FormName(loaded.form)}, {"dimension", dimension},
                        {"precond_count", precond}};
    if (binary) {
      j["version"] = loaded.version;
      j["length"] = loaded.length;
    }
    PrintValues(sig, values, std::min(dimension, limit), &j);
    if (binary) PrintValues(sig, preconds, std::min(precond, limit), &j);
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
  }
  std::printf("file:           %s\n", o.file.c_str());
  std::printf("form:           %s\n", FormName(loaded.form));
  if (binary) {
    std::printf("version:        %u\n", loaded.version);
    std::printf("length:         %zu bytes\n", loaded.length);
  }
  std::printf("dimension:      %u\n", dimension);
  std::printf("precond count:  %u\n", precond);
  PrintValues(sig, values, std::min(dimension, limit), nullptr);
  PrintValues(sig, preconds, std::min(precond, limit), nullptr);
  return 0;
}

int RunSigConvert(const SigConvertOptions& o) {
  IndexSession session;
  LoadedSignature loaded = Load(session, o.in, o.inForm, o.noHeader);
  Store(loaded.sig.get(), o.out, o.outForm);
  return 0;
}

int RunSigMake(const SigMakeOptions& o) {
  if (o.values.empty() == o.fromText.empty())
    throw UsageError("sig make: give exactly one of --values and --from-text");
  const std::vector<float> values =
      o.values.empty() ? ParseNumbers(ReadAll(o.fromText), '\n', "--from-text") : ParseNumbers(o.values, ',', "--values");
  const std::vector<float> precond = o.precond.empty() ? std::vector<float>() : ParseNumbers(o.precond, ',', "--precond");
  if (values.size() > 0xFFFFFFFFu || precond.size() > 0xFFFFFFFFu) throw ToolFailure("too many values");

  IndexSession session;
  VYTComponent_var<VYTIIndexSignature> sig = session.NewSignature();
  sig->SetDimension(static_cast<unsigned int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) sig->SetValue(static_cast<unsigned int>(i), values[i]);
  if (!precond.empty()) {
    sig->SetPreCondDim(static_cast<unsigned int>(precond.size()));
    for (size_t i = 0; i < precond.size(); ++i) sig->SetPreCondValue(static_cast<unsigned int>(i), precond[i]);
  }
  Store(sig.get(), o.out, o.outForm);
  return 0;
}
