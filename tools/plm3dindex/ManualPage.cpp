// Writes the manual page plm3dindex(1) from the tool's own command-line
// description (the same text as its help), at build time, or the same
// manual in Markdown (docs/plm3dindex.1.md):
//
//   plm3dindex_manual OUT.1
//   plm3dindex_manual --markdown OUT.md
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
  const bool markdown = argc == 3 && std::strcmp(argv[1], "--markdown") == 0;
  if (argc != 2 && !markdown) {
    std::fprintf(stderr, "usage: plm3dindex_manual [--markdown] OUT\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  try {
    const CommandLine commandLine;
    const std::string page = markdown ? commandLine.ManualMarkdown() : commandLine.ManualPage();
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
      std::fprintf(stderr, "plm3dindex_manual: %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "plm3dindex_manual: %s: cannot write it\n", path);
      std::remove(path);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plm3dindex_manual: %s\n", e.what());
    return 1;
  }
  return 0;
}
