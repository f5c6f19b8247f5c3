// Peak memory of reading a signature document of 1 048 576 values, beyond the
// input text itself, for the library's FromXMLString and FromXMLFile and for
// pugixml and libxml2 used directly.
//
// Two measurements, each case in a fresh child process:
//  - heap: this executable replaces malloc, calloc, realloc, free and the
//    aligned forms (delegating to the C library's own allocator) and counts
//    the bytes held by live blocks (malloc_usable_size). operator new, the
//    tree library's allocator and libxml2 all end in malloc, so every heap
//    byte of the read is seen, whichever library allocates it. The figure is
//    the highest count during the read minus the count just before it; the
//    input text and the file's name were allocated before.
//  - resident: the peak resident set (VmHWM, reset through
//    /proc/self/clear_refs just before the read) minus the resident set at
//    that moment. Blocks of 128 KiB and more are mapped and unmapped on their
//    own (fixed mmap threshold), so large buffers show in it as they come
//    and go.
// Both are given as a multiple of the document's size in bytes.
//
// Usage: peak_memory [--json] [--dimension N]

#include "BenchDocuments.h"

#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarSpecifications.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "PlatformText.h"
#include "VYTUnicodeString.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- counting allocator ---------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<long long> g_Live{0};
std::atomic<long long> g_Peak{0};

void Counted(void* p) {
  if (!p) return;
  const long long now = g_Live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                        static_cast<long long>(malloc_usable_size(p));
  long long peak = g_Peak.load(std::memory_order_relaxed);
  while (now > peak && !g_Peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncounted(void* p) {
  if (p) g_Live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Counted(p);
  return p;
}

void free(void* p) {
  Uncounted(p);
  __libc_free(p);
}

void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  Counted(p);
  return p;
}

void* realloc(void* p, size_t size) {
  const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, size);
  if (q) {
    g_Live.fetch_sub(before);
    Counted(q);
  } else if (size == 0) {
    g_Live.fetch_sub(before);  // realloc(p, 0) freed p
  }
  return q;
}

void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  Counted(p);
  return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p && size) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"

namespace {

// ---- resident set ----------------------------------------------------------------

long long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
  return -1;
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// ---- cases ----------------------------------------------------------------------------

struct Measure {
  long long heapPeak = 0;      // bytes above the count before the read
  long long heapRetained = 0;  // bytes still held after the read (the result)
  long long residentPeak = -1; // bytes, -1 when the kernel cannot say
  bool ok = false;
};

// Runs `read` between the two readings of both counters.
Measure Around(const std::function<bool()>& read) {
  Measure m;
  const bool resident = ResetPeakResident();
  const long long rssBefore = StatusKiB("VmRSS");
  const long long before = g_Live.load();
  g_Peak.store(before);
  m.ok = read();
  m.heapPeak = g_Peak.load() - before;
  m.heapRetained = g_Live.load() - before;
  const long long hwm = StatusKiB("VmHWM");
  if (resident && rssBefore >= 0 && hwm >= 0) m.residentPeak = (hwm - rssBefore) * 1024;
  return m;
}

using Signature_var = VYTComponent_var<VYTIIndexSignature>;

Signature_var NewSignature() {
  Signature_var s;
  s.Attach(new VYTAdpIndexSignature);
  return s;
}

bool Decode(const char* list, size_t count, std::unique_ptr<float[]>& out) {
  out.reset(new float[count]);
  return plm3dbench::DecodeValueList(list, std::strlen(list), count, out.get());
}

bool ReadPugi(const pugi::xml_document& doc, size_t dimension, std::unique_ptr<float[]>& out) {
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "signature") != 0) return false;
  if (root.attribute("dim").as_ullong() != dimension) return false;
  return Decode(root.child("values").child_value(), dimension, out);
}

bool ReadLibXml2(xmlDocPtr doc, size_t dimension, std::unique_ptr<float[]>& out) {
  if (!doc) return false;
  const xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root || !xmlStrEqual(root->name, BAD_CAST "signature")) return false;
  for (xmlNodePtr child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, BAD_CAST "values")) continue;
    for (xmlNodePtr text = child->children; text; text = text->next)
      if (text->type == XML_TEXT_NODE) return Decode(reinterpret_cast<const char*>(text->content), dimension, out);
  }
  return false;
}

const int kLibXml2Options = XML_PARSE_NONET | XML_PARSE_HUGE;

struct Inputs {
  size_t dimension;
  std::string settingsText;  // 10^5 settings, single form, 50 names
  std::string recordsText;   // about 8 MB of small elements
  std::string text;       // the string form
  std::string path;       // the file form, on disk
  std::string smallText;  // for warming up
  std::string smallPath;
  size_t textBytes;
  size_t fileBytes;
};

// Every case warms up on the small document first (metaclasses, tables and
// parser state are set up on a first call), then builds its input in the
// form its reader takes, then reads the large document with the counters on.
enum class Doc { Text, File, Settings, Records };

// A case's limit is on its heap peak as a multiple of the document
// (`limitDoc`) or of the peak of the case named `baseline` (`limitBaseline`);
// 0 for none.
struct Case {
  const char* name;
  Doc doc;
  Measure (*run)(const Inputs&);
  double limitDoc;
  const char* baseline;
  double limitBaseline;
};

Measure OursFromString(const Inputs& in) {
  {
    VYTUnicodeString small = plm3dtest::StringOf(in.smallText);
    if (FAILED(NewSignature()->FromXMLString(small))) return Measure();
  }
  VYTUnicodeString text = plm3dtest::StringOf(in.text);
  Signature_var signature = NewSignature();
  return Around([&] {
    unsigned d = 0;
    return SUCCEEDED(signature->FromXMLString(text)) && SUCCEEDED(signature->GetDimension(&d)) &&
           d == in.dimension;
  });
}

Measure OursFromFile(const Inputs& in) {
  if (FAILED(NewSignature()->FromXMLFile(plm3dtest::StringOf(in.smallPath)))) return Measure();
  const VYTUnicodeString path = plm3dtest::StringOf(in.path);
  Signature_var signature = NewSignature();
  return Around([&] {
    unsigned d = 0;
    return SUCCEEDED(signature->FromXMLFile(path)) && SUCCEEDED(signature->GetDimension(&d)) && d == in.dimension;
  });
}

// The tree is kept until the values are decoded, as a direct reader would.
Measure PugiFromString(const Inputs& in) {
  {
    pugi::xml_document doc;
    doc.load_buffer(in.smallText.data(), in.smallText.size());
  }
  std::unique_ptr<float[]> values;
  return Around([&] {
    pugi::xml_document doc;
    return doc.load_buffer(in.text.data(), in.text.size(), pugi::parse_default, pugi::encoding_utf8) &&
           ReadPugi(doc, in.dimension, values);
  });
}

Measure PugiFromFile(const Inputs& in) {
  {
    pugi::xml_document doc;
    doc.load_file(in.smallPath.c_str());
  }
  std::unique_ptr<float[]> values;
  return Around([&] {
    pugi::xml_document doc;
    return doc.load_file(in.path.c_str(), pugi::parse_default, pugi::encoding_utf8) &&
           ReadPugi(doc, in.dimension, values);
  });
}

Measure LibXml2FromString(const Inputs& in) {
  xmlFreeDoc(xmlReadMemory(in.smallText.data(), static_cast<int>(in.smallText.size()), "small", nullptr,
                           kLibXml2Options));
  std::unique_ptr<float[]> values;
  return Around([&] {
    xmlDocPtr doc = xmlReadMemory(in.text.data(), static_cast<int>(in.text.size()), "SimilarSignatureBuffer",
                                  nullptr, kLibXml2Options);
    const bool ok = ReadLibXml2(doc, in.dimension, values);
    if (doc) xmlFreeDoc(doc);
    return ok;
  });
}

Measure LibXml2FromFile(const Inputs& in) {
  xmlFreeDoc(xmlReadFile(in.smallPath.c_str(), nullptr, kLibXml2Options));
  std::unique_ptr<float[]> values;
  return Around([&] {
    xmlDocPtr doc = xmlReadFile(in.path.c_str(), nullptr, kLibXml2Options);
    const bool ok = ReadLibXml2(doc, in.dimension, values);
    if (doc) xmlFreeDoc(doc);
    return ok;
  });
}

// ---- documents of small elements -------------------------------------------------

using Specifications_var = VYTComponent_var<VYTISimilarSpecifications>;

Measure OursSettings(const Inputs& in) {
  Specifications_var warm;
  warm.Attach(new VYTAdpSimilarSpecifications);
  if (FAILED(warm->FromXMLString(VYTUnicodeString("<simspecs><spec a=\"1\"/></simspecs>")))) return Measure();
  const VYTUnicodeString text = plm3dtest::StringOf(in.settingsText);
  Specifications_var specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  return Around([&] { return SUCCEEDED(specs->FromXMLString(text)); });
}

// The settings as a reader would keep them: names and values.
Measure PugiSettings(const Inputs& in) {
  std::vector<std::pair<std::string, std::string>> settings;
  return Around([&] {
    pugi::xml_document doc;
    if (!doc.load_buffer(in.settingsText.data(), in.settingsText.size(), pugi::parse_default, pugi::encoding_utf8))
      return false;
    for (pugi::xml_node spec = doc.document_element().child("spec"); spec; spec = spec.next_sibling("spec"))
      for (pugi::xml_attribute a = spec.first_attribute(); a; a = a.next_attribute())
        settings.emplace_back(a.name(), a.value());
    return !settings.empty();
  });
}

// The tree of the service itself, held once parsed.
Measure OursRecords(const Inputs& in) {
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) ||
      FAILED(CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX)))
    return Measure();
  const VYTListValVYTUnicodeString none;
  {
    VYTISAXInputSource_var source;
    VYTIDOMDocument_var doc;
    if (FAILED(factory->CreateInputSource(VYTUnicodeString("<r a=\"1\">x</r>"), VYTUnicodeString("warm"), source)) ||
        FAILED(builder->Parse(source, doc, none, none, VYTISAXEntityResolver_var(), VYTISAXErrorHandler_var())))
      return Measure();
  }
  const VYTUnicodeString text = plm3dtest::StringOf(in.recordsText);
  VYTIDOMDocument_var doc;
  return Around([&] {
    VYTISAXInputSource_var source;
    return SUCCEEDED(factory->CreateInputSource(text, VYTUnicodeString("records"), source)) &&
           SUCCEEDED(builder->Parse(source, doc, none, none, VYTISAXEntityResolver_var(), VYTISAXErrorHandler_var())) &&
           doc;
  });
}

Measure PugiRecords(const Inputs& in) {
  pugi::xml_document doc;
  return Around([&] {
    return static_cast<bool>(
        doc.load_buffer(in.recordsText.data(), in.recordsText.size(), pugi::parse_default, pugi::encoding_utf8));
  });
}

// Reading a signature adds the text of its values and the values (4 bytes
// of every 9): pugixml needs 1.45 times the document, and ours is held to
// the document itself. A tree of small elements is held to twice pugixml's.
const Case kCases[] = {
    {"ours FromXMLString", Doc::Text, OursFromString, 2.0, nullptr, 0},
    {"ours FromXMLFile", Doc::File, OursFromFile, 1.0, nullptr, 0},
    {"pugixml string", Doc::Text, PugiFromString, 0, nullptr, 0},
    {"pugixml file", Doc::File, PugiFromFile, 0, nullptr, 0},
    {"libxml2 string", Doc::Text, LibXml2FromString, 0, nullptr, 0},
    {"libxml2 file", Doc::File, LibXml2FromFile, 0, nullptr, 0},
    {"ours settings", Doc::Settings, OursSettings, 0, "pugixml settings", 2.0},
    {"pugixml settings", Doc::Settings, PugiSettings, 0, nullptr, 0},
    {"ours records", Doc::Records, OursRecords, 0, "pugixml records", 2.0},
    {"pugixml records", Doc::Records, PugiRecords, 0, nullptr, 0},
};

// Runs one case in a child process, which reports through a pipe.
bool RunIsolated(const Case& c, const Inputs& in, Measure& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    const Measure m = c.run(in);
    const ssize_t written = write(fds[1], &m, sizeof m);
    _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  size_t dimension = 1048576;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--dimension") == 0 && i + 1 < argc) {
      dimension = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--json] [--dimension N]\n", argv[0]);
      return 2;
    }
  }
  if (dimension == 0) return 2;
  // Large blocks are mapped on their own and given back when freed, so that
  // the resident figure follows them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  xmlInitParser();

  plm3dbench::TempDir scratch;
  Inputs in;
  in.dimension = dimension;
  const std::vector<float> values = plm3dbench::MakeValues(dimension);
  in.text = plm3dbench::SignatureDocument(values, false);
  in.path = scratch.File("signature.xml");
  const std::string fileText = plm3dbench::SignatureDocument(values, true);
  plm3dbench::WriteFile(in.path, fileText);
  in.textBytes = in.text.size();
  in.fileBytes = fileText.size();
  in.smallText = plm3dbench::SignatureDocument(plm3dbench::MakeValues(16), false);
  in.settingsText = plm3dbench::SingleFormDocument(plm3dbench::MakeSettings(100000), false);
  in.recordsText = plm3dbench::RecordsDocument(8 << 20);
  in.smallPath = scratch.File("small.xml");
  plm3dbench::WriteFile(in.smallPath, plm3dbench::SignatureDocument(plm3dbench::MakeValues(16), true));

  bool allOk = true;
  if (json) std::printf("{\"dimension\": %zu, \"cases\": [", dimension);
  else
    std::printf("Peak memory of reading a %zu-value signature document, beyond the input text\n"
                "(multiples of the document's size; heap = counted heap bytes, rss = peak resident set)\n\n"
                "%-20s %12s %14s %8s %14s %8s %10s\n",
                dimension, "case", "doc bytes", "heap peak", "x doc", "rss peak", "x doc", "kept x doc");
  bool first = true;
  for (const Case& c : kCases) {
    Measure m;
    const bool ran = RunIsolated(c, in, m) && m.ok;
    allOk = allOk && ran;
    const double doc = static_cast<double>(c.doc == Doc::File       ? in.fileBytes
                                           : c.doc == Doc::Text     ? in.textBytes
                                           : c.doc == Doc::Settings ? in.settingsText.size()
                                                                    : in.recordsText.size());
    if (json) {
      std::printf("%s\n  {\"case\": \"%s\", \"ok\": %s, \"doc_bytes\": %.0f, \"heap_peak\": %lld, "
                  "\"heap_retained\": %lld, \"rss_peak\": %lld, \"limit_doc\": %g, \"baseline\": \"%s\", "
                  "\"limit_baseline\": %g}",
                  first ? "" : ",", c.name, ran ? "true" : "false", doc, m.heapPeak, m.heapRetained, m.residentPeak,
                  c.limitDoc, c.baseline ? c.baseline : "", c.limitBaseline);
    } else if (!ran) {
      std::printf("%-20s %12.0f %14s\n", c.name, doc, "failed");
    } else {
      std::printf("%-20s %12.0f %14lld %8.2f %14lld %8.2f %10.2f\n", c.name, doc, m.heapPeak, m.heapPeak / doc,
                  m.residentPeak, m.residentPeak / doc, m.heapRetained / doc);
    }
    first = false;
  }
  if (json) std::printf("\n]}\n");
  return allOk ? 0 : 1;
}
