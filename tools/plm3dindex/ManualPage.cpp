// Writes the manual page plm3dindex(1) from the tool's own command-line
// description (the same text as its help), at build time:
//
//   plm3dindex_manual OUT.1
#include "CommandLine.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plm3dindex_manual OUT.1\n");
    return 2;
  }
  try {
    const std::string page = CommandLine().ManualPage();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
      std::fprintf(stderr, "plm3dindex_manual: %s: %s\n", argv[1], std::strerror(errno));
      return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "plm3dindex_manual: %s: cannot write it\n", argv[1]);
      std::remove(argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plm3dindex_manual: %s\n", e.what());
    return 1;
  }
  return 0;
}
