#ifndef PLM3DIndexCommandLine_H
#define PLM3DIndexCommandLine_H
// The command line of plm3dindex: its commands and options, how a command
// line is read, the help of each command and the manual page, all from one
// description. CLI11 splits the words; every message about them is the
// tool's own.

#include "SignatureCommands.h"
#include "SpecificationsCommands.h"

#include <functional>
#include <memory>
#include <string>

// What each command does once its words are read. The manual page writer
// runs no command and leaves them empty.
struct CommandHandlers {
  int (*sigShow)(const SigShowOptions&) = nullptr;
  int (*sigConvert)(const SigConvertOptions&) = nullptr;
  int (*sigMake)(const SigMakeOptions&) = nullptr;
  int (*sigDiff)(const SigDiffOptions&) = nullptr;
  int (*specsShow)(const SpecsShowOptions&) = nullptr;
  int (*specsGet)(const SpecsGetOptions&) = nullptr;
  int (*specsConvert)(const SpecsConvertOptions&) = nullptr;
};

// What a command line asks for.
struct CommandRequest {
  enum class Kind {
    Run,    // run `run`
    Print,  // print `text` on standard output (help, version) and end with 0
    Usage,  // a usage error: `text` is the message, to end with 2
  };
  Kind kind = Kind::Usage;
  std::string text;
  std::function<int()> run;
  // The exit code of a failed operation: 1, or 2 for sig diff (whose 1
  // means "different").
  int failureExit = 1;
  // --verbose: the library's own diagnostic lines go to standard error in
  // full.
  bool verbose = false;
};

class CommandLine {
public:
  explicit CommandLine(const CommandHandlers& handlers = CommandHandlers());
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Reads the words of a command line (argv[0] the program). Once only; the
  // command a request runs uses this object, which must outlive it.
  CommandRequest Read(int argc, char** argv);

  // The manual page plm3dindex(1) in roff (man macros): the same usage
  // lines, descriptions, options, exit codes and examples as the help.
  std::string ManualPage() const;
  // The same manual in Markdown (docs/plm3dindex.1.md).
  std::string ManualMarkdown() const;

private:
  struct Tree;
  std::unique_ptr<Tree> _Tree;
};

// The edit distance between two words (insertions, deletions, changes and
// swaps of two neighbouring letters, each counting 1), for suggesting the
// command or option a misspelt word was meant to be.
size_t EditDistance(const std::string& a, const std::string& b);

#endif
