// plm3dindex: shows, compares and converts stored signatures and similarity
// configuration files through the library's interfaces.
//
// Exit codes: 0 success, 1 the operation failed, 2 a usage error. sig diff
// answers like cmp: 0 the same, 1 different, 2 trouble.

#include "CommandLine.h"
#include "TextFormat.h"
#include "ToolSupport.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The tool's one line on standard error. File names and the words of the
// command line come into it as they are, so it is escaped like the views:
// one line, nothing a terminal would act on.
void Complain(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "plm3dindex: %s\n", EscapeForView(message).c_str());
}

}  // namespace

int RunTool(int argc, char** argv) {
  ReserveStandardDescriptors();
  UseBinaryStandardStreams();
#ifdef SIGXFSZ
  // A file size limit makes a write fail with EFBIG instead of killing the
  // tool half way, so the new file is removed and the target kept.
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  CommandHandlers handlers;
  handlers.sigShow = RunSigShow;
  handlers.sigConvert = RunSigConvert;
  handlers.sigMake = RunSigMake;
  handlers.sigDiff = RunSigDiff;
  handlers.specsShow = RunSpecsShow;
  handlers.specsGet = RunSpecsGet;
  handlers.specsConvert = RunSpecsConvert;
  // The command to run holds on to the options the command line filled.
  std::unique_ptr<CommandLine> commandLine;
  CommandRequest request;
  try {
    commandLine = std::make_unique<CommandLine>(handlers);
    request = commandLine->Read(argc, argv);
  } catch (const std::exception& e) {
    Complain(e.what());
    return 2;
  }
  if (request.kind == CommandRequest::Kind::Usage) {
    Complain(request.text);
    return 2;
  }
  int code = 0;
  try {
    if (request.kind == CommandRequest::Kind::Print) {
      // Help and version, through the tool's checked output.
      Emit(request.text);
    } else {
      ShowLibraryDiagnostics(request.verbose);
      code = request.run();
    }
  } catch (const UsageError& e) {
    Complain(e.what());
    return 2;
  } catch (const std::exception& e) {
    // ToolFailure, WriteError, and whatever else ended the command.
    Complain(e.what());
    return request.kind == CommandRequest::Kind::Run ? request.failureExit : 1;
  }
  try {
    FinishStandardOutput();
  } catch (const std::exception& e) {
    Complain(e.what());
    return request.kind == CommandRequest::Kind::Run ? request.failureExit : 1;
  }
  return code;
}
