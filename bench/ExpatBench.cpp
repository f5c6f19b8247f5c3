// Baselines with expat, a conforming parser used the plainest way: reading a
// settings document with handlers that only collect the names and values,
// and a signature document with a handler that collects the value list's
// text before the same tight hexadecimal loop the other baselines use. It
// is a floor any conforming parser can be held to.

#include "BenchCommon.h"
#include "BenchDocuments.h"

#include <expat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plm3dbench {
namespace {

// Times expat on the same jobs as the other readers: settings from a string, settings from a file,
// and a signature from a string. A registered lambda first fetches its input from a function-local
// cache, so making the text or file stays outside the timed loop. An iteration then creates a
// parser, points its user data at a fresh result struct, lets the handlers fill that struct during
// XML_Parse, and checks the outcome. The handlers cast the user data unchecked, so it must be set,
// with the matching type, before parsing starts.
const size_t kSizes[] = {1000, 65536, 1048576};

// XML_Parser is itself a pointer type, so the smart pointer is built on what it points to. A null
// parser never reaches this deleter, and leaving the loop by break still frees a live one.
struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// ---- settings ---------------------------------------------------------------------

struct Collected {
  std::vector<std::string> names, values;
};

// Expat passes the attributes as name, value, name, value and a closing null, hence the step of
// two: a="1" b="2" adds a and b to the names, 1 and 2 to the values. The strings are copied
// because they last only for the callback.
void OnSpec(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* c = static_cast<Collected*>(data);
  if (std::char_traits<char>::compare(name, "spec", 5) != 0) return;
  for (const XML_Char** a = attributes; *a; a += 2) {
    c->names.emplace_back(a[0]);
    c->values.emplace_back(a[1]);
  }
}

// Feeds one piece of a document and may be called repeatedly on one parser, which keeps unfinished
// markup between calls. Setting the same handler again is harmless, but `out` must stay the same
// object throughout.
bool CollectSettings(const char* text, size_t size, bool last, XML_Parser parser, Collected& out) {
  XML_SetUserData(parser, &out);
  XML_SetStartElementHandler(parser, OnSpec);
  return XML_Parse(parser, text, static_cast<int>(size), last) == XML_STATUS_OK;
}

// The size name is the cache key, so shapes that differ must also differ in name. References into
// a std::map stay valid as entries are added.
const std::string& SettingsText(const SettingsShape& shape) {
  static std::map<std::string, std::string> cache;
  const std::string key = SettingsSizeName(shape);
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, SingleFormDocument(MakeSettings(shape.count, "Setting", shape.distinctNames),
                                               shape.indented)).first;
  }
  return it->second;
}

TempDir& Scratch() {
  static TempDir dir;
  return dir;
}

const std::string& SettingsFile(size_t count) {
  static std::map<size_t, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) {
    const std::string path = Scratch().File("specs_" + std::to_string(count) + ".xml");
    WriteFile(path, SettingsText(SettingsShape{count, kDistinctNames, true}));
    it = cache.emplace(count, path).first;
  }
  return it->second;
}

// ---- signatures ----------------------------------------------------------------------

struct ValueText {
  // Follows the latest tag, not the nesting, so the value list must have no child elements: any
  // tag inside it would switch collecting off.
  bool inValues = false;
  std::string text;
};

void OnStart(void* data, const XML_Char* name, const XML_Char**) {
  static_cast<ValueText*>(data)->inValues = std::char_traits<char>::compare(name, "values", 7) == 0;
}
void OnEnd(void* data, const XML_Char*) { static_cast<ValueText*>(data)->inValues = false; }
// Expat may hand over one run of text in several calls, without a terminating zero, so the pieces
// are appended by length.
void OnText(void* data, const XML_Char* s, int len) {
  auto* v = static_cast<ValueText*>(data);
  if (v->inValues) v->text.append(s, static_cast<size_t>(len));
}

const std::string& SignatureText(size_t count) {
  static std::map<size_t, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, SignatureDocument(MakeValues(count), false)).first;
  return it->second;
}

}  // namespace

void RegisterExpatBaselines() {
  for (const SettingsShape& shape : kReadShapes) {
    const size_t n = shape.count;
    Register("Specs.FromXMLString", "expat", SettingsSizeName(shape), [shape, n](benchmark::State& state) {
      const std::string& text = SettingsText(shape);
      for (auto _ : state) {
        Parser parser(XML_ParserCreate("UTF-8"));
        Collected settings;
        // Parsing without an error is not enough: the number of attributes collected must also
        // equal the number of settings asked for.
        if (!parser || !CollectSettings(text.data(), text.size(), true, parser.get(), settings) ||
            settings.names.size() != n) {
          Fail(state, "expat could not read the document");
          break;
        }
        benchmark::DoNotOptimize(settings.names.data());
      }
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    });
  }
  for (const size_t n : kFileCounts) {
    const std::string size = SettingsSizeName(SettingsShape{n, kDistinctNames, true});
    Register("Specs.FromXMLFile", "expat", size, [n](benchmark::State& state) {
      const std::string& path = SettingsFile(n);
      for (auto _ : state) {
        Parser parser(XML_ParserCreate("UTF-8"));
        Collected settings;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        bool ok = parser && f;
        char chunk[1 << 16];
        // Testing `ok` first keeps a null file away from fread and stops at the first parse error.
        for (size_t got; ok && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
          ok = CollectSettings(chunk, got, false, parser.get(), settings);
        }
        // An empty last piece tells expat that the document has ended, which exposes a truncated
        // file. A file of 150000 bytes goes in as 65536, 65536 and 18928 bytes, then this call.
        ok = ok && CollectSettings(chunk, 0, true, parser.get(), settings);
        if (f) std::fclose(f);
        if (!ok || settings.names.size() != n) {
          Fail(state, "expat could not read the file");
          break;
        }
        benchmark::DoNotOptimize(settings.names.data());
      }
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    });
  }
  for (const size_t d : kSizes) {
    Register("Sig.FromXMLString", "expat", "D=" + std::to_string(d), [d](benchmark::State& state) {
      const std::string& text = SignatureText(d);
      for (auto _ : state) {
        Parser parser(XML_ParserCreate("UTF-8"));
        ValueText values;
        bool ok = static_cast<bool>(parser);
        if (ok) {
          XML_SetUserData(parser.get(), &values);
          XML_SetElementHandler(parser.get(), OnStart, OnEnd);
          XML_SetCharacterDataHandler(parser.get(), OnText);
          ok = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
        }
        std::unique_ptr<float[]> out(new float[d]);
        // Decoding is part of the timed work and runs only after a successful parse.
        if (!ok || !DecodeValueList(values.text.data(), values.text.size(), d, out.get())) {
          Fail(state, "expat could not read the document");
          break;
        }
        benchmark::DoNotOptimize(out.get());
      }
      state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d));
    });
  }
}

}  // namespace plm3dbench
