// write_samples KIND OUT-DIR INPUT...: writes what the XML writers make of
// fuzz inputs, for a parser outside this program to judge (fuzz/check-written
// runs Python's). Not a fuzz target: a plain program, run over the inputs a
// fuzz run kept.
//
// KIND is the target whose inputs they are:
//   xml_service          the service parses the text and writes it back, plain
//                        and indented (WriteToString) and to a file (WriteToFile);
//   signature_xml        the signature's document reader, then its writers
//                        (ToXMLString, ToXMLFile);
//   signature_binary,
//   signature_roundtrip  the binary reader, then the signature's XML writers;
//   specifications_xml   the settings' text reader, then their writers;
//   specifications_file  the settings' file reader (single or multiple form,
//                        as the input's first byte picks), then their writers.
// Inputs a reader refuses write nothing. For every document written, a line
// "WRITTEN<TAB>SOURCE" goes to OUT-DIR/manifest, SOURCE being the input's
// document text as a file of its own (for comparing the parsers' judgement
// of it) or "-" when the input is no XML text (a binary buffer).

#include "FuzzSupport.h"

#include "VYTIDOMDocument.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace fuzz;

namespace {

std::string outDir;
std::FILE* manifest = nullptr;
unsigned long written = 0;

bool Save(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(f);
}

void Record(const std::string& path, const std::string& source) {
  std::fprintf(manifest, "%s\t%s\n", path.c_str(), source.c_str());
  ++written;
}

// The input's document text, saved beside what is written from it.
std::string SaveSource(const std::string& base, const std::string& text) {
  const std::string path = base + ".source";
  return Save(path, text) ? path : std::string("-");
}

void WriteText(const std::string& path, const VYTUnicodeString& text, const std::string& source) {
  if (Save(path, plm3dtest::TextOf(text))) Record(path, source);
}

void XmlService(const std::string& base, const std::string& input) {
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  if (CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) != S_OK ||
      CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX) != S_OK)
    return;
  VYTListValVYTUnicodeString names, values;
  names.Append("VYTDoValidation");
  values.Append("false");
  names.Append("VYTEnableNameSpaces");
  values.Append("false");
  VYTISAXInputSource_var source;
  if (factory->CreateInputSource(VYTUnicodeString(input.data(), input.size()), "sample", source) != S_OK) return;
  VYTIDOMDocument_var doc;
  if (FAILED(builder->Parse(source, doc, names, values, nullptr, nullptr)) || !doc) return;
  const std::string original = SaveSource(base, input);
  const VYTIDOMNode_var node(doc.get());
  for (const char* indentation : {static_cast<const char*>(nullptr), "2"}) {
    VYTListValVYTUnicodeString writeNames, writeValues;
    if (indentation) {
      writeNames.Append("VYTIndentation");
      writeValues.Append(indentation);
    }
    VYTUnicodeString out;
    if (builder->WriteToString(node, out, writeNames, writeValues) == S_OK)
      WriteText(base + (indentation ? ".indented.xml" : ".plain.xml"), out, original);
  }
  VYTListValVYTUnicodeString none;
  const std::string file = base + ".file.xml";
  if (builder->WriteToFile(node, plm3dtest::StringOf(file), none, none) == S_OK) Record(file, original);
}

void SignatureWriters(const std::string& base, VYTIIndexSignature* sig, const std::string& source) {
  VYTUnicodeString text;
  if (sig->ToXMLString(text) == S_OK) WriteText(base + ".string.xml", text, source);
  const std::string file = base + ".file.xml";
  if (sig->ToXMLFile(plm3dtest::StringOf(file)) == S_OK) Record(file, source);
}

void SpecsWriters(const std::string& base, VYTISimilarSpecifications* specs, const std::string& source) {
  VYTUnicodeString text;
  if (specs->ToXMLString(text) == S_OK) WriteText(base + ".string.xml", text, source);
  const std::string file = base + ".file.xml";
  if (specs->ToXMLFile(plm3dtest::StringOf(file)) == S_OK) Record(file, source);
}

void Sample(const std::string& kind, const std::string& base, const std::string& input) {
  if (kind == "xml_service") {
    XmlService(base, input);
  } else if (kind == "signature_xml") {
    if (input.empty()) return;
    Signature sig = StartingSignature(static_cast<unsigned char>(input[0]));
    const std::string text = input.substr(1);
    VYTUnicodeString document(text.data(), text.size());
    if (sig->FromXMLString(document) != S_OK) return;
    SignatureWriters(base, sig.get(), SaveSource(base, text));
  } else if (kind == "signature_binary" || kind == "signature_roundtrip") {
    const size_t skip = kind == "signature_binary" ? 2 : 1;
    if (input.size() <= skip || input.size() - skip > 0x7FFFFFFF) return;
    const std::vector<char> buffer(input.begin() + static_cast<std::ptrdiff_t>(skip), input.end());
    Signature sig = kind == "signature_binary" ? StartingSignature(static_cast<unsigned char>(input[1])) : NewSignature();
    if (sig->FromBinBuffer(buffer.data(), static_cast<int>(buffer.size()), static_cast<unsigned char>(input[0])) != S_OK)
      return;
    SignatureWriters(base, sig.get(), "-");
  } else if (kind == "specifications_xml") {
    if (input.empty()) return;
    Specs specs = NewSpecs();
    const std::string text = input.substr(1);
    if (specs->FromXMLString(VYTUnicodeString(text.data(), text.size())) != S_OK) return;
    SpecsWriters(base, specs.get(), SaveSource(base, text));
  } else if (kind == "specifications_file") {
    if (input.empty()) return;
    // The name picks the form, as in the fuzz target.
    const std::string path = base + ((input[0] & 1) ? ".Multi.in" : ".in");
    const std::string text = input.substr(1);
    if (!Save(path, text)) return;
    Specs specs = NewSpecs();
    const HRESULT hr = specs->FromXMLFile(plm3dtest::StringOf(path));
    std::remove(path.c_str());
    if (hr != S_OK) return;
    SpecsWriters(base, specs.get(), SaveSource(base, text));
  } else {
    std::fprintf(stderr, "write_samples: unknown kind %s\n", kind.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_samples KIND OUT-DIR INPUT...\n");
    return 2;
  }
  const std::string kind = argv[1];
  outDir = argv[2];
  manifest = std::fopen((outDir + "/manifest").c_str(), "a");
  if (!manifest) {
    std::perror(("write_samples: " + outDir + "/manifest").c_str());
    return 1;
  }
  // The file reader prints its diagnostics on standard output.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = argv[i];
    name = name.substr(name.rfind('/') + 1);
    Sample(kind, outDir + "/" + kind + "-" + name, input);
    VYTError::VYTCleanLastError();
  }
  std::fclose(manifest);
  std::fprintf(stderr, "write_samples %s: %d inputs, %lu documents written\n", kind.c_str(), argc - 3, written);
  return 0;
}
