// The tool's entry point on Windows, which hands the command line over in
// UTF-16 (the narrow one would be in the ANSI code page, which cannot hold
// every file name): each word is taken in UTF-8, as the tool uses it
// everywhere.

#include "FileServices.h"
#include "ToolSupport.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(filesvc::NarrowUtf16(wideArgv[i] ? wideArgv[i] : L""));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return RunTool(argc, argv.data());
}
