#ifndef PLM3DIndexSignatureCommands_H
#define PLM3DIndexSignatureCommands_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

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
};

struct SigMakeOptions {
  std::string out;
  std::string values, precond, fromText;
  SignatureForm outForm = SignatureForm::Detect;
};

int RunSigShow(const SigShowOptions& options);
int RunSigConvert(const SigConvertOptions& options);
int RunSigMake(const SigMakeOptions& options);

#endif
