#ifndef PLM3DIndexSignatureCommands_H
#define PLM3DIndexSignatureCommands_H

#include <string>
#include <vector>

// The stored form of a signature: recognised from the content, or forced.
enum class SignatureForm { Detect, Xml, Binary };

struct SigShowOptions {
  std::string file;
  SignatureForm form = SignatureForm::Detect;
  bool noHeader = false;
  bool all = false;
  bool json = false;
};

struct SigConvertOptions {
  std::string in, out;
  SignatureForm inForm = SignatureForm::Detect;
  SignatureForm outForm = SignatureForm::Detect;
  bool noHeader = false;
  bool dropPrecond = false;
};

struct SigMakeOptions {
  std::string out;
  std::string values, precond, fromText;
  bool valuesGiven = false, precondGiven = false, fromTextGiven = false;
  SignatureForm outForm = SignatureForm::Detect;
  bool dropPrecond = false;
};

struct SigDiffOptions {
  std::string a, b;
  SignatureForm form = SignatureForm::Detect;
  bool toleranceGiven = false;
  std::string tolerance;
  bool all = false;
  bool json = false;
  bool quiet = false;  // nothing printed: the exit code tells
};

int RunSigShow(const SigShowOptions& options);
int RunSigConvert(const SigConvertOptions& options);
int RunSigMake(const SigMakeOptions& options);
// 0 when the signatures are the same, 1 when they differ; trouble throws.
int RunSigDiff(const SigDiffOptions& options);

#endif
