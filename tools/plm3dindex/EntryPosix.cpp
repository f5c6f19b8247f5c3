// The tool's entry point where the command line comes in bytes: the words
// are taken as they are (UTF-8, as file names are).

#include "ToolSupport.h"

int main(int argc, char** argv) { return RunTool(argc, argv); }
