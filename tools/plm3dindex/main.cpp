// plm3dindex: shows, compares and converts stored signatures and similarity
// configuration files through the library's interfaces.
//
// Exit codes: 0 success, 1 the operation failed, 2 a usage error. sig diff
// answers like cmp: 0 the same, 1 different, 2 trouble.

#include "SignatureCommands.h"
#include "SpecificationsCommands.h"
#include "TextFormat.h"
#include "ToolSupport.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay as they
// are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The separator goes before an item only once `out` holds text: "xml" and "bin" with ", " give
// "xml, bin".
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Takes one of `names`, letter case aside, and hands on the name as listed.
// Help shows the names (through the option's type name), nothing else.
CLI::Validator Choice(const std::vector<std::string>& names) {
  // The names are captured by copy, because the validator lives on in its option after the
  // caller's list is gone. They must be given in lower case, since only the input is lowered
  // before the comparison. An empty result tells CLI11 that the word is accepted, any other text
  // is the error it reports.
  return CLI::Validator(
      [names](std::string& input) -> std::string {
        const std::string wanted = Lower(input);
        for (const std::string& name : names) {
          if (wanted == name) {
            input = name;
            return std::string();
          }
        }
        return "'" + input + "' is not one of " + Join(names, ", ");
      },
      std::string());
}

// A --format or --to option: xml or bin.
CLI::Option* AddFormOption(CLI::App* app, const char* name, std::string& into, const char* help) {
  // Registered with transform and not check, so the rewritten word is what reaches `into`: "--to
  // BIN" stores "bin", the exact spelling ToSignatureForm compares with.
  return app->add_option(name, into, help)->transform(Choice({"xml", "bin"}))->type_name("xml|bin");
}

CLI::Option* AddSpecsFormOption(CLI::App* app, std::string& into) {
  return app
      ->add_option("--form", into, "Read in this form instead of the one the file's name selects")
      ->transform(Choice({"single", "multiple"}))
      ->type_name("single|multiple");
}

SignatureForm ToSignatureForm(const std::string& name) {
  // An option that was not given leaves its string empty, which ends up as Detect.
  return name == "xml" ? SignatureForm::Xml : name == "bin" ? SignatureForm::Binary : SignatureForm::Detect;
}

SpecsForm ToSpecsForm(const std::string& name) {
  // As above, an empty string from an absent --form falls through to ByName.
  return name == "single" ? SpecsForm::Single : name == "multiple" ? SpecsForm::Multiple : SpecsForm::ByName;
}

// "plm3dindex sig show": the command line up to the deepest command given.
std::vector<CLI::App*> CommandChain(CLI::App& app) {
  std::vector<CLI::App*> chain{&app};
  for (;;) {
    // Without a filter, get_subcommands returns the commands found on the command line, not those
    // declared. For "sig show FILE" the chain is the app, sig and show.
    const std::vector<CLI::App*> chosen = chain.back()->get_subcommands();
    if (chosen.empty()) return chain;
    chain.push_back(chosen.front());
  }
}

std::string CommandName(const std::vector<CLI::App*>& chain) {
  std::string name;
  for (CLI::App* app : chain) name += (name.empty() ? "" : " ") + app->get_name();
  return name;
}

std::vector<std::string> SubcommandNames(CLI::App* app) {
  std::vector<std::string> names;
  // The filter that accepts everything makes CLI11 return the declared subcommands, whether or not
  // they were used.
  for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
}

// The tool's one line on standard error. File names and the words of the
// command line come into it as they are, so it is escaped like the views:
// one line, nothing a terminal would act on.
void Complain(const std::string& message) {
  // Output printed so far goes out first, so that on a shared terminal it stands before the
  // complaint.
  std::fflush(stdout);
  std::fprintf(stderr, "plm3dindex: %s\n", EscapeForView(message).c_str());
}

int UsageFailure(const std::string& command, const std::string& message) {
  // Points to the help of the command concerned, as in "; see 'plm3dindex sig --help'", and gives
  // the exit code for usage errors.
  Complain(message + "; see '" + command + " --help'");
  return 2;
}

// What CLI11 left over or missed, in the tool's words: an unknown option or
// command, an argument too many, a command group without its command.
// Returns the message and sets `command` to the command it concerns.
std::string LeftOver(const std::vector<CLI::App*>& chain, std::string& command) {
  // Walks from the app down, so the outermost problem is the one reported. For "sig shwo" the app
  // has nothing left over, and sig, the last in the chain, holds "shwo": the message is "unknown
  // command 'shwo' for 'plm3dindex sig'" with the list of commands.
  for (size_t i = 0; i < chain.size(); ++i) {
    CLI::App* app = chain[i];
    // False keeps the words left over by deeper commands out; they are reported at their own
    // level, under their own command's name.
    const std::vector<std::string> rest = app->remaining(false);
    const bool group = !app->get_subcommands([](CLI::App*) { return true; }).empty();
    command = CommandName(std::vector<CLI::App*>(chain.begin(), chain.begin() + long(i) + 1));
    const std::string commands = " (commands: " + Join(SubcommandNames(app), ", ") + ")";
    if (!rest.empty()) {
      const std::string& first = rest.front();
      // A lone "-" is no option, as it names standard input or output, so it is treated as an
      // argument.
      if (first.size() > 1 && first[0] == '-') return "unknown option '" + first + "' for '" + command + "'";
      if (group && i + 1 == chain.size()) return "unknown command '" + first + "' for '" + command + "'" + commands;
      return "unexpected argument '" + first + "' for '" + command + "'";
    }
    // Only the last command of the chain can lack its subcommand; a group further up has one, or
    // the chain would have ended there.
    if (group && i + 1 == chain.size()) return "missing command for '" + command + "'" + commands;
  }
  return std::string();
}

}  // namespace

int RunTool(int argc, char** argv) {
  // Comes before anything that could open a file, since a file opened earlier could already have
  // taken a free standard descriptor.
  ReserveStandardDescriptors();
  UseBinaryStandardStreams();
#ifdef SIGXFSZ
  // A file size limit makes a write fail with EFBIG instead of killing the
  // tool half way, so the new file is removed and the target kept.
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  CLI::App app{"Shows, compares and converts stored shape signatures and similarity configuration files.",
               "plm3dindex"};
  app.set_version_flag("--version", std::string("plm3dindex ") + PLM3DINDEX_VERSION);
  // Unknown words and options are collected, and reported below in one
  // style, naming them.
  app.allow_extras();
  // The command to carry out. The callbacks below only set it while CLI11 parses; it is called
  // after LeftOver has found nothing wrong, so a command line with a stray word never reads or
  // writes a file.
  std::function<int()> run;
  // Exit code for a failed operation. It is a variable because sig diff uses 1 for "different" and
  // has to report trouble as 2.
  int failureExit = 1;

  // Commands are added after allow_extras is set, because a CLI11 subcommand takes that setting
  // over from its parent when it is created. Added earlier, it would reject unknown words itself
  // and LeftOver would not see them.
  CLI::App* sig = app.add_subcommand("sig", "Signatures: XML documents and binary buffers");

  SigShowOptions show;
  std::string showForm;
  CLI::App* sigShow = sig->add_subcommand("show", "Print what a stored signature holds");
  sigShow->add_option("FILE", show.file, "Signature file (XML or binary buffer; - for standard input)")->required();
  AddFormOption(sigShow, "--format", showForm, "Read as this form instead of recognising it");
  sigShow->add_flag("--no-header", show.noHeader, "Binary buffer with four leading bytes before its header");
  sigShow->add_flag("--all", show.all, "List every value, not only the first ten (JSON always holds all)");
  sigShow->add_flag("--json", show.json, "Print as JSON");
  // The form word is turned into its enum here because parsing has filled the string by now. The
  // inner lambda refers to locals of RunTool, which is sound since `run` is called before RunTool
  // returns; the other commands follow the same pattern.
  sigShow->callback([&] {
    show.form = ToSignatureForm(showForm);
    run = [&] { return RunSigShow(show); };
  });

  SigConvertOptions convert;
  std::string convertFrom, convertTo;
  CLI::App* sigConvert = sig->add_subcommand("convert", "Convert between the binary and the XML form");
  sigConvert->add_option("IN", convert.in, "Signature to read (- for standard input)")->required();
  sigConvert->add_option("OUT", convert.out, "File to write: .bin or .xml (- for standard output)")->required();
  AddFormOption(sigConvert, "--format", convertFrom, "Read IN as this form");
  AddFormOption(sigConvert, "--to", convertTo, "Write this form whatever OUT's extension");
  sigConvert->add_flag("--no-header", convert.noHeader, "IN is a binary buffer with four leading bytes");
  sigConvert->add_flag("--drop-precond", convert.dropPrecond,
                       "Write XML even though it has no place for IN's preconditioning values");
  sigConvert->callback([&] {
    // IN and OUT have separate forms, so --format affects only the reading and --to only the
    // writing.
    convert.inForm = ToSignatureForm(convertFrom);
    convert.outForm = ToSignatureForm(convertTo);
    run = [&] { return RunSigConvert(convert); };
  });

  SigMakeOptions make;
  std::string makeTo;
  CLI::App* sigMake = sig->add_subcommand("make", "Build a signature from numbers");
  sigMake->add_option("OUT", make.out, "File to write: .bin or .xml (- for standard output)")->required();
  auto* values = sigMake->add_option("--values", make.values, "Comma-separated values");
  auto* fromText =
      sigMake->add_option("--from-text", make.fromText,
                          "File of values (- for standard input): one number a line, blank lines and # comments");
  // Giving both sources is then a parse error, reported as a usage failure before RunSigMake is
  // reached.
  values->excludes(fromText);
  auto* precond = sigMake->add_option("--precond", make.precond, "Comma-separated preconditioning values");
  AddFormOption(sigMake, "--to", makeTo, "Write this form whatever OUT's extension");
  sigMake->add_flag("--drop-precond", make.dropPrecond, "Write XML without the --precond values");
  sigMake->callback([&] {
    make.outForm = ToSignatureForm(makeTo);
    // Whether an option was given is taken from its count and not from its value, so the command
    // need not guess from what the variable holds.
    make.valuesGiven = values->count() > 0;
    make.fromTextGiven = fromText->count() > 0;
    make.precondGiven = precond->count() > 0;
    run = [&] { return RunSigMake(make); };
  });

  SigDiffOptions diff;
  std::string diffForm;
  CLI::App* sigDiff = sig->add_subcommand(
      "diff", "Compare two signatures: exit 0 the same, 1 different, 2 trouble");
  sigDiff->add_option("A", diff.a, "First signature (XML or binary buffer; - for standard input)")->required();
  sigDiff->add_option("B", diff.b, "Second signature")->required();
  AddFormOption(sigDiff, "--format", diffForm, "Read both as this form instead of recognising it");
  auto* tolerance = sigDiff->add_option("--tolerance", diff.tolerance,
                                        "Values at most this far apart count as equal (default: bit for bit)")
                        ->type_name("T");
  sigDiff->add_flag("--all", diff.all, "List every differing position, not only the first ten");
  sigDiff->add_flag("--json", diff.json, "Print as JSON (every differing position)");
  sigDiff->callback([&] {
    diff.form = ToSignatureForm(diffForm);
    // Lets "--tolerance 0" be told from no tolerance at all, where the comparison is bit for bit.
    diff.toleranceGiven = tolerance->count() > 0;
    // Set while parsing and not inside `run`, so it holds for a failure in RunSigDiff as well as
    // for one when standard output is closed at the end.
    failureExit = 2;
    run = [&] { return RunSigDiff(diff); };
  });

  CLI::App* specs = app.add_subcommand("specs", "Similarity configuration files");

  SpecsShowOptions specsShow;
  std::string specsShowForm;
  CLI::App* specsShowCmd = specs->add_subcommand("show", "Print the settings of a configuration file");
  specsShowCmd->add_option("FILE", specsShow.file, "Configuration file (- for standard input)")->required();
  AddSpecsFormOption(specsShowCmd, specsShowForm);
  specsShowCmd->add_flag("--json", specsShow.json, "Print as JSON");
  specsShowCmd->callback([&] {
    specsShow.form = ToSpecsForm(specsShowForm);
    run = [&] { return RunSpecsShow(specsShow); };
  });

  SpecsGetOptions get;
  std::string getForm;
  CLI::App* specsGet = specs->add_subcommand("get", "Print the value of the first setting of a name");
  specsGet->add_option("FILE", get.file, "Configuration file (- for standard input)")->required();
  specsGet->add_option("NAME", get.name, "Setting name")->required();
  AddSpecsFormOption(specsGet, getForm);
  specsGet->callback([&] {
    get.form = ToSpecsForm(getForm);
    run = [&] { return RunSpecsGet(get); };
  });

  SpecsConvertOptions specsConv;
  std::string specsConvForm;
  CLI::App* specsConvert =
      specs->add_subcommand("convert", "Read a configuration file, write it in the single form");
  specsConvert->add_option("IN", specsConv.in, "Configuration file to read (- for standard input)")->required();
  specsConvert->add_option("OUT", specsConv.out, "File to write (- for standard output)")->required();
  AddSpecsFormOption(specsConvert, specsConvForm);
  specsConvert->callback([&] {
    specsConv.form = ToSpecsForm(specsConvForm);
    run = [&] { return RunSpecsConvert(specsConv); };
  });

  int code = 0;
  try {
    app.parse(argc, argv);
    std::string command;
    // Looked at only after parse has returned; a missing required argument has been thrown as a
    // ParseError by then and is handled below.
    const std::string problem = LeftOver(CommandChain(app), command);
    if (!problem.empty()) return UsageFailure(command, problem);
    // Calling an empty std::function would throw, so a parse that chose no command ends as a usage
    // error instead.
    code = run ? run() : 2;
  } catch (const CLI::Success& e) {
    // Help and version: printed through the tool's checked output.
    std::ostringstream out, err;
    // CLI11 writes the help or version text into `out` and returns 0 for it. This handler has to
    // stand before the one for ParseError, from which CLI::Success derives; otherwise --help would
    // be reported as a usage error.
    code = app.exit(e, out, err);
    try {
      Emit(out.str());
    } catch (const std::exception& failure) {
      Complain(failure.what());
      return 1;
    }
    std::fputs(err.str().c_str(), stderr);
  } catch (const CLI::ParseError& e) {
    // The chain holds the commands recognised before the error, so "sig show" without FILE refers
    // to the help of 'plm3dindex sig show'.
    return UsageFailure(CommandName(CommandChain(app)), e.what());
  } catch (const UsageError& e) {
    // Thrown by a command that finds its arguments unusable. It must be caught ahead of
    // std::exception, its base, or the exit code would be failureExit.
    Complain(e.what());
    return 2;
  } catch (const std::exception& e) {
    // ToolFailure, WriteError, and whatever else ended the command.
    Complain(e.what());
    return failureExit;
  }
  try {
    // Reached after a command has returned and after help or version, while the other handlers
    // return early. Buffered bytes may fail only here, so an exit code of 0 is not settled until
    // the close succeeds; if it fails, failureExit replaces `code`.
    FinishStandardOutput();
  } catch (const std::exception& e) {
    Complain(e.what());
    return failureExit;
  }
  return code;
}
