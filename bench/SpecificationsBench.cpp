// Specification documents: reading (text, single-form file, multiple-form
// file) and writing, against a direct pugixml walk of the same documents.

#include "BenchCommon.h"
#include "BenchDocuments.h"

#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTISimilarSpecifications.h"
#include "VYTRawCollint.h"
#include "PlatformText.h"
#include "VYTUnicodeString.h"

#include <libxml/parser.h>
#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace plm3dbench {
namespace {

using Specifications_var = VYTComponent_var<VYTISimilarSpecifications>;

// The two counts multiply to the 10,000 settings of the multiple-form file. MultiFile writes the
// file with them and RegisterMultiForm checks against them, so a change here reaches both.
const size_t kMultiSignatures = 1000;
const size_t kMultiPerSignature = 10;

// The reading cases call this inside their timed loops, so creating the component counts in the
// measured time, just as the pugixml cases construct their document on each pass.
Specifications_var NewSpecifications() {
  Specifications_var specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  return specs;
}

// Builds a list once per pair of count and distinctNames. Adding entries to a std::map leaves
// existing ones in place, so a returned reference stays valid when later calls add other lists.
// The map has no lock, so calls must stay on one thread.
const std::vector<Setting>& Settings(size_t count, size_t distinctNames = kDistinctNames) {
  static std::map<std::pair<size_t, size_t>, std::vector<Setting>> cache;
  const auto key = std::make_pair(count, distinctNames);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeSettings(count, "Setting", distinctNames)).first;
  return it->second;
}

const std::string& SingleText(const SettingsShape& s) {
  static std::map<std::string, std::string> cache;
  // The size name is the whole cache key, so shapes that differ in count, distinctNames or
  // indentation need different names; two shapes with one name would share the first one's text.
  const std::string key = SettingsSizeName(s);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, SingleFormDocument(Settings(s.count, s.distinctNames), s.indented)).first;
  return it->second;
}

TempDir& Scratch() {
  // Created on the first call and kept until the program exits, so the paths cached by SingleFile
  // and MultiFile go on pointing into the same folder.
  static TempDir dir;
  return dir;
}

// A single-form file (indented, as ToXMLFile writes it) named "specs.xml" in
// a folder of its own, so that its path selects the single form.
const std::string& SingleFile(size_t count) {
  // Caches the path, not the content: the file is written on the first request for a count. A
  // count of 100 gives "single100/specs.xml" in the scratch folder; the count has to be in the
  // folder name because the file name is fixed.
  static std::map<size_t, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) {
    const std::string folder = Scratch().File("single" + std::to_string(count));
    // The folder must exist before WriteFile runs. This overload throws if the folder cannot be
    // created.
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/specs.xml";
    WriteFile(path, SingleFormDocument(Settings(count), true));
    it = cache.emplace(count, path).first;
  }
  return it->second;
}

const std::string& MultiFile() {
  // The lambda runs once, when the static is initialised, so the file is written on the first call
  // and later calls just return its path.
  static const std::string path = [] {
    const std::string p = Scratch().File("MultiSignatureSpecs.xml");
    WriteFile(p, MultiFormDocument(kMultiSignatures, kMultiPerSignature));
    return p;
  }();
  return path;
}

// True when the set holds exactly `settings`, in order.
bool Holds(VYTISimilarSpecifications& specs, const std::vector<Setting>& settings) {
  VYTUnicodeString name, value;
  for (size_t i = 0; i < settings.size(); ++i) {
    // Positions in the set count from 1, while the vector counts from 0.
    if (FAILED(specs.GetNameAndValue(static_cast<int>(i + 1), &name, &value))) return false;
    if (name != settings[i].first.c_str() || value != settings[i].second.c_str()) return false;
  }
  // Asks for one position past the end, which must fail; otherwise the set holds extra settings.
  // With 3 expected settings, positions 1 to 3 must match and 4 must fail. With none expected,
  // position 1 must fail.
  return FAILED(specs.GetNameAndValue(static_cast<int>(settings.size() + 1), &name, &value));
}

// ---- the direct pugixml walks ------------------------------------------------------

// The single form: every attribute of every "spec" child of the root.
bool WalkSingle(const pugi::xml_document& doc, std::vector<Setting>& out) {
  const pugi::xml_node root = doc.document_element();
  // An empty document gives a null root, whose name pugixml reports as an empty string, so it is
  // refused here too. A right root without any "spec" still returns true with nothing added;
  // callers catch that by comparing the number of settings.
  if (std::strcmp(root.name(), "simspecs") != 0) return false;
  for (pugi::xml_node spec = root.child("spec"); spec; spec = spec.next_sibling("spec"))
    for (pugi::xml_attribute a = spec.first_attribute(); a; a = a.next_attribute())
      out.emplace_back(a.name(), a.value());
  return true;
}

// The multiple form: attribute pairs of the "spec" elements of each
// "signature", with the number of settings of each signature.
bool WalkMulti(const pugi::xml_document& doc, std::vector<Setting>& out, std::vector<int>& perSignature) {
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "simspecs") != 0) return false;
  for (pugi::xml_node sig = root.child("signature"); sig; sig = sig.next_sibling("signature")) {
    int count = 0;
    for (pugi::xml_node spec = sig.child("spec"); spec; spec = spec.next_sibling("spec")) {
      // Takes attributes two at a time and uses their values, not their names: the first value is
      // the setting's name, the second its value. Moving a to b lets the loop's own step reach the
      // next pair, so four attributes give two settings. A last attribute without a partner is
      // dropped.
      for (pugi::xml_attribute a = spec.first_attribute(); a; a = a.next_attribute()) {
        const pugi::xml_attribute b = a.next_attribute();
        if (!b) break;
        out.emplace_back(a.value(), b.value());
        ++count;
        a = b;
      }
    }
    // Pushed for a signature without settings as well, so the vector has one entry per signature,
    // in document order.
    perSignature.push_back(count);
  }
  return true;
}

// Collects what pugixml saves into a caller's string, which must outlive the writer because it is
// held by reference. pugixml may deliver a document in several pieces, hence the append.
struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// ---- libxml2's own SAX2 interface: the parser alone, collecting the pairs ----

struct Sax2Collected {
  // Parallel vectors: names[i] and values[i] belong to the same attribute, as OnSax2Start adds to
  // both each time.
  std::vector<std::string> names, values;
};

// Called by libxml2 at each start tag, with the Sax2Collected given to Sax2Settings as ctx. It
// tests the element's local name alone, so unlike WalkSingle it checks neither the root nor how
// deep the "spec" lies.
void OnSax2Start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                 int nbAttributes, int, const xmlChar** attributes) {
  auto* c = static_cast<Sax2Collected*>(ctx);
  if (std::strcmp(reinterpret_cast<const char*>(localname), "spec") != 0) return;
  // Five pointers per attribute: local name, prefix, URI, value, value end.
  for (int i = 0; i < nbAttributes; ++i, attributes += 5) {
    c->names.emplace_back(reinterpret_cast<const char*>(attributes[0]));
    // The value is not null-terminated; its length is the distance between the start and end
    // pointers.
    c->values.emplace_back(reinterpret_cast<const char*>(attributes[3]),
                           static_cast<size_t>(attributes[4] - attributes[3]));
  }
}

bool Sax2Settings(const std::string& text, Sax2Collected& out) {
  xmlSAXHandler handler;
  // Callbacks left null are skipped by the parser, so no tree is built and errors show up just in
  // the return value.
  std::memset(&handler, 0, sizeof handler);
  // Without this mark libxml2 would treat the handler as SAX1 and not call startElementNs.
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = OnSax2Start;
  // The size is passed as an int, so the text must be shorter than 2 GiB. Zero means the document
  // was well formed.
  return xmlSAXUserParseMemory(&handler, &out, text.data(), static_cast<int>(text.size())) == 0;
}

void RegisterReading(const SettingsShape& shape) {
  const std::string size = SettingsSizeName(shape);

  Register("Specs.FromXMLString", "ours", size, [shape](benchmark::State& state) {
    // Converted before the loop, so the timing covers parsing and not the change of string type.
    const VYTUnicodeString text = plm3dtest::StringOf(SingleText(shape));
    {
      // One full comparison before timing proves that the right settings are read; the timed loop
      // then tests just the result code, which keeps the comparison out of the measurement.
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLString(text))) return Fail(state, "FromXMLString failed");
      if (!Holds(*specs, Settings(shape.count, shape.distinctNames)))
        return Fail(state, "FromXMLString read other settings");
    }
    for (auto _ : state) {
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLString(text))) {
        Fail(state, "FromXMLString failed");
        break;
      }
    }
    // Counts settings rather than documents, so rates compare across sizes: 2,000 iterations over
    // 1,000 settings report 2,000,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.count));
  });

  Register("Specs.FromXMLString", "pugixml", size, [shape](benchmark::State& state) {
    const std::string& text = SingleText(shape);
    for (auto _ : state) {
      pugi::xml_document doc;
      std::vector<Setting> settings;
      // load_buffer parses a private copy and leaves the shared cached text untouched, so each
      // pass sees the same input. The time covers that copy, the tree and the walk that collects
      // the pairs.
      if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) ||
          !WalkSingle(doc, settings) || settings.size() != shape.count) {
        Fail(state, "pugixml could not read the document");
        break;
      }
      benchmark::DoNotOptimize(settings.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.count));
  });

  Register("Specs.FromXMLString", "libxml2", size, [shape](benchmark::State& state) {
    const std::string& text = SingleText(shape);
    for (auto _ : state) {
      Sax2Collected settings;
      // The count check also catches a document that parses well but yields too few or too many
      // attributes.
      if (!Sax2Settings(text, settings) || settings.names.size() != shape.count) {
        Fail(state, "libxml2 could not read the document");
        break;
      }
      benchmark::DoNotOptimize(settings.names.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.count));
  });
}

void RegisterWriting(const SettingsShape& shape) {
  const std::string size = SettingsSizeName(shape);

  Register("Specs.ToXMLString", "ours", size, [shape](benchmark::State& state) {
    const std::vector<Setting>& settings = Settings(shape.count, shape.distinctNames);
    Specifications_var specs = NewSpecifications();
    if (shape.distinctNames) {
      // Repeated names are held once each only when read: SetValue of a
      // name the set holds replaces its value.
      if (FAILED(specs->FromXMLString(plm3dtest::StringOf(SingleText(shape)))))
        return Fail(state, "cannot fill the set");
    } else {
      // The results of SetValue are not tested here; a set filled wrongly fails the round trip
      // below.
      for (const Setting& s : settings)
        specs->SetValue(VYTUnicodeString(s.first.c_str()), VYTUnicodeString(s.second.c_str()));
    }
    {
      // Checks the writer by a round trip: the text is read into a second set, which must hold the
      // same settings in the same order. This compares content, not the exact bytes.
      VYTUnicodeString text;
      if (FAILED(specs->ToXMLString(text))) return Fail(state, "ToXMLString failed");
      Specifications_var back = NewSpecifications();
      if (FAILED(back->FromXMLString(text)) || !Holds(*back, settings))
        return Fail(state, "ToXMLString wrote other settings");
    }
    for (auto _ : state) {
      VYTUnicodeString text;
      if (FAILED(specs->ToXMLString(text))) {
        Fail(state, "ToXMLString failed");
        break;
      }
      // This conversion sits inside the timed loop, so its cost is part of the result.
      benchmark::DoNotOptimize(text.ConvertToChar());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.count));
  });

  Register("Specs.ToXMLString", "pugixml", size, [shape](benchmark::State& state) {
    const std::vector<Setting>& settings = Settings(shape.count, shape.distinctNames);
    for (auto _ : state) {
      // The tree is built anew on each pass, so this time includes filling the document, whereas
      // the set above is filled once before its loop.
      pugi::xml_document doc;
      pugi::xml_node root = doc.append_child("simspecs");
      for (const Setting& s : settings)
        root.append_child("spec").append_attribute(s.first.c_str()).set_value(s.second.c_str());
      std::string text;
      StringWriter writer(text);
      // Raw format writes no indentation or line breaks.
      doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
      benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.count));
  });
}

void RegisterFile(size_t n) {
  // The label must describe what SingleFile writes: an indented document with the default number
  // of distinct names.
  const std::string size = SettingsSizeName(SettingsShape{n, kDistinctNames, true});

  Register("Specs.FromXMLFile", "ours", size, [n](benchmark::State& state) {
    // The first request for this path writes the file, so that work falls before the timed loop.
    const VYTUnicodeString path = plm3dtest::StringOf(SingleFile(n));
    {
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLFile(path))) return Fail(state, "FromXMLFile failed");
      if (!Holds(*specs, Settings(n))) return Fail(state, "FromXMLFile read other settings");
    }
    for (auto _ : state) {
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLFile(path))) {
        Fail(state, "FromXMLFile failed");
        break;
      }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  });

  Register("Specs.FromXMLFile", "pugixml", size, [n](benchmark::State& state) {
    const std::string& path = SingleFile(n);
    for (auto _ : state) {
      pugi::xml_document doc;
      std::vector<Setting> settings;
      if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8) || !WalkSingle(doc, settings) ||
          settings.size() != n) {
        Fail(state, "pugixml could not read the file");
        break;
      }
      benchmark::DoNotOptimize(settings.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  });
}

void RegisterSingleForm() {
  for (const SettingsShape& shape : kReadShapes) RegisterReading(shape);
  for (const SettingsShape& shape : kWriteShapes) RegisterWriting(shape);
  for (const size_t n : kFileCounts) RegisterFile(n);
}

void RegisterMultiForm() {
  // Being static, n can be used in the lambdas below without a capture.
  static constexpr size_t n = kMultiSignatures * kMultiPerSignature;
  const std::string size = "S=" + std::to_string(kMultiSignatures) + "x" + std::to_string(kMultiPerSignature);

  Register("Specs.FromXMLFileMulti", "ours", size, [](benchmark::State& state) {
    const VYTUnicodeString path = plm3dtest::StringOf(MultiFile());
    {
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLFile(path))) return Fail(state, "FromXMLFile failed");
      // Starts at 0 so that a getNbSigs call that leaves it unset cannot match the expected 1,000.
      int signatures = 0;
      VYTUnicodeString name, value;
      specs->getNbSigs(&signatures);
      // Positions run on across signatures: 10,000 must exist and 10,001 must not. Names and
      // values are not compared here.
      if (signatures != static_cast<int>(kMultiSignatures) ||
          FAILED(specs->GetNameAndValue(static_cast<int>(n), &name, &value)) ||
          SUCCEEDED(specs->GetNameAndValue(static_cast<int>(n + 1), &name, &value)))
        return Fail(state, "FromXMLFile read another multiple-form content");
    }
    for (auto _ : state) {
      Specifications_var specs = NewSpecifications();
      if (FAILED(specs->FromXMLFile(path))) {
        Fail(state, "FromXMLFile failed");
        break;
      }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  });

  Register("Specs.FromXMLFileMulti", "pugixml", size, [](benchmark::State& state) {
    const std::string& path = MultiFile();
    for (auto _ : state) {
      pugi::xml_document doc;
      std::vector<Setting> settings;
      std::vector<int> perSignature;
      // The total of 10,000 settings is what is tested; perSignature is filled so that the walk
      // also gathers the grouping.
      if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8) ||
          !WalkMulti(doc, settings, perSignature) || settings.size() != n) {
        Fail(state, "pugixml could not read the file");
        break;
      }
      benchmark::DoNotOptimize(settings.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  });
}

}  // namespace

// The one function here visible to other source files; the benchmarks above exist only once it has
// been called.
void RegisterSpecificationsBenchmarks() {
  RegisterSingleForm();
  RegisterMultiForm();
}

}  // namespace plm3dbench
