/*
 * Shows, converts, builds and compares signatures held as XML documents or binary buffers. Load
 * settles the stored form and lets ReadXml or ReadBinary fill a LoadedSignature; the views and
 * Comparer then reach its floats through FloatList, and Store writes a signature out for the
 * convert and make commands. Each command declares its IndexSession before the signatures made
 * from it, so the session is destroyed after them. Failures leave as ToolFailure or UsageError
 * exceptions, which leaves the return value 1 free to mean that a diff found a difference.
 */
#include "SignatureCommands.h"

#include "Input.h"
#include "Json.h"
#include "PLM3DIndexSignatureBuffer.h"
#include "SignatureForm.h"
#include "StagedDocument.h"
#include "TextFormat.h"
#include "ToolSupport.h"
#include "VYTUnicodeString.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// How many values the text views list unless --all is given.
constexpr unsigned kShown = 10;

// A signature read from an input, with what its stored form told about it.
struct LoadedSignature {
  // The raw pointers taken from here with get() are used only while this struct is alive.
  VYTComponent_var<VYTIIndexSignature> sig;
  std::string name;  // the input, for messages and views
  SignatureForm form = SignatureForm::Xml;
  // Binary form only: the header's version, the input's length and how many
  // of its bytes lie past the whole layout, unread.
  uint32_t version = 0;
  uint64_t length = 0, unread = 0;
};

const char* FormName(SignatureForm form) { return form == SignatureForm::Binary ? "bin" : "xml"; }

namespace Buffer = PLM3DIndexSignatureBuffer;
using plm3dtool::Dimension;
using plm3dtool::PrecondCount;

// The header of a buffer whose first `skip` bytes are passed over; `data`
// holds at least skip + Buffer::HeaderLength bytes.
Buffer::Header HeaderOf(std::string_view data, size_t skip) { return Buffer::ReadHeader(data.data() + skip); }

// Only the choice between the two readers is made here. Whether bytes that are not XML form a
// buffer at all is left to BufferProblem and the library.
SignatureForm Sniff(std::string_view head) {
  return plm3dtool::LooksLikeXml(head) ? SignatureForm::Xml : SignatureForm::Binary;
}

// Why a buffer cannot be read, from its header; empty when it can be. Also
// works on the header alone (`complete` false), for refusing a stream before
// the rest of it is read.
std::string BufferProblem(std::string_view data, size_t skip, bool complete) {
  // A short head is no verdict while `complete` is false: the second pass, over all the data,
  // reports it with the real length. The skipped bytes count too, so a 12-byte header behind a
  // skip of 4 needs 16 bytes.
  if (data.size() < skip + Buffer::HeaderLength) {
    if (!complete) return std::string();
    return "truncated buffer: " + std::to_string(data.size()) + " bytes, the header needs " +
           std::to_string(skip + Buffer::HeaderLength);
  }
  const Buffer::Header header = HeaderOf(data, skip);
  // Only older versions are refused; a newer one goes on to the length checks.
  if (header.version < Buffer::FormatVersion)
    return "buffer version " + std::to_string(header.version) + " is older than " +
           std::to_string(Buffer::FormatVersion);
  // What the reader needs, counted from the input's start (the skipped bytes included).
  const uint64_t need = skip + Buffer::ReadLength(header);
  // This test comes before the one for truncation and needs nothing but the header, so a stream
  // announcing too much is refused from its head alone.
  if (need > kBufferLimit)
    return "the header announces " + std::to_string(need) + " bytes, more than a buffer can hold (" +
           std::to_string(kBufferLimit) + ")";
  if (complete && data.size() < need)
    return "truncated buffer: the header announces " + std::to_string(need) + " bytes, the file holds " +
           std::to_string(data.size());
  return std::string();
}

void ReadXml(LoadedSignature& loaded, Input& in) {
  const std::string what = "an XML signature document";
  in.CheckSize(kDocumentLimit, what);
  VYTIIndexSignature* sig = loaded.sig.get();
  // The result is dropped on purpose: an error text still waiting from an earlier call must not be
  // taken for the reason of this parse.
  TakeLastError(E_FAIL, "");
  // A regular file is read by the library itself, by its path. Anything
  // else (standard input, a FIFO, a device) is bytes as a file's are, decoded
  // by their byte order mark and declaration: they are read here, once and
  // within the limit, and handed to the library's file reader in a file of
  // their own. (As a text they would be taken for characters.)
  std::unique_ptr<StagedDocument> staged;
  // The library knows the document by this path, so its messages carry it. For a staged document
  // they are rewritten below to loaded.name, the name the user gave.
  std::string libraryPath = in.Path();
  // `staged` stays empty for a regular file, which the later branches test. It is declared outside
  // this block because the file it holds must last until the library has read it.
  if (!in.IsRegularFile()) {
    std::string text = in.Read(kDocumentLimit, what);
    staged = std::make_unique<StagedDocument>(text, "signature.xml", [](const std::string&) { return true; });
    libraryPath = staged->Path();
  }
  HRESULT hr;
  {
    LibraryDiagnostics diagnostics;
    hr = sig->FromXMLFile(VYTUnicodeString(libraryPath.c_str()));
    if (staged) diagnostics.Forward(libraryPath, loaded.name);
    else diagnostics.Forward();
  }
  if (FAILED(hr)) {
    std::string reason = TakeLastError(hr, "not a signature document (a <signature> root with a dim attribute and "
                                           "as many values as it announces)");
    // A parse failure is told as "NAME:LINE:COLUMN: reason".
    const std::string told = ReadFailureLine(reason, libraryPath, loaded.name);
    // An empty result means that the reason was not a parse failure with a position; it is then
    // told in the plain form "NAME: reason".
    if (!told.empty()) throw ToolFailure(told);
    if (staged) reason = Replaced(reason, libraryPath, loaded.name);
    throw ToolFailure(loaded.name + ": " + reason);
  }
}

void ReadBinary(LoadedSignature& loaded, Input& in, bool noHeader) {
  const std::string what = "a signature buffer";
  in.CheckSize(kBufferLimit, what);
  // Without a header flag in the usual sense, the first 4 bytes are passed over in all the header
  // arithmetic here. The library still gets the buffer from its first byte and learns of the case
  // by the last argument, 0 instead of 1.
  const size_t skip = noHeader ? 4 : 0;
  // A header that cannot be read refuses the input before the rest of it is
  // read: /dev/zero gives version 0 at once.
  const std::string early = BufferProblem(in.Head(skip + Buffer::HeaderLength), skip, false);
  if (!early.empty()) throw ToolFailure(loaded.name + ": " + early);
  const std::string data = in.Read(kBufferLimit, what);
  // The head could not show whether the announced bytes really follow. Only this pass can find a
  // truncated buffer, and it must come before the library sees the data.
  const std::string problem = BufferProblem(data, skip, true);
  if (!problem.empty()) throw ToolFailure(loaded.name + ": " + problem);
  // The real length always goes with the buffer (at least the 12 bytes of a
  // header by now), so the library checks the layout against it.
  LibraryDiagnostics diagnostics;
  const HRESULT hr =
      loaded.sig->FromBinBuffer(data.data(), static_cast<int>(data.size()), noHeader ? 0 : 1);
  diagnostics.Forward();
  if (FAILED(hr)) throw ToolFailure(loaded.name + ": not a signature buffer");
  const Buffer::Header header = HeaderOf(data, skip);
  loaded.version = header.version;
  loaded.length = data.size();
  // BufferProblem checked the data against ReadLength, not WholeLength, so the layout may end past
  // the data. The comparison keeps the unsigned subtraction from wrapping: 120 bytes with a layout
  // of 100 leave 20 unread, 100 or fewer leave 0.
  const uint64_t layout = skip + Buffer::WholeLength(header);
  loaded.unread = data.size() > layout ? data.size() - layout : 0;
}

LoadedSignature Load(IndexSession& session, const std::string& path, SignatureForm form, bool noHeader) {
  Input in(path);
  LoadedSignature loaded;
  loaded.sig = session.NewSignature();
  loaded.name = in.Name();
  // This outranks the form asked for and also skips the sniffing, since only a buffer can be read
  // in that way.
  if (noHeader) form = SignatureForm::Binary;
  // The bytes looked at stay in the Input and the chosen reader gets them again, so detection also
  // works on a pipe.
  if (form == SignatureForm::Detect) form = Sniff(in.Head(64));
  loaded.form = form;
  if (form == SignatureForm::Xml) ReadXml(loaded, in);
  else ReadBinary(loaded, in, noHeader);
  return loaded;
}

// One of a signature's two lists of floats.
struct FloatList {
  // Not owned: the signature must outlive this view. Nothing is cached, so Count and At tell its
  // present state.
  VYTIIndexSignature* sig;
  bool precond;
  unsigned int Count() const { return precond ? PrecondCount(sig) : Dimension(sig); }
  float At(unsigned int i) const {
    // Callers keep `i` below Count(). The 0 is what they get if the call below stores nothing.
    float v = 0.0f;
    if (precond) sig->GetPreCondValue(i, &v);
    else sig->GetValue(i, &v);
    return v;
  }
};

// Pads on the left, which lines numbers up by their last digit. Text already wide enough comes
// back whole, so an index of nine digits in a column of 8 shifts its row instead of losing a
// digit.
std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, size_t width) { return PadRight(text, width); }

void ShowList(const char* title, const FloatList& list, bool all) {
  const unsigned int count = list.Count();
  if (count == 0) return;
  // With 25 values and no --all, 10 rows are printed and the closing line says "15 more".
  const unsigned int shown = all ? count : std::min(count, kShown);
  Emit(std::string(title) + " (" + std::to_string(shown) + " of " + std::to_string(count) + "):\n");
  for (unsigned int i = 0; i < shown; ++i) {
    const float v = list.At(i);
    Emit("  " + Right(std::to_string(i), 8) + "  " + Left(FormatFloat(v), 16) + " " + FloatToken(v) + "\n");
  }
  if (shown < count)
    Emit("  ... " + std::to_string(count - shown) + " more; --all shows them\n");
}

// Lists every value whatever --all says, as a record is meant for programs. Neither a comma nor a
// newline follows the closing bracket: the caller adds what comes next.
void JsonList(const char* key, const FloatList& list) {
  const unsigned int count = list.Count();
  Emit(std::string("  \"") + key + "\": [");
  for (unsigned int i = 0; i < count; ++i) {
    const float v = list.At(i);
    // The separator goes before each item, not after it, so no comma is left hanging behind the
    // last one.
    Emit(std::string(i ? ",\n" : "\n") + "    {\"index\": " + std::to_string(i) + ", \"value\": " + JsonFloat(v) +
         ", \"token\": \"" + FloatToken(v) + "\"}");
  }
  Emit(count ? "\n  ]" : "]");
}

std::string OutputName(const std::string& out) { return out == "-" ? "standard output" : out; }

// The form to write: the one asked for, or the one OUT's extension names.
SignatureForm OutputForm(const std::string& out, SignatureForm form) {
  // A form asked for wins even over an extension that names the other one.
  if (form != SignatureForm::Detect) return form;
  const std::string ext = Extension(out);
  if (ext == "bin") return SignatureForm::Binary;
  if (ext == "xml") return SignatureForm::Xml;
  throw UsageError("cannot tell the form from '" + EscapeForView(out) + "': use --to bin|xml");
}

// Writes a signature in the given form (never Detect). `source` names where
// its values came from, for the message that refuses to drop
// preconditioning values.
void Store(VYTIIndexSignature* sig, const std::string& out, SignatureForm form, bool dropPrecond,
           const std::string& source) {
  // This branch does not look at dropPrecond: the refusal to lose preconditioning values concerns
  // the XML form alone.
  if (form == SignatureForm::Binary) {
    char* buffer = nullptr;
    int length = 0;
    HRESULT hr;
    {
      LibraryDiagnostics diagnostics;
      hr = sig->ToBinBuffer(&buffer, length);
      diagnostics.Forward();
    }
    // Ownership is taken before the result is checked, so the throw below frees the buffer too.
    // Freeing a null pointer does nothing.
    std::unique_ptr<char, void (*)(void*)> owned(buffer, std::free);
    if (FAILED(hr) || !buffer || length < 0)
      throw ToolFailure(OutputName(out) + ": the signature does not fit a binary buffer");
    // The length is passed along because the bytes may include zeros, at which a plain C string
    // would end.
    WriteOutput(out, std::string_view(owned.get(), static_cast<size_t>(length)));
    return;
  }
  const unsigned int dimension = Dimension(sig);
  if (dimension == 0) throw ToolFailure(OutputName(out) + ": a signature without values has no XML form");
  const unsigned int precond = PrecondCount(sig);
  // Refusing here, before the document is made and WriteOutput is called, leaves an existing
  // output untouched.
  if (precond > 0 && !dropPrecond)
    throw ToolFailure(OutputName(out) + ": the XML form has no place for the " + std::to_string(precond) +
                      " preconditioning value" + (precond == 1 ? "" : "s") + " of " + source +
                      "; --drop-precond writes it without them");
  TakeLastError(E_FAIL, "");
  VYTUnicodeString text;
  HRESULT hr;
  {
    LibraryDiagnostics diagnostics;
    hr = sig->ToXMLString(text);
    diagnostics.Forward();
  }
  if (FAILED(hr)) throw ToolFailure(OutputName(out) + ": " + TakeLastError(hr, "cannot write the document"));
  text.Append("\n");
  // Files get the same bytes as standard output, replaced durably.
  WriteOutput(out, text.ConvertToChar());
}

// Numbers separated by commas (--values, --precond).
std::vector<float> ParseList(const std::string& text, const std::string& option) {
  std::vector<float> numbers;
  size_t start = 0;
  // Each pass takes the text up to the next comma or the end. For "1, 2," the items are "1", "2"
  // and an empty one after the last comma, which is refused. An empty text is one empty item and
  // is refused as well, so the list returned holds at least one number.
  while (true) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    if (item.empty()) throw UsageError(option + ": empty item in " + Excerpt(text));
    float v = 0.0f;
    std::string problem;
    if (!ParseFloat(item, v, problem)) throw UsageError(option + ": " + Excerpt(item) + " " + problem);
    numbers.push_back(v);
    // Testing `end` rather than `start` is what lets a trailing comma be noticed: `start` then
    // equals the size, where substr still gives an empty item.
    if (end == text.size()) break;
    start = end + 1;
  }
  return numbers;
}

// One number a line; blank lines and everything from a '#' on are passed
// over.
std::vector<float> ParseValueFile(const std::string& text, const std::string& name) {
  std::vector<float> numbers;
  // `line` counts blank and comment lines too, so that messages give the number an editor shows.
  size_t start = 0, line = 0;
  while (start < text.size()) {
    ++line;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view item(text.data() + start, end - start);
    // Without a '#', find gives npos and the whole line is kept.
    item = item.substr(0, item.find('#'));
    const size_t first = item.find_first_not_of(" \t\r");
    if (first != std::string_view::npos) {
      item = item.substr(first, item.find_last_not_of(" \t\r") - first + 1);
      float v = 0.0f;
      std::string problem;
      if (!ParseFloat(item, v, problem))
        throw UsageError("--from-text " + name + ", line " + std::to_string(line) + ": " + Excerpt(item) + " " +
                         problem);
      numbers.push_back(v);
    }
    // A final newline makes `start` equal to the size and a missing one makes it one more; the
    // loop ends in both cases without an extra line. Unlike ParseList, the result may be empty.
    start = end + 1;
  }
  return numbers;
}

// --- sig diff ---------------------------------------------------------------

struct Difference {
  unsigned int index;
  float a, b;
};

// What a comparison of two lists of floats found.
struct ListComparison {
  // `compared` is the smaller of the two counts. Positions past it are not counted in `differing`,
  // which is why Same also looks at the counts.
  unsigned int countA = 0, countB = 0, compared = 0;
  uint64_t differing = 0;
  // These stay false when nothing differs and also when each difference involves a NaN; the fields
  // that go with them mean something only when they are true.
  bool hasAbsolute = false, hasRelative = false;
  double absolute = 0, relative = 0;
  unsigned int absoluteAt = 0, relativeAt = 0;
  bool Same() const { return differing == 0 && countA == countB; }
};

class Comparer {
public:
  Comparer(bool toleranceGiven, double tolerance) : _ToleranceGiven(toleranceGiven), _Tolerance(tolerance) {}

  // Bit for bit, or within the tolerance when one was given (a NaN is never
  // within it, but equals a NaN of the same bits).
  bool Equal(float a, float b) const {
    // Without a tolerance, 0 and -0 differ, since their bits do; a tolerance of 0 makes them
    // equal. Two equal infinities must be caught here, because their difference is a NaN and would
    // fail the test below.
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    // Widening before the subtraction keeps large values from overflowing a float: 3e38 and -3e38
    // are 6e38 apart, more than a float can hold.
    return _ToleranceGiven && std::fabs(double(a) - double(b)) <= _Tolerance;
  }

  ListComparison Compare(const FloatList& a, const FloatList& b) const {
    ListComparison c;
    c.countA = a.Count();
    c.countB = b.Count();
    c.compared = std::min(c.countA, c.countB);
    for (unsigned int i = 0; i < c.compared; ++i) {
      const float x = a.At(i), y = b.At(i);
      if (Equal(x, y)) continue;
      // Counted before the NaN test, so such a position is a difference even though it has no part
      // in the largest ones.
      ++c.differing;
      const double absolute = std::fabs(double(x) - double(y));
      if (std::isnan(absolute)) continue;  // a NaN on one side: no distance
      // The strict comparison keeps the first of several equal maxima, so the index reported is
      // the lowest.
      if (!c.hasAbsolute || absolute > c.absolute) c.hasAbsolute = true, c.absolute = absolute, c.absoluteAt = i;
      const double scale = std::max(std::fabs(double(x)), std::fabs(double(y)));
      // The distance is measured against the larger magnitude: 2 and 3 give 1/3, and opposite
      // signs can give up to 2, as 1 and -1 do. An infinite distance is kept as it is, since
      // dividing it by an infinite scale would give a NaN. The scale is 0 only for 0 against -0,
      // which gives 0.
      const double relative = std::isinf(absolute) ? absolute : scale > 0 ? absolute / scale : 0.0;
      if (!c.hasRelative || relative > c.relative) c.hasRelative = true, c.relative = relative, c.relativeAt = i;
    }
    return c;
  }

  // The differing positions, the first `limit` of them.
  template <class Visit>
  void ForEachDifference(const FloatList& a, const FloatList& b, uint64_t limit, Visit&& visit) const {
    // The lists are walked again instead of storing the differences found by Compare, so millions
    // of them cost no memory. Both walks decide by Equal over the same range and therefore agree
    // on what differs.
    const unsigned int n = std::min(a.Count(), b.Count());
    uint64_t seen = 0;
    for (unsigned int i = 0; i < n && seen < limit; ++i) {
      const float x = a.At(i), y = b.At(i);
      if (Equal(x, y)) continue;
      ++seen;
      visit(Difference{i, x, y});
    }
  }

private:
  bool _ToleranceGiven;
  double _Tolerance;
};

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Describe(const LoadedSignature& s) {
  VYTIIndexSignature* sig = s.sig.get();
  return EscapeForView(s.name) + " (" + FormName(s.form) + ", " + Plural(Dimension(sig), "value", "values") + ", " +
         Plural(PrecondCount(sig), "preconditioning value", "preconditioning values") + ")";
}

// `c` must be the result of comparer.Compare on these same lists: the totals come from it, the
// rows from a new walk. `within` is the tolerance as text; empty means that none was given.
void DiffText(const char* title, const Comparer& comparer, const FloatList& a, const FloatList& b,
              const ListComparison& c, bool all, const std::string& within) {
  if (c.Same()) {
    Emit(std::string(title) + ": the same (" + std::to_string(c.countA) +
         (within.empty() ? ", bit for bit" : ", within " + within) + ")\n");
    return;
  }
  Emit(std::string(title) + ": " + std::to_string(c.differing) + " of " + std::to_string(c.compared) + " differ" +
       (within.empty() ? "" : " by more than " + within));
  if (c.countA != c.countB)
    Emit(std::string("; A has ") + std::to_string(c.countA) + ", B has " + std::to_string(c.countB));
  Emit("\n");
  // Lists that differ only in length end here. With 3 and 5 values whose first 3 agree, the line
  // reads "0 of 3 differ; A has 3, B has 5".
  if (c.differing == 0) return;
  const uint64_t shown = all ? c.differing : std::min<uint64_t>(c.differing, kShown);
  Emit("     index  " + Left("A", 16) + " " + Left("B", 16) + " A token   B token\n");
  comparer.ForEachDifference(a, b, shown, [](const Difference& d) {
    Emit("  " + Right(std::to_string(d.index), 8) + "  " + Left(FormatFloat(d.a), 16) + " " +
         Left(FormatFloat(d.b), 16) + " " + FloatToken(d.a) + "  " + FloatToken(d.b) + "\n");
  });
  if (shown < c.differing) Emit("  ... " + std::to_string(c.differing - shown) + " more; --all shows them\n");
  // This and the next figure cover all positions compared, so the index named may be missing from
  // a shortened table.
  Emit("  largest absolute difference: " +
       (c.hasAbsolute ? FormatDouble(c.absolute) + " (index " + std::to_string(c.absoluteAt) + ")"
                      : std::string("none (every difference has a NaN on one side)")) +
       "\n");
  Emit("  largest relative difference: " +
       (c.hasRelative ? FormatDouble(c.relative) + " (index " + std::to_string(c.relativeAt) + ")"
                      : std::string("none (every difference has a NaN on one side)")) +
       "\n");
}

// The list of differences is complete even without --all. As with JsonList, the caller writes the
// comma or newline that follows.
void DiffJson(const char* key, const Comparer& comparer, const FloatList& a, const FloatList& b,
              const ListComparison& c) {
  Emit(std::string("  \"") + key + "\": {\"compared\": true, \"same\": " + (c.Same() ? "true" : "false") +
       ", \"count_a\": " + std::to_string(c.countA) + ", \"count_b\": " + std::to_string(c.countB) +
       ", \"positions_compared\": " + std::to_string(c.compared) + ", \"differing\": " +
       std::to_string(c.differing) + ",\n    \"largest_absolute_difference\": " +
       (c.hasAbsolute ? "{\"index\": " + std::to_string(c.absoluteAt) + ", \"difference\": " +
                            JsonDouble(c.absolute) + "}"
                      : std::string("null")) +
       ",\n    \"largest_relative_difference\": " +
       (c.hasRelative ? "{\"index\": " + std::to_string(c.relativeAt) + ", \"difference\": " +
                            JsonDouble(c.relative) + "}"
                      : std::string("null")) +
       ",\n    \"differences\": [");
  // Serves twice: it picks the separator before each item and, after the walk, tells whether the
  // array stayed empty and closes on the same line.
  bool first = true;
  comparer.ForEachDifference(a, b, UINT64_MAX, [&first](const Difference& d) {
    Emit(std::string(first ? "\n" : ",\n") + "      {\"index\": " + std::to_string(d.index) +
         ", \"a\": " + JsonFloat(d.a) + ", \"b\": " + JsonFloat(d.b) + ", \"a_token\": \"" + FloatToken(d.a) +
         "\", \"b_token\": \"" + FloatToken(d.b) + "\"}");
    first = false;
  });
  Emit(first ? "]}" : "\n    ]}");
}

// `pointer` is where this object sits in the record: with "/a", a name that had to be altered is
// listed as "/a/file".
std::string JsonSide(const LoadedSignature& s, const char* pointer, JsonReplacements& replacements) {
  VYTIIndexSignature* sig = s.sig.get();
  return std::string("{\"file\": ") + replacements.String(s.name, std::string(pointer) + "/file") +
         ", \"form\": \"" + FormName(s.form) + "\", \"dimension\": " + std::to_string(Dimension(sig)) +
         ", \"precond_count\": " + std::to_string(PrecondCount(sig)) + "}";
}

}  // namespace

int RunSigShow(const SigShowOptions& o) {
  IndexSession session;
  LoadedSignature loaded = Load(session, o.file, o.form, o.noHeader);
  VYTIIndexSignature* sig = loaded.sig.get();
  const bool binary = loaded.form == SignatureForm::Binary;
  const FloatList values{sig, false}, preconds{sig, true};

  if (o.json) {
    JsonReplacements replacements;
    Emit("{\n  \"file\": " + replacements.String(loaded.name, "/file") + ",\n  \"form\": \"" +
         FormName(loaded.form) + "\",\n");
    // Left out for XML, where these fields hold only their initial zeros.
    if (binary)
      Emit("  \"version\": " + std::to_string(loaded.version) + ",\n  \"length\": " + std::to_string(loaded.length) +
           ",\n  \"unread_bytes\": " + std::to_string(loaded.unread) + ",\n");
    Emit("  \"dimension\": " + std::to_string(Dimension(sig)) + ",\n  \"precond_count\": " +
         std::to_string(PrecondCount(sig)) + ",\n");
    JsonList("values", values);
    Emit(",\n");
    JsonList("precond_values", preconds);
    // This has to follow the other members: the list is complete only once each string of the
    // record has gone through `replacements`.
    if (replacements.Any()) Emit(",\n  \"replaced_invalid_utf8\": " + replacements.List());
    Emit("\n}\n");
    return 0;
  }
  Emit("file:           " + EscapeForView(loaded.name) + "\n");
  Emit(std::string("form:           ") + FormName(loaded.form) + "\n");
  if (binary) {
    Emit("version:        " + std::to_string(loaded.version) + "\n");
    Emit("length:         " + std::to_string(loaded.length) + " bytes" +
         (loaded.unread ? " (" + std::to_string(loaded.unread) + " past the layout, not read)" : std::string()) +
         "\n");
  }
  Emit("dimension:      " + std::to_string(Dimension(sig)) + "\n");
  Emit("precond count:  " + std::to_string(PrecondCount(sig)) + "\n");
  ShowList("values", values, o.all);
  ShowList("precond_values", preconds, o.all);
  return 0;
}

int RunSigConvert(const SigConvertOptions& o) {
  IndexSession session;
  // Settled before Load, so an output whose form cannot be told fails without any input being
  // read.
  const SignatureForm outForm = OutputForm(o.out, o.outForm);
  LoadedSignature loaded = Load(session, o.in, o.inForm, o.noHeader);
  Store(loaded.sig.get(), o.out, outForm, o.dropPrecond, loaded.name);
  return 0;
}

int RunSigMake(const SigMakeOptions& o) {
  // Equality covers both mistakes at once: neither option given, or both.
  if (o.valuesGiven == o.fromTextGiven) throw UsageError("sig make: give exactly one of --values and --from-text");
  const SignatureForm outForm = OutputForm(o.out, o.outForm);
  std::vector<float> values;
  if (o.valuesGiven) {
    values = ParseList(o.values, "--values");
  } else {
    Input in(o.fromText);
    values = ParseValueFile(in.Read(kDocumentLimit, "a value file"), in.Name());
  }
  const std::vector<float> precond = o.precondGiven ? ParseList(o.precond, "--precond") : std::vector<float>();
  // Indices and dimensions are unsigned int in the library, so larger counts must stop here: cast
  // to 32 bits, 4294967296 values would become a dimension of 0.
  if (values.size() > 0xFFFFFFFFu || precond.size() > 0xFFFFFFFFu) throw ToolFailure("too many values");

  IndexSession session;
  VYTComponent_var<VYTIIndexSignature> sig = session.NewSignature();
  // The dimension is set first, so that each index set afterwards lies within it. A value file
  // with only comments leaves it at 0, which Store refuses for the XML form.
  sig->SetDimension(static_cast<unsigned int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) sig->SetValue(static_cast<unsigned int>(i), values[i]);
  if (!precond.empty()) {
    sig->SetPreCondDim(static_cast<unsigned int>(precond.size()));
    for (size_t i = 0; i < precond.size(); ++i) sig->SetPreCondValue(static_cast<unsigned int>(i), precond[i]);
  }
  // There is no input file to name as the source, so the refusal reads "2 preconditioning values
  // of --precond".
  Store(sig.get(), o.out, outForm, o.dropPrecond, "--precond");
  return 0;
}

int RunSigDiff(const SigDiffOptions& o) {
  // Both would draw on the same stream, and the first to be read would leave nothing for the
  // second.
  if (o.a == "-" && o.b == "-") throw UsageError("sig diff: only one of A and B can be standard input");
  double tolerance = 0;
  if (o.toleranceGiven) {
    char* stop = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // be mistaken for one.
    errno = 0;
    tolerance = std::strtod(o.tolerance.c_str(), &stop);
    // `stop` catches trailing text such as "1x", and isfinite the words "inf" and "nan", which
    // strtod accepts. It also skips leading blanks, hence the isspace test, which may look at the
    // first character because the empty text was ruled out before.
    if (o.tolerance.empty() || *stop != '\0' || errno == ERANGE || !std::isfinite(tolerance) || tolerance < 0 ||
        std::isspace(static_cast<unsigned char>(o.tolerance[0])))
      throw UsageError("--tolerance: " + Excerpt(o.tolerance) + " is not a finite number of 0 or more");
    // -0 is the same tolerance as 0, and is said as 0.
    tolerance += 0.0;
  }
  IndexSession session;
  const LoadedSignature a = Load(session, o.a, o.form, false);
  const LoadedSignature b = Load(session, o.b, o.form, false);
  const Comparer comparer(o.toleranceGiven, tolerance);
  const FloatList valuesA{a.sig.get(), false}, valuesB{b.sig.get(), false};
  const FloatList precondA{a.sig.get(), true}, precondB{b.sig.get(), true};
  const ListComparison values = comparer.Compare(valuesA, valuesB);
  // Preconditioning values are compared only where both carry them: the XML
  // form has none to compare.
  const bool precondBoth = precondA.Count() > 0 && precondB.Count() > 0;
  // The default comparison has no differences and equal counts of 0, so its Same() is true and the
  // verdict rests on the values alone. A buffer with preconditioning values can thus be the same
  // as an XML document without them.
  const ListComparison precond = precondBoth ? comparer.Compare(precondA, precondB) : ListComparison();
  const bool same = values.Same() && precond.Same();
  // Both inputs have been read and compared by now, so --quiet silences the report but not a
  // failure to read.
  if (o.quiet) return same ? 0 : 1;
  // Used only when precondBoth is false; when both sides carry values the text would be wrong.
  const char* notCompared = precondA.Count() > 0 ? "only A carries them"
                            : precondB.Count() > 0 ? "only B carries them"
                                                   : "neither carries any";

  if (o.json) {
    JsonReplacements replacements;
    Emit("{\n  \"a\": " + JsonSide(a, "/a", replacements) + ",\n  \"b\": " + JsonSide(b, "/b", replacements) +
         ",\n  \"tolerance\": " + (o.toleranceGiven ? JsonDouble(tolerance) : std::string("null")) +
         ",\n  \"same\": " + (same ? "true" : "false") + ",\n");
    DiffJson("values", comparer, valuesA, valuesB, values);
    Emit(",\n");
    if (precondBoth) DiffJson("precond_values", comparer, precondA, precondB, precond);
    else Emit(std::string("  \"precond_values\": {\"compared\": false, \"reason\": \"") + notCompared + "\"}");
    if (replacements.Any()) Emit(",\n  \"replaced_invalid_utf8\": " + replacements.List());
    Emit("\n}\n");
    return same ? 0 : 1;
  }
  // A tolerance of 0 still gives a text here, which keeps "within 0" apart from "bit for bit".
  const std::string within = o.toleranceGiven ? FormatDouble(tolerance) : std::string();
  Emit("A: " + Describe(a) + "\n");
  Emit("B: " + Describe(b) + "\n");
  DiffText("values", comparer, valuesA, valuesB, values, o.all, within);
  if (precondBoth) DiffText("preconditioning values", comparer, precondA, precondB, precond, o.all, within);
  else Emit(std::string("preconditioning values: not compared (") + notCompared + ")\n");
  return same ? 0 : 1;
}
