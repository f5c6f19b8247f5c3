// plm3dindex: shows and converts stored signatures and similarity
// configuration files through the library's interfaces.
//
// Exit codes: 0 success, 1 the operation failed, 2 a usage error.

#include "SignatureCommands.h"
#include "SpecificationsCommands.h"
#include "ToolSupport.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <map>

namespace {

const std::map<std::string, SignatureForm> kForms{{"xml", SignatureForm::Xml}, {"bin", SignatureForm::Binary}};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows and converts stored shape signatures and similarity configuration files.", "plm3dindex"};
  app.set_version_flag("--version", std::string("plm3dindex ") + PLM3DINDEX_VERSION);
  app.require_subcommand(1);
  std::function<int()> run;

  CLI::App* sig = app.add_subcommand("sig", "Signatures: XML documents and binary buffers");
  sig->require_subcommand(1);

  SigShowOptions show;
  CLI::App* sigShow = sig->add_subcommand("show", "Print what a stored signature holds");
  sigShow->add_option("FILE", show.file, "Signature file (XML or binary buffer; - for standard input)")->required();
  sigShow->add_option("--format", show.form, "Read as this form instead of recognising it")
      ->transform(CLI::CheckedTransformer(kForms));
  sigShow->add_flag("--no-header", show.noHeader, "Binary buffer with four leading bytes before its header");
  sigShow->add_flag("--all", show.all, "Print every value, not only the first ten");
  sigShow->add_flag("--json", show.json, "Print as JSON");
  sigShow->callback([&] { run = [&] { return RunSigShow(show); }; });

  SigConvertOptions convert;
  CLI::App* sigConvert = sig->add_subcommand("convert", "Convert between the binary and the XML form");
  sigConvert->add_option("IN", convert.in, "Signature to read (- for standard input)")->required();
  sigConvert->add_option("OUT", convert.out, "File to write: .bin or .xml (- for standard output)")->required();
  sigConvert->add_option("--format", convert.inForm, "Read IN as this form")->transform(CLI::CheckedTransformer(kForms));
  sigConvert->add_option("--to", convert.outForm, "Write this form whatever OUT's extension")
      ->transform(CLI::CheckedTransformer(kForms));
  sigConvert->add_flag("--no-header", convert.noHeader, "IN is a binary buffer with four leading bytes");
  sigConvert->callback([&] { run = [&] { return RunSigConvert(convert); }; });

  SigMakeOptions make;
  CLI::App* sigMake = sig->add_subcommand("make", "Build a signature from numbers");
  sigMake->add_option("OUT", make.out, "File to write: .bin or .xml (- for standard output)")->required();
  auto* values = sigMake->add_option("--values", make.values, "Comma-separated values");
  auto* fromText = sigMake->add_option("--from-text", make.fromText, "File of values, one number a line");
  values->excludes(fromText);
  sigMake->add_option("--precond", make.precond, "Comma-separated preconditioning values");
  sigMake->add_option("--to", make.outForm, "Write this form whatever OUT's extension")
      ->transform(CLI::CheckedTransformer(kForms));
  sigMake->callback([&] { run = [&] { return RunSigMake(make); }; });

  CLI::App* specs = app.add_subcommand("specs", "Similarity configuration files");
  specs->require_subcommand(1);

  SpecsShowOptions specsShow;
  CLI::App* specsShowCmd = specs->add_subcommand("show", "Print the settings of a configuration file");
  specsShowCmd->add_option("FILE", specsShow.file, "Configuration file; its name selects the form")->required();
  specsShowCmd->add_flag("--json", specsShow.json, "Print as JSON");
  specsShowCmd->callback([&] { run = [&] { return RunSpecsShow(specsShow); }; });

  std::string getFile, getName;
  CLI::App* specsGet = specs->add_subcommand("get", "Print the value of the first setting of a name");
  specsGet->add_option("FILE", getFile, "Configuration file")->required();
  specsGet->add_option("NAME", getName, "Setting name")->required();
  specsGet->callback([&] { run = [&] { return RunSpecsGet(getFile, getName); }; });

  std::string convIn, convOut;
  CLI::App* specsConvert = specs->add_subcommand("convert", "Read a configuration file, write it in the single form");
  specsConvert->add_option("IN", convIn, "Configuration file to read")->required();
  specsConvert->add_option("OUT", convOut, "File to write (- for standard output)")->required();
  specsConvert->callback([&] { run = [&] { return RunSpecsConvert(convIn, convOut); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  try {
    return run ? run() : 2;
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "plm3dindex: %s\n", e.what());
    return 2;
  } catch (const ToolFailure& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "plm3dindex: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "plm3dindex: %s\n", e.what());
    return 1;
  }
}
