#ifndef PLM3DIndexSpecificationsCommands_H
#define PLM3DIndexSpecificationsCommands_H

#include <string>

// The form a configuration file is read in: chosen from its name as the
// library does, or given.
enum class SpecsForm { ByName, Single, Multiple };

struct SpecsShowOptions {
  std::string file;
  SpecsForm form = SpecsForm::ByName;
  bool json = false;
};

struct SpecsGetOptions {
  std::string file, name;
  SpecsForm form = SpecsForm::ByName;
  bool quiet = false;  // no note on the form the name chose
};

struct SpecsConvertOptions {
  std::string in, out;
  SpecsForm form = SpecsForm::ByName;
  bool quiet = false;
};

int RunSpecsShow(const SpecsShowOptions& options);
int RunSpecsGet(const SpecsGetOptions& options);
int RunSpecsConvert(const SpecsConvertOptions& options);

#endif
