#ifndef PLM3DIndexSpecificationsCommands_H
#define PLM3DIndexSpecificationsCommands_H

#include <string>

struct SpecsShowOptions {
  std::string file;
  bool json = false;
};

int RunSpecsShow(const SpecsShowOptions& options);
int RunSpecsGet(const std::string& file, const std::string& name);
int RunSpecsConvert(const std::string& in, const std::string& out);

#endif
