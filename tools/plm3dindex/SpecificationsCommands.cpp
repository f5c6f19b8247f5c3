#include "SpecificationsCommands.h"

#include "FileServices.h"
#include "Input.h"
#include "Json.h"
#include "StagedDocument.h"
#include "TextFormat.h"
#include "ToolSupport.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The markers whose presence in a path selects the multiple form.
const char* const kMarkers[] = {"Multi", "SVLF", "CNN", "SDD"};

bool IsTerminal(int fd) { return filesvc::IsConsole(fd); }

// A configuration read, with how its form was chosen.
struct LoadedSpecs {
  VYTComponent_var<VYTISimilarSpecifications> specs;
  std::string name;
  bool single = true;
  std::string chosenBy;  // "name", "option" or "default" (standard input)
  std::string why;       // for people: what chose the form
};

// What the file reader's diagnostics (its documented messages) say went
// wrong, other than a parse failure.
std::string ReasonFrom(const std::string& diagnostics, bool single) {
  if (diagnostics.find("failed CreateVYTIXMLDOMDocumentBuilder") != std::string::npos)
    return "the XML document service is not available";
  if (diagnostics.find("failed GetDocumentElement") != std::string::npos) return "the document has no root element";
  if (diagnostics.find("failed spRoot null") != std::string::npos)
    return "not a configuration document (its root element must be <simspecs>)";
  if (diagnostics.find("FromXMLMultiNode] failed") != std::string::npos)
    return "a part of the document cannot be read (multiple form)";
  // The single-form reader prints nothing; it fails on a root that is not
  // <simspecs>, or on a tree it cannot walk.
  return single ? "not a configuration document (its root element must be <simspecs>)"
                : "not a configuration document";
}

// What the file reader's diagnostics (its documented messages) say went
// wrong, in one line naming the document `shown`; the library read it under
// the name `given`.
std::string FailureFrom(const std::string& diagnostics, bool single, const std::string& given,
                        const std::string& shown) {
  const std::string parse = "XMLParserItf call has failed:\n";
  const size_t at = diagnostics.find(parse);
  if (at != std::string::npos) {
    const size_t start = at + parse.size();
    size_t end = diagnostics.find("\n[VYTAdpSimilarSpecifications::", start);
    if (end == std::string::npos) end = diagnostics.size();
    std::string text = diagnostics.substr(start, end - start);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string told = ReadFailureLine(text, given, shown);
    if (!told.empty()) return told;
    return shown + ": " + (text.empty() ? "cannot be parsed" : Replaced(text, given, shown));
  }
  return shown + ": " + ReasonFrom(diagnostics, single);
}

LoadedSpecs Load(IndexSession& session, const std::string& path, SpecsForm form) {
  Input in(path);
  LoadedSpecs loaded;
  loaded.specs = session.NewSpecifications();
  loaded.name = in.Name();
  VYTISimilarSpecifications* specs = loaded.specs.get();
  const std::string what = "a configuration document";
  in.CheckSize(kDocumentLimit, what);

  const bool singleByName = specs->isBefore2016configFile(VYTUnicodeString(path.c_str()));
  if (form != SpecsForm::ByName) {
    loaded.single = form == SpecsForm::Single;
    loaded.chosenBy = "option";
    loaded.why = "--form";
  } else if (in.IsStandardInput()) {
    loaded.single = true;
    loaded.chosenBy = "default";
    loaded.why = "standard input; --form chooses";
  } else {
    loaded.single = singleByName;
    loaded.chosenBy = "name";
    loaded.why = "no marker in the name";
    for (const char* marker : kMarkers) {
      if (path.find(marker) != std::string::npos) {
        loaded.why = std::string("the name holds \"") + marker + "\"";
        break;
      }
    }
    if (!singleByName && loaded.why.rfind("the name", 0) != 0) loaded.why = "by the name";
  }

  // A regular file whose name selects the wanted form is read by the
  // library by its path; anything else is read here, once and within the
  // limit, and handed over under a name that selects the form.
  std::unique_ptr<StagedDocument> staged;
  std::string libraryPath = path;
  if (!in.IsRegularFile() || singleByName != loaded.single) {
    std::string text = in.Read(kDocumentLimit, what);
    const bool single = loaded.single;
    staged = std::make_unique<StagedDocument>(text, single ? "specs.xml" : "Multi.xml", [&](const std::string& path) {
      return specs->isBefore2016configFile(VYTUnicodeString(path.c_str())) == single;
    });
    libraryPath = staged->Path();
  }
  HRESULT hr;
  std::string diagnostics;
  {
    LibraryDiagnostics library;
    hr = specs->FromXMLFile(VYTUnicodeString(libraryPath.c_str()));
    // A failed read is told once, in the tool's own line, which says what
    // the library's diagnostics say; those of a read that succeeded (what
    // the reader passed over) go to standard error.
    if (FAILED(hr))
      diagnostics = library.Take();
    else if (staged)
      library.Forward(libraryPath, loaded.name);
    else
      library.Forward();
  }
  if (FAILED(hr)) throw ToolFailure(FailureFrom(diagnostics, loaded.single, libraryPath, loaded.name));
  return loaded;
}

const char* FormName(bool single) { return single ? "single" : "multiple"; }

void Note(const LoadedSpecs& loaded) {
  std::fprintf(stderr, "plm3dindex: note: %s: read in the %s form (%s)\n", EscapeForView(loaded.name).c_str(),
               FormName(loaded.single), loaded.why.c_str());
}

struct Setting {
  std::string name, value;
};

std::vector<Setting> Settings(VYTISimilarSpecifications* specs) {
  std::vector<Setting> settings;
  VYTUnicodeString name, value;
  for (int i = 1; SUCCEEDED(specs->GetNameAndValue(i, &name, &value)); ++i)
    settings.push_back({name.ConvertToChar(), value.ConvertToChar()});
  return settings;
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int RunSpecsShow(const SpecsShowOptions& o) {
  IndexSession session;
  const LoadedSpecs loaded = Load(session, o.file, o.form);
  VYTISimilarSpecifications* specs = loaded.specs.get();
  int version = 0, signatures = 0, steps = 0;
  specs->getVersion(&version);
  specs->getNbSigs(&signatures);
  specs->getNbSteps(&steps);
  VYTRawCollint perSignature;
  specs->getNbSpecs(&perSignature);
  std::vector<int> counts;
  for (int i = 1; i <= perSignature.Size(); ++i) counts.push_back(perSignature[i]);
  const std::vector<Setting> settings = Settings(specs);

  if (o.json) {
    JsonReplacements replacements;
    std::string countText;
    for (int c : counts) countText += (countText.empty() ? "" : ", ") + std::to_string(c);
    Emit("{\n  \"file\": " + replacements.String(loaded.name, "/file") + ",\n  \"form\": \"" +
         FormName(loaded.single) + "\",\n  \"form_chosen_by\": \"" + loaded.chosenBy + "\",\n  \"version\": " +
         std::to_string(version) + ",\n  \"signatures\": " + std::to_string(signatures) +
         ",\n  \"specs_per_signature\": [" + countText + "],\n  \"steps\": " + std::to_string(steps) +
         ",\n  \"settings\": [");
    for (size_t i = 0; i < settings.size(); ++i) {
      const std::string at = "/settings/" + std::to_string(i);
      Emit(std::string(i ? ",\n" : "\n") + "    {\"position\": " + std::to_string(i + 1) +
           ", \"name\": " + replacements.String(settings[i].name, at + "/name") +
           ", \"value\": " + replacements.String(settings[i].value, at + "/value") + "}");
    }
    Emit(settings.empty() ? "]" : "\n  ]");
    if (replacements.Any()) Emit(",\n  \"replaced_invalid_utf8\": " + replacements.List());
    Emit("\n}\n");
    return 0;
  }
  std::string countText;
  for (int c : counts) countText += (countText.empty() ? "" : " ") + std::to_string(c);
  Emit("file:                 " + EscapeForView(loaded.name) + "\n");
  Emit(std::string("form:                 ") + FormName(loaded.single) + " (" + loaded.why + ")\n");
  Emit("version:              " + std::to_string(version) + "\n");
  Emit("signatures:           " + std::to_string(signatures) + "\n");
  Emit("specs per signature:  " + (counts.empty() ? std::string("-") : countText) + "\n");
  Emit("steps:                " + std::to_string(steps) + "\n");
  Emit("settings:             " + std::to_string(settings.size()) + "\n");
  if (settings.empty()) return 0;
  // Columns by what a terminal shows: escaped text, measured in columns.
  std::vector<Setting> shown;
  size_t nameWidth = 4;
  for (const Setting& s : settings) {
    shown.push_back({EscapeForView(s.name), EscapeForView(s.value)});
    nameWidth = std::max(nameWidth, DisplayWidth(shown.back().name));
  }
  const size_t posWidth = std::to_string(settings.size()).size();
  Emit("  " + Right("#", posWidth) + "  " + PadRight("name", nameWidth) + "  value\n");
  for (size_t i = 0; i < shown.size(); ++i)
    Emit("  " + Right(std::to_string(i + 1), posWidth) + "  " + PadRight(shown[i].name, nameWidth) + "  " +
         shown[i].value + "\n");
  return 0;
}

int RunSpecsGet(const SpecsGetOptions& o) {
  IndexSession session;
  const LoadedSpecs loaded = Load(session, o.file, o.form);
  Note(loaded);
  VYTUnicodeString value;
  if (FAILED(loaded.specs->GetValue(VYTUnicodeString(o.name.c_str()), value)))
    throw ToolFailure(EscapeForView(loaded.name) + ": no setting named '" + EscapeForView(o.name) + "'");
  // The value as it is for a pipe or a file; made harmless for a terminal.
  const std::string text = value.ConvertToChar();
  Emit((IsTerminal(1) ? EscapeForView(text) : text) + "\n");
  return 0;
}

int RunSpecsConvert(const SpecsConvertOptions& o) {
  IndexSession session;
  const LoadedSpecs loaded = Load(session, o.in, o.form);
  Note(loaded);
  TakeLastError(E_FAIL, "");
  VYTUnicodeString text;
  HRESULT hr;
  {
    LibraryDiagnostics library;
    hr = loaded.specs->ToXMLString(text);
    library.Forward();
  }
  const std::string out = o.out == "-" ? "standard output" : o.out;
  if (FAILED(hr))
    throw ToolFailure(out + ": " + TakeLastError(hr, "cannot write the settings (is every name an XML name?)"));
  text.Append("\n");
  WriteOutput(o.out, text.ConvertToChar());
  return 0;
}
