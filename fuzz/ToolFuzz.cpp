// The tool's own handling of its inputs -> plm3dindex's commands, called as
// main calls them once CLI11 has parsed the command line.
//
// What only the tool does, and no library target reaches: recognising the
// form of a signature from its first bytes, judging a buffer's header
// before the library sees it (the lengths it announces, the four skipped
// bytes), bounded reading of its inputs, the numbers of --values, --precond,
// --tolerance and --from-text files (its own float parser), the views it
// prints (escaping, column widths, UTF-8 repair) and its JSON records.
//
// Input: byte 0 picks the command (low 3 bits) and its switches (the other
// bits), byte 1 where the payload is cut into two parts when a command
// takes two inputs, the rest is the payload. Inputs are memory files named
// by their paths; standard output is a memory file too, read after every
// command.
//
// Run with -close_fd_mask=2 (fuzz/run does): the commands copy the
// library's diagnostics to standard error.
//
// Checked: a command either returns or throws the tool's own failures
// (ToolFailure, UsageError: main prints them and exits 1 or 2); every JSON
// record parses and a signature's lists are as long as its counts; text
// views are valid UTF-8 without control characters but line ends; what
// `sig make` and `sig convert` write reads back (sig show) with the
// dimension and values it should have; and the text helpers keep their
// promises on the payload itself (a parsed number prints and parses back
// to itself, an escaped text is valid UTF-8 without control characters,
// a repaired one is valid UTF-8 and unchanged when nothing was replaced).

#include "FuzzSupport.h"

#include "Input.h"
#include "SignatureCommands.h"
#include "SpecificationsCommands.h"
#include "TextFormat.h"
#include "ToolSupport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

using namespace fuzz;

namespace {

MemoryFile* fileA = nullptr;
MemoryFile* fileB = nullptr;
MemoryFile* output = nullptr;

// Whether `text` is valid UTF-8: no stray continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool ValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

bool HasControl(std::string_view text, bool lineEndsAllowed) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 || c == 0x7F) && !(lineEndsAllowed && c == '\n')) return true;
  }
  return false;
}

// Empties standard output (a memory file) before a command.
void ResetOutput() {
  std::fflush(stdout);
  if (!output->Fill("", 0) || lseek(1, 0, SEEK_SET) != 0) {
    SkipInput("emptying standard output", errno);
    std::exit(1);  // no later input could be judged either
  }
}

// What the command printed on standard output.
std::string TakeOutput() {
  FUZZ_CHECK(std::fflush(stdout) == 0, "standard output flushes");
  const off_t size = lseek(1, 0, SEEK_END);
  FUZZ_CHECK(size >= 0, "standard output has a size");
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pread(1, &text[done], text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0, "standard output reads back");
    done += static_cast<size_t>(n);
  }
  return text;
}

// Runs one command as main does; returns whether it completed (its exit
// code in `code`), false when it threw one of the tool's failures. Anything
// else thrown is a finding.
bool Run(const std::function<int()>& command, std::string& out, int* code = nullptr) {
  ResetOutput();
  int result = 0;
  bool completed = false;
  try {
    result = command();
    completed = true;
  } catch (const UsageError&) {
  } catch (const ToolFailure&) {
  } catch (const std::exception& e) {
    std::fprintf(MessageStream(), "unexpected exception: %s\n", e.what());
    FUZZ_CHECK(false, "a command throws only the tool's own failures");
  }
  out = TakeOutput();
  if (code) *code = result;
  return completed;
}

nlohmann::json ParseJson(const std::string& text) {
  nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!record.is_discarded(), "a JSON record parses");
  return record;
}

// A signature record: the value lists are as long as the counts say.
void CheckSignatureRecord(const nlohmann::json& record) {
  FUZZ_CHECK(record.is_object() && record.contains("dimension") && record.contains("values"), "signature record");
  FUZZ_CHECK(record["values"].size() == record["dimension"].get<uint64_t>(), "one value per dimension");
  FUZZ_CHECK(record["precond_values"].size() == record["precond_count"].get<uint64_t>(), "one per precond");
}

void CheckView(const std::string& text) {
  FUZZ_CHECK(ValidUtf8(text), "a text view is valid UTF-8");
  FUZZ_CHECK(!HasControl(text, true), "a text view holds no control character but line ends");
}

// The signature `file` holds, as sig show --json records it; false when the
// tool refuses it.
bool ShowSignature(const std::string& file, nlohmann::json& record) {
  SigShowOptions o;
  o.file = file;
  o.json = true;
  std::string out;
  if (!Run([&] { return RunSigShow(o); }, out)) return false;
  record = ParseJson(out);
  CheckSignatureRecord(record);
  return true;
}

SignatureForm FormFrom(unsigned bits) {
  switch (bits % 3) {
    case 0: return SignatureForm::Detect;
    case 1: return SignatureForm::Xml;
    default: return SignatureForm::Binary;
  }
}

SpecsForm SpecsFormFrom(unsigned bits) {
  switch (bits % 3) {
    case 0: return SpecsForm::ByName;
    case 1: return SpecsForm::Single;
    default: return SpecsForm::Multiple;
  }
}

// The values a --from-text file holds when the tool accepts it: one per
// line that is not blank once a '#' comment is cut off.
size_t ValueLines(std::string_view text) {
  size_t count = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++count;
    start = end + 1;
  }
  return count;
}

// The text helpers on the payload itself.
void CheckTextHelpers(std::string_view payload) {
  const std::string escaped = EscapeForView(payload);
  FUZZ_CHECK(ValidUtf8(escaped), "an escaped text is valid UTF-8");
  FUZZ_CHECK(!HasControl(escaped, false), "an escaped text holds no control character");
  (void)PadRight(escaped, DisplayWidth(escaped) + 1);
  bool replaced = true;
  const std::string repaired = ToValidUtf8(payload, replaced);
  FUZZ_CHECK(ValidUtf8(repaired), "a repaired text is valid UTF-8");
  if (!replaced) FUZZ_CHECK(repaired == payload, "a valid text is not changed by repair");
  if (ValidUtf8(payload)) FUZZ_CHECK(!replaced, "nothing is replaced in a valid text");

  float value = 0;
  std::string problem;
  if (ParseFloat(payload, value, problem)) {
    const std::string printed = FormatFloat(value);
    float again = 0;
    FUZZ_CHECK(ParseFloat(printed, again, problem), "a printed float parses");
    if (std::isnan(value)) {
      FUZZ_CHECK(std::isnan(again) && std::signbit(again) == std::signbit(value), "NaN and its sign survive");
    } else {
      FUZZ_CHECK(std::memcmp(&value, &again, 4) == 0, "a printed float parses to the same bits");
    }
    FUZZ_CHECK(FloatToken(value).size() == 8, "a token has 8 digits");
  } else {
    FUZZ_CHECK(!problem.empty(), "a refused number says why");
  }
}

// The part of the payload before its first NUL, as a command-line argument
// would be.
std::string Argument(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The commands copy the library's diagnostics to standard error (one
  // parse message for nearly every input), so fuzz/run closes it for this
  // target; the target's own messages keep a copy of it, made before
  // libFuzzer closes it.
  const int err = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (std::FILE* stream = err >= 0 ? fdopen(err, "w") : nullptr) MessageStream() = stream;
  static MemoryFile a("a"), b("b"), out("stdout");
  fileA = &a;
  fileB = &b;
  output = &out;
  std::fflush(stdout);
  // Standard output is the memory file from now on; the descriptor the
  // memory file was made on stays open too.
  const int fd = open(out.Path().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || dup2(fd, 1) < 0) {
    std::fprintf(stderr, "fuzz: cannot start: standard output to a memory file: %s\n", std::strerror(errno));
    std::exit(1);
  }
  close(fd);
  // Every session installs a new process-wide factory, and the library's
  // query managers keep the first factory they fetch for the life of the
  // process (a cache that is never replaced). Two sessions that make a
  // signature settle that before the first input: from then on a session
  // replaces only the factory the session before it installed, and the
  // leak check counts only what an input makes.
  try {
    for (int i = 0; i < 2; ++i) IndexSession().NewSignature();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz: cannot start: %s\n", e.what());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned command = data[0] & 7;
  const unsigned bits = data[0] >> 3;
  const std::string_view payload(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = std::min<size_t>(payload.size(), static_cast<size_t>(data[1]) * payload.size() / 255);
  const std::string_view first = payload.substr(0, cut), second = payload.substr(cut);

  CheckTextHelpers(payload.substr(0, 256));

  NoComponentLeak noLeak;
  std::string out;
  switch (command) {
    case 0: {  // sig show FILE [--format] [--no-header] [--all] [--json]
      if (!fileA->Fill(payload.data(), payload.size())) return 0;
      SigShowOptions o;
      o.file = fileA->Path();
      o.form = FormFrom(bits);
      o.noHeader = bits & 4;
      o.all = bits & 8;
      o.json = bits & 16;
      if (!Run([&] { return RunSigShow(o); }, out)) return 0;
      if (o.json) CheckSignatureRecord(ParseJson(out));
      else CheckView(out);
      break;
    }
    case 1:    // sig make - --from-text FILE [--to] [--drop-precond] [--precond]
    case 2: {  // sig make - --values LIST [--to] [--drop-precond] [--precond]
      SigMakeOptions o;
      o.out = "-";
      o.outForm = FormFrom(bits);
      o.dropPrecond = bits & 4;
      if (bits & 8) {
        o.precondGiven = true;
        o.precond = Argument(second);
      }
      if (command == 1) {
        if (!fileA->Fill(first.data(), first.size())) return 0;
        o.fromTextGiven = true;
        o.fromText = fileA->Path();
      } else {
        o.valuesGiven = true;
        o.values = Argument(first);
      }
      if (!Run([&] { return RunSigMake(o); }, out)) return 0;
      // What was written reads back with as many values as were given.
      const size_t given = command == 1 ? ValueLines(first)
                                        : static_cast<size_t>(std::count(o.values.begin(), o.values.end(), ',')) + 1;
      if (!fileB->Fill(out.data(), out.size())) return 0;
      nlohmann::json record;
      FUZZ_CHECK(ShowSignature(fileB->Path(), record), "what sig make wrote reads back");
      FUZZ_CHECK(record["dimension"].get<uint64_t>() == given, "sig make writes every value given");
      break;
    }
    case 3: {  // sig diff A B [--format] [--tolerance T] [--all] [--json]
      static const char* const tolerances[] = {"0", "1e-3", "0x1p-10", "nan", "-1", "1e400", " 1", "inf", "5e-324"};
      if (!fileA->Fill(first.data(), first.size()) || !fileB->Fill(second.data(), second.size())) return 0;
      SigDiffOptions o;
      o.a = fileA->Path();
      o.b = fileB->Path();
      o.form = FormFrom(bits);
      o.toleranceGiven = bits & 4;
      o.tolerance = tolerances[(bits >> 3) % 9];
      o.json = bits & 8;
      o.all = bits & 16;
      int code = 0;
      if (!Run([&] { return RunSigDiff(o); }, out, &code)) return 0;
      FUZZ_CHECK(code == 0 || code == 1, "diff answers the same or different");
      if (o.json) {
        const nlohmann::json record = ParseJson(out);
        FUZZ_CHECK(record["same"].get<bool>() == (code == 0), "the record says what the exit code says");
      } else {
        CheckView(out);
      }
      break;
    }
    case 4: {  // specs show FILE [--form] [--json]
      if (!fileA->Fill(payload.data(), payload.size())) return 0;
      SpecsShowOptions o;
      o.file = fileA->Path();
      o.form = SpecsFormFrom(bits);
      o.json = bits & 4;
      if (!Run([&] { return RunSpecsShow(o); }, out)) return 0;
      if (o.json) FUZZ_CHECK(ParseJson(out).contains("settings"), "a settings record lists its settings");
      else CheckView(out);
      break;
    }
    case 5: {  // specs get FILE NAME [--form]
      if (!fileA->Fill(second.data(), second.size())) return 0;
      SpecsGetOptions o;
      o.file = fileA->Path();
      o.name = Argument(first);
      o.form = SpecsFormFrom(bits);
      Run([&] { return RunSpecsGet(o); }, out);
      break;
    }
    case 6: {  // specs convert IN - [--form]: the output reads again in the single form
      if (!fileA->Fill(payload.data(), payload.size())) return 0;
      SpecsConvertOptions o;
      o.in = fileA->Path();
      o.out = "-";
      o.form = SpecsFormFrom(bits);
      if (!Run([&] { return RunSpecsConvert(o); }, out)) return 0;
      if (!fileB->Fill(out.data(), out.size())) return 0;
      SpecsShowOptions show;
      show.file = fileB->Path();
      show.form = SpecsForm::Single;
      show.json = true;
      std::string shown;
      FUZZ_CHECK(Run([&] { return RunSpecsShow(show); }, shown), "what specs convert wrote reads back");
      ParseJson(shown);
      break;
    }
    default: {  // sig convert IN - [--format] [--to] [--no-header] [--drop-precond]
      if (!fileA->Fill(payload.data(), payload.size())) return 0;
      SigConvertOptions o;
      o.in = fileA->Path();
      o.out = "-";
      o.inForm = FormFrom(bits);
      o.outForm = FormFrom(bits / 3);
      o.noHeader = bits & 8;
      o.dropPrecond = bits & 16;
      if (!Run([&] { return RunSigConvert(o); }, out)) return 0;
      if (!fileB->Fill(out.data(), out.size())) return 0;
      nlohmann::json converted;
      FUZZ_CHECK(ShowSignature(fileB->Path(), converted), "what sig convert wrote reads back");
      // The same values as the input, read the way convert read it.
      SigShowOptions show;
      show.file = fileA->Path();
      show.form = o.inForm;
      show.noHeader = o.noHeader;
      show.json = true;
      std::string shown;
      FUZZ_CHECK(Run([&] { return RunSigShow(show); }, shown), "the converted input shows");
      const nlohmann::json original = ParseJson(shown);
      FUZZ_CHECK(converted["values"] == original["values"], "sig convert keeps every value");
      break;
    }
  }
  return 0;
}
