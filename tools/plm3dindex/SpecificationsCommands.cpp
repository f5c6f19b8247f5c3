#include "SpecificationsCommands.h"

#include "ToolSupport.h"
#include "VYTRawCollint.h"
#include "VYTUnicodeString.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads a configuration file with the library's file reader, which picks the
// form from the file's name and prints its own diagnostics on standard output.
VYTComponent_var<VYTISimilarSpecifications> Load(IndexSession& session, const std::string& path) {
  VYTComponent_var<VYTISimilarSpecifications> specs = session.NewSpecifications();
  if (FAILED(specs->FromXMLFile(VYTUnicodeString(path.c_str())))) {
    const std::string head = ReadHead(path, 1);
    if (head.empty()) ReadAll(path);  // names the reason a file cannot be read
    throw ToolFailure(path + ": not a readable configuration document");
  }
  return specs;
}

struct Setting {
  std::string name, value;
};

std::vector<Setting> Settings(VYTISimilarSpecifications* specs) {
  std::vector<Setting> settings;
  VYTUnicodeString name, value;
  for (int i = 1; SUCCEEDED(specs->GetNameAndValue(i, &name, &value)); ++i)
    settings.push_back({std::string(name.ConvertToChar(), name.GetLengthInChar()),
                        std::string(value.ConvertToChar(), value.GetLengthInChar())});
  return settings;
}

}  // namespace

int RunSpecsShow(const SpecsShowOptions& o) {
  IndexSession session;
  VYTComponent_var<VYTISimilarSpecifications> specs = Load(session, o.file);
  const bool single = specs->isBefore2016configFile(VYTUnicodeString(o.file.c_str()));
  int version = 0, signatures = 0, steps = 0;
  specs->getVersion(&version);
  specs->getNbSigs(&signatures);
  specs->getNbSteps(&steps);
  VYTRawCollint perSignature;
  specs->getNbSpecs(&perSignature);
  std::vector<int> counts;
  for (int i = 1; i <= perSignature.Size(); ++i) counts.push_back(perSignature[i]);
  const std::vector<Setting> settings = Settings(specs.get());

  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < settings.size(); ++i)
      list.push_back({{"position", i + 1}, {"name", settings[i].name}, {"value", settings[i].value}});
    const nlohmann::json j = {{"file", o.file},     {"form", single ? "single" : "multiple"},
                              {"version", version}, {"signatures", signatures},
                              {"specs_per_signature", counts}, {"steps", steps},
                              {"settings", list}};
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
  }
  std::string countText;
  for (int c : counts) countText += (countText.empty() ? "" : " ") + std::to_string(c);
  std::printf("file:                 %s\n", o.file.c_str());
  std::printf("form:                 %s\n", single ? "single" : "multiple");
  std::printf("version:              %d\n", version);
  std::printf("signatures:           %d\n", signatures);
  std::printf("specs per signature:  %s\n", counts.empty() ? "-" : countText.c_str());
  std::printf("steps:                %d\n", steps);
  std::printf("settings:             %zu\n", settings.size());
  if (settings.empty()) return 0;
  size_t nameWidth = 4, posWidth = std::to_string(settings.size()).size();
  for (const Setting& s : settings) nameWidth = std::max(nameWidth, s.name.size());
  std::printf("  %*s  %-*s  %s\n", static_cast<int>(posWidth), "#", static_cast<int>(nameWidth), "name", "value");
  for (size_t i = 0; i < settings.size(); ++i)
    std::printf("  %*zu  %-*s  %s\n", static_cast<int>(posWidth), i + 1, static_cast<int>(nameWidth),
                settings[i].name.c_str(), settings[i].value.c_str());
  return 0;
}

int RunSpecsGet(const std::string& file, const std::string& name) {
  IndexSession session;
  VYTComponent_var<VYTISimilarSpecifications> specs = Load(session, file);
  VYTUnicodeString value;
  if (FAILED(specs->GetValue(VYTUnicodeString(name.c_str()), value)))
    throw ToolFailure(file + ": no setting named '" + name + "'");
  std::printf("%s\n", value.ConvertToChar());
  return 0;
}

int RunSpecsConvert(const std::string& in, const std::string& out) {
  IndexSession session;
  VYTComponent_var<VYTISimilarSpecifications> specs = Load(session, in);
  TakeLastError(E_FAIL, "");
  if (out == "-") {
    VYTUnicodeString text;
    const HRESULT hr = specs->ToXMLString(text);
    if (FAILED(hr))
      throw ToolFailure("standard output: " +
                        TakeLastError(hr, "cannot write the settings (is every name an XML name?)"));
    text.Append("\n");
    WriteAll(out, text.ConvertToChar(), static_cast<size_t>(text.GetLengthInChar()));
    return 0;
  }
  const HRESULT hr = specs->ToXMLFile(VYTUnicodeString(out.c_str()));
  if (FAILED(hr))
    throw ToolFailure(out + ": " + TakeLastError(hr, "cannot write the settings (is every name an XML name?)"));
  return 0;
}
