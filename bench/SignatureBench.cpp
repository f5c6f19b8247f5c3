// Signature stored forms: the binary buffer against memcpy, the XML string
// and file against pugixml used directly and against libxml2.

#include "BenchCommon.h"
#include "BenchDocuments.h"

#include "VYTAdpIndexSignature.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "PlatformText.h"
#include "VYTUnicodeString.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plm3dbench {
namespace {

using Signature_var = VYTComponent_var<VYTIIndexSignature>;

// Times a signature's binary, XML string and XML file forms next to baselines that do the same
// work with memcpy, pugixml or libxml2. The lambdas take their inputs from function-local caches
// keyed by size, so the contenders at one size work from the same values and building those inputs
// is not timed. Where the signature's content or output is compared with the expected values, this
// happens before or after the timed loop, and the loop itself tests just for failure. The
// registration functions only set the benchmarks up, and the caches fill when a benchmark first
// asks for a size.
const size_t kSizes[] = {1000, 65536, 1048576};
const size_t kFileSize = 1048576;
// Reading files: 10^3 to 10^7 values (a file of 10^7 values is 90 MB).
const size_t kReadFileSizes[] = {1000, 65536, 1048576, 10000000};

// ---- inputs, built once per size -----------------------------------------------

const std::vector<float>& Values(size_t count) {
  // Callers keep the returned reference while other sizes are added, which works because a
  // std::map does not move its elements.
  static std::map<size_t, std::vector<float>> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, MakeValues(count)).first;
  return it->second;
}

// Kept apart from the cache of Values because the two calls of MakeValues differ in their second
// argument, and one count may be asked of both. A count of 0 gives the empty list that Fill takes
// as no second array.
const std::vector<float>& PreCondValues(size_t count) {
  static std::map<size_t, std::vector<float>> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, MakeValues(count, 777u)).first;
  return it->second;
}

// One buffer serves three purposes: the input for reading, the source for the memcpy baselines,
// and the bytes ToBinBuffer is expected to write. The key needs both sizes, as either one changes
// the layout.
const std::vector<char>& BinBuffer(size_t dimension, size_t preCond) {
  static std::map<std::pair<size_t, size_t>, std::vector<char>> cache;
  const auto key = std::make_pair(dimension, preCond);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeBinBuffer(Values(dimension), PreCondValues(preCond))).first;
  return it->second;
}

// The flag is part of the key because both forms of one size are in use: the plain one for the
// string benchmarks, the indented one for the files.
const std::string& Document(size_t count, bool indented) {
  static std::map<std::pair<size_t, bool>, std::string> cache;
  const auto key = std::make_pair(count, indented);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, SignatureDocument(Values(count), indented)).first;
  return it->second;
}

TempDir& Scratch() {
  static TempDir dir;
  return dir;
}

// The file form of the document of `count` values, written once.
const std::string& DocumentFile(size_t count) {
  static std::map<size_t, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) {
    const std::string path = Scratch().File("signature_" + std::to_string(count) + ".xml");
    WriteFile(path, Document(count, true));
    // The path enters the cache only after the file is written, so a later call with the same
    // count returns it without touching the disk.
    it = cache.emplace(count, path).first;
  }
  return it->second;
}

// ---- the signature under test --------------------------------------------------

Signature_var NewSignature() {
  // A new object per call, so nothing read or set in one benchmark carries over into another.
  Signature_var signature;
  signature.Attach(new VYTAdpIndexSignature);
  return signature;
}

// Sets each dimension before the values that are indexed by it. It gives up at the first refusal,
// which leaves the signature partly filled, so a caller must not go on with it after false.
bool Fill(VYTIIndexSignature& signature, const std::vector<float>& values, const std::vector<float>& preCond) {
  if (FAILED(signature.SetDimension(static_cast<unsigned>(values.size())))) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (FAILED(signature.SetValue(static_cast<unsigned>(i), values[i]))) return false;
  if (!preCond.empty()) {
    if (FAILED(signature.SetPreCondDim(static_cast<unsigned>(preCond.size())))) return false;
    for (size_t i = 0; i < preCond.size(); ++i)
      if (FAILED(signature.SetPreCondValue(static_cast<unsigned>(i), preCond[i]))) return false;
  }
  return true;
}

// Compares representations, not numbers: a NaN equals itself when its bits match, and 0.0 differs
// from -0.0, where == would say the opposite in both cases.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// True when the signature holds exactly `values`, bit for bit.
bool Holds(VYTIIndexSignature& signature, const std::vector<float>& values) {
  // Matching the dimension first keeps the loop's index within both the signature and `values`.
  unsigned dimension = 0;
  if (FAILED(signature.GetDimension(&dimension)) || dimension != values.size()) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    // Left unset on purpose of speed or not, `v` is read only after GetValue has succeeded,
    // because the failure test comes first in the condition.
    float v;
    if (FAILED(signature.GetValue(static_cast<unsigned>(i), &v)) || !SameBits(v, values[i])) return false;
  }
  return true;
}

// Reads a signature document with pugixml and checks its values.
bool DocumentHolds(const std::string& text, const std::vector<float>& values) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return false;
  const pugi::xml_node root = doc.document_element();
  // A missing node or attribute needs no test of its own: pugixml then answers with an empty name,
  // an empty text or 0, and the comparisons here or the decoding turn it down.
  if (std::strcmp(root.name(), "signature") != 0) return false;
  if (root.attribute("dim").as_ullong() != values.size()) return false;
  const char* list = root.child("values").child_value();
  std::vector<float> read(values.size());
  if (!DecodeValueList(list, std::strlen(list), values.size(), read.data())) return false;
  // Compares raw bytes, with the same strictness as SameBits. The count of `read` was tied to that
  // of `values` by the check of `dim` above.
  return std::memcmp(read.data(), values.data(), 4 * values.size()) == 0;
}

// A place for `bytes` bytes in `storage` at the same offset within a page
// as `like`. The C library's memcpy is at its fastest when source and
// destination share their offset within a page (and, on some processors,
// many times slower when the destination lies a few bytes past the source),
// so the memcpy baselines use this layout: they are the floor, not a copy
// whose speed depends on where the allocator happened to put its blocks.
char* PlaceLike(std::unique_ptr<char[]>& storage, size_t bytes, const void* like) {
  constexpr uintptr_t kPage = 4096;
  // The extra page leaves room to shift the start by up to 4095 bytes. `storage` owns the block,
  // so the returned pointer must not be freed and is good only until `storage` is reset or
  // destroyed.
  storage.reset(new char[bytes + kPage]);
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage.get());
  const uintptr_t want = reinterpret_cast<uintptr_t>(like) % kPage;
  // Moves forward to the next address with the wanted offset. With the block at offset 4000 and
  // 100 wanted, the shift is (100 - 4000 + 4096) % 4096 = 196, and 4000 + 196 = 4196 lies at
  // offset 100 of the next page.
  return storage.get() + (want - base % kPage + kPage) % kPage;
}

// The size part of a benchmark's name. The contenders for one size share it, as in D=1000, or
// D=1000/P=125 when there is a second array.
std::string SizeName(size_t dimension) { return "D=" + std::to_string(dimension); }
std::string SizeName(size_t dimension, size_t preCond) {
  return SizeName(dimension) + "/P=" + std::to_string(preCond);
}

// ---- binary buffer ----------------------------------------------------------------

void RegisterBinary() {
  for (const size_t d : kSizes) {
    // Runs each size without a second array and with one of an eighth of the values: for 1000
    // values, 0 and 125.
    for (const size_t p : {size_t(0), d / 8}) {
      const std::string size = SizeName(d, p);

      // Reading into a signature that already has this size: the arrays are
      // reused, as when a caller reads buffer after buffer.
      Register("Sig.FromBinBuffer", "ours", size, [d, p](benchmark::State& state) {
        const std::vector<char>& buffer = BinBuffer(d, p);
        Signature_var signature = NewSignature();
        const int length = static_cast<int>(buffer.size());
        // An untimed first read brings the signature to its size, so that the loop does not
        // include that step.
        if (FAILED(signature->FromBinBuffer(buffer.data(), length, 1))) return Fail(state, "FromBinBuffer failed");
        for (auto _ : state) {
          if (FAILED(signature->FromBinBuffer(buffer.data(), length, 1))) {
            Fail(state, "FromBinBuffer failed");
            break;
          }
          // Makes the compiler assume that memory is observed here, so that it cannot drop the
          // writes of an iteration.
          benchmark::ClobberMemory();
        }
        // Checked once, after the loop, since a value-by-value comparison inside it would swamp
        // the time of the read.
        if (!Holds(*signature, Values(d))) return Fail(state, "FromBinBuffer read wrong values");
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
      });

      // The same bytes copied into two arrays of the same sizes.
      Register("Sig.FromBinBuffer", "memcpy", size, [d, p](benchmark::State& state) {
        const std::vector<char>& buffer = BinBuffer(d, p);
        // The second array starts at byte 12 and its room is rounded up to a multiple of 16 bytes;
        // the values follow. For p = 125 its 500 bytes take 512, so the values start at 524; for p
        // = 0 they start at 12.
        const size_t valuesAt = 12 + (4 * p + 15) / 16 * 16;
        std::unique_ptr<char[]> valuesStorage, preCondStorage;
        char* values = PlaceLike(valuesStorage, 4 * d, buffer.data() + valuesAt);
        // For p = 0 this still gives a valid address, as the block has its extra page, and the
        // copy below then moves no bytes.
        char* preCond = PlaceLike(preCondStorage, 4 * p, buffer.data() + 12);
        for (auto _ : state) {
          std::memcpy(preCond, buffer.data() + 12, 4 * p);
          std::memcpy(values, buffer.data() + valuesAt, 4 * d);
          benchmark::DoNotOptimize(values);
          benchmark::DoNotOptimize(preCond);
          benchmark::ClobberMemory();
        }
        // Counts the whole buffer, with the 12 leading bytes and the padding that are not copied,
        // so that the rate is on the same footing as that of the signature's own row.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
      });

      Register("Sig.ToBinBuffer", "ours", size, [d, p](benchmark::State& state) {
        Signature_var signature = NewSignature();
        if (!Fill(*signature, Values(d), PreCondValues(p))) return Fail(state, "cannot fill the signature");
        const std::vector<char>& expected = BinBuffer(d, p);
        {
          char* buffer = nullptr;
          int length = 0;
          if (FAILED(signature->ToBinBuffer(&buffer, length))) return Fail(state, "ToBinBuffer failed");
          // The lengths are compared first, so memcmp runs only when both blocks have the same
          // size.
          const bool same = static_cast<size_t>(length) == expected.size() &&
                            std::memcmp(buffer, expected.data(), expected.size()) == 0;
          // The caller owns the buffer and gives it back with free. Doing so before looking at
          // `same` covers both outcomes.
          std::free(buffer);
          if (!same) return Fail(state, "ToBinBuffer wrote other bytes");
        }
        for (auto _ : state) {
          char* buffer = nullptr;
          int length = 0;
          if (FAILED(signature->ToBinBuffer(&buffer, length))) {
            Fail(state, "ToBinBuffer failed");
            break;
          }
          benchmark::DoNotOptimize(buffer);
          benchmark::ClobberMemory();
          // Allocating and freeing the buffer are part of the timed work, which is why the
          // baseline for this benchmark calls malloc and free as well.
          std::free(buffer);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(expected.size()));
      });

      // As many bytes copied into a new block. The source is taken at the
      // block's offset within a page (its bytes are the buffer's, shifted:
      // what they hold does not change the cost of copying them).
      Register("Sig.ToBinBuffer", "malloc+memcpy", size, [d, p](benchmark::State& state) {
        const std::vector<char>& bytes = BinBuffer(d, p);
        const size_t length = bytes.size();
        std::vector<char> storage(length + 4096);
        // Repeats the buffer until the extra page is full too, so a copy may start at any of the
        // first 4096 bytes. For a length of 5000, byte 5000 of the storage is byte 0 of the buffer
        // again.
        for (size_t i = 0; i < storage.size(); ++i) storage[i] = bytes[i % length];
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        for (auto _ : state) {
          char* buffer = static_cast<char*>(std::malloc(length));
          benchmark::DoNotOptimize(buffer);
          // Picks the start whose offset within a page equals that of the new block: with the
          // storage at offset 16 and the block at 100, it skips 84 bytes. If the block lies below
          // the storage the unsigned difference wraps, and the remainder is still right because
          // 4096 is a power of two.
          const char* source = storage.data() + (reinterpret_cast<uintptr_t>(buffer) - base) % 4096;
          std::memcpy(buffer, source, length);
          benchmark::ClobberMemory();
          std::free(buffer);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
      });
    }
  }
}

// ---- XML: the direct baselines ---------------------------------------------------------

struct StringWriter : pugi::xml_writer {
  // Holds a reference, so the string must outlive the writer.
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  // Appends, because pugixml may deliver a document in several pieces.
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// The signature document as a pugixml tree.
void BuildPugiDocument(pugi::xml_document& doc, const std::vector<float>& values) {
  pugi::xml_node root = doc.append_child("signature");
  pugi::xml_node text = root.append_child("values").append_child(pugi::node_pcdata);
  // Nine characters per value, less the separator after the last: 3 values take 26. There must be
  // at least one value, as the length is computed unsigned.
  std::string list(9 * values.size() - 1, ' ');
  EncodeValueList(values.data(), values.size(), &list[0]);
  // pugixml copies the text into the tree, so `list` may go when the function returns.
  text.set_value(list.data(), list.size());
  root.append_attribute("dim").set_value(static_cast<unsigned long long>(values.size()));
}

// Reads the values of a parsed signature document; false when it is not one.
bool ReadPugiDocument(const pugi::xml_document& doc, std::unique_ptr<float[]>& out, size_t& count) {
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "signature") != 0) return false;
  // `count` is what the document declares, and it is set even if decoding fails afterwards.
  // Callers therefore look at the result first and then compare the count with the one they
  // expect.
  count = static_cast<size_t>(root.attribute("dim").as_ullong());
  const char* list = root.child("values").child_value();
  out.reset(new float[count]);
  return DecodeValueList(list, std::strlen(list), count, out.get());
}

// The caller owns the returned document and releases it with xmlFreeDoc, which also frees the
// nodes, text and attribute attached here.
xmlDocPtr BuildLibXml2Document(const std::vector<float>& values) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "signature", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNodePtr valuesNode = xmlNewChild(root, nullptr, BAD_CAST "values", nullptr);
  std::string list(9 * values.size() - 1, ' ');
  EncodeValueList(values.data(), values.size(), &list[0]);
  xmlAddChild(valuesNode, xmlNewDocTextLen(doc, BAD_CAST list.data(), static_cast<int>(list.size())));
  // The temporary string lasts until the end of this statement, which is enough because xmlNewProp
  // copies the value.
  xmlNewProp(root, BAD_CAST "dim", BAD_CAST std::to_string(values.size()).c_str());
  return doc;
}

bool ReadLibXml2Document(xmlDocPtr doc, std::unique_ptr<float[]>& out, size_t& count) {
  // A failed parse yields a null document, so callers can pass the parser's result straight in.
  if (!doc) return false;
  const xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root || !xmlStrEqual(root->name, BAD_CAST "signature")) return false;
  xmlChar* dim = xmlGetProp(root, BAD_CAST "dim");
  if (!dim) return false;
  count = std::strtoul(reinterpret_cast<const char*>(dim), nullptr, 10);
  // xmlGetProp returns a copy that the caller must free, so the number is taken out of it first.
  xmlFree(dim);
  const char* list = nullptr;
  for (xmlNodePtr child = root->children; child && !list; child = child->next) {
    // In the indented form, whitespace between the elements appears as text nodes among the
    // children; these are passed over here.
    if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, BAD_CAST "values")) continue;
    for (xmlNodePtr text = child->children; text; text = text->next) {
      if (text->type == XML_TEXT_NODE) {
        // Points into the tree, not to a copy, so the document must stay alive until the list has
        // been decoded. Callers free it after this function returns.
        list = reinterpret_cast<const char*>(text->content);
        break;
      }
    }
  }
  if (!list) return false;
  out.reset(new float[count]);
  return DecodeValueList(list, std::strlen(list), count, out.get());
}

// XML_PARSE_NONET forbids network access. XML_PARSE_HUGE lifts the parser's built-in limit on the
// size of a text node, which the list of 10000000 values, 89999999 characters long, would exceed.
const int kLibXml2ReadOptions = XML_PARSE_NONET | XML_PARSE_HUGE;

// ---- XML string ---------------------------------------------------------------------------

void RegisterXmlString() {
  for (const size_t d : kSizes) {
    const std::string size = SizeName(d);

    Register("Sig.ToXMLString", "ours", size, [d](benchmark::State& state) {
      Signature_var signature = NewSignature();
      if (!Fill(*signature, Values(d), {})) return Fail(state, "cannot fill the signature");
      size_t bytes = 0;
      {
        // One untimed conversion is read back with pugixml to prove the text right, and it also
        // supplies the byte count for the rate. The braces release it before the loop starts.
        VYTUnicodeString text;
        if (FAILED(signature->ToXMLString(text))) return Fail(state, "ToXMLString failed");
        if (!DocumentHolds(plm3dtest::TextOf(text), Values(d)))
          return Fail(state, "ToXMLString wrote another document");
        bytes = static_cast<size_t>(text.GetLengthInChar());
      }
      for (auto _ : state) {
        VYTUnicodeString text;
        if (FAILED(signature->ToXMLString(text))) {
          Fail(state, "ToXMLString failed");
          break;
        }
        // The call to ConvertToChar lies inside the loop, so whatever it costs counts towards this
        // row.
        benchmark::DoNotOptimize(text.ConvertToChar());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    });

    Register("Sig.ToXMLString", "pugixml", size, [d](benchmark::State& state) {
      const std::vector<float>& values = Values(d);
      size_t bytes = 0;
      for (auto _ : state) {
        pugi::xml_document doc;
        BuildPugiDocument(doc, values);
        std::string text;
        // Room for the list and 128 more characters for the markup around it, so that the string
        // need not grow while the writer appends: 9128 for 1000 values.
        text.reserve(9 * d + 128);
        StringWriter writer(text);
        doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(text.data());
        bytes = text.size();
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    });

    Register("Sig.ToXMLString", "libxml2", size, [d](benchmark::State& state) {
      const std::vector<float>& values = Values(d);
      size_t bytes = 0;
      for (auto _ : state) {
        xmlDocPtr doc = BuildLibXml2Document(values);
        xmlChar* text = nullptr;
        int length = 0;
        // libxml2 allocates the text and reports its length without the terminating zero. Text and
        // document are separate allocations, hence the two releases below.
        xmlDocDumpMemoryEnc(doc, &text, &length, "UTF-8");
        benchmark::DoNotOptimize(text);
        bytes = static_cast<size_t>(length);
        xmlFree(text);
        xmlFreeDoc(doc);
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    });

    Register("Sig.FromXMLString", "ours", size, [d](benchmark::State& state) {
      // Converted to the platform's string once, before the loop, so that the time is that of
      // reading alone.
      VYTUnicodeString text = plm3dtest::StringOf(Document(d, false));
      Signature_var signature = NewSignature();
      for (auto _ : state) {
        if (FAILED(signature->FromXMLString(text))) {
          Fail(state, "FromXMLString failed");
          break;
        }
      }
      // After a failure in the loop the content check is skipped, which keeps the first message as
      // the reported one.
      if (!state.error_occurred() && !Holds(*signature, Values(d)))
        return Fail(state, "FromXMLString read wrong values");
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * static_cast<size_t>(text.GetLengthInChar())));
    });

    Register("Sig.FromXMLString", "pugixml", size, [d](benchmark::State& state) {
      const std::string& text = Document(d, false);
      for (auto _ : state) {
        pugi::xml_document doc;
        std::unique_ptr<float[]> values;
        size_t count = 0;
        // load_buffer works on its own copy, so the cached text stays intact for the next
        // iteration. The count is compared last, once reading has set it.
        if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) ||
            !ReadPugiDocument(doc, values, count) || count != d) {
          Fail(state, "pugixml could not read the document");
          break;
        }
        benchmark::DoNotOptimize(values.get());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    });

    Register("Sig.FromXMLString", "libxml2", size, [d](benchmark::State& state) {
      const std::string& text = Document(d, false);
      for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "SimilarSignatureBuffer", nullptr,
                                      kLibXml2ReadOptions);
        std::unique_ptr<float[]> values;
        size_t count = 0;
        const bool ok = ReadLibXml2Document(doc, values, count) && count == d;
        // Freed before `ok` is examined, so the break on failure leaves no document behind; the
        // decoded values are a separate array.
        if (doc) xmlFreeDoc(doc);
        if (!ok) {
          Fail(state, "libxml2 could not read the document");
          break;
        }
        benchmark::DoNotOptimize(values.get());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    });
  }
}

// ---- XML file -------------------------------------------------------------------------------

void RegisterXmlFile() {
  static constexpr size_t d = kFileSize;  // a constant: lambdas use it uncaptured
  const std::string size = SizeName(d);

  Register("Sig.ToXMLFile", "ours", size, [](benchmark::State& state) {
    Signature_var signature = NewSignature();
    if (!Fill(*signature, Values(d), {})) return Fail(state, "cannot fill the signature");
    // The path is fixed before the loop, so the iterations write over one and the same file.
    const VYTUnicodeString path = plm3dtest::StringOf(Scratch().File("written_ours.xml"));
    for (auto _ : state) {
      if (FAILED(signature->ToXMLFile(path))) {
        Fail(state, "ToXMLFile failed");
        break;
      }
    }
    // The byte count comes from the cached indented document, not from the file just written. The
    // three writers thus share one count, and their rates differ by time alone.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
  });

  Register("Sig.ToXMLFile", "pugixml", size, [](benchmark::State& state) {
    const std::vector<float>& values = Values(d);
    const std::string path = Scratch().File("written_pugixml.xml");
    for (auto _ : state) {
      pugi::xml_document doc;
      // The tree is built anew in each iteration, since a direct writer would have to turn the
      // values into a document as well.
      BuildPugiDocument(doc, values);
      if (!doc.save_file(path.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8)) {
        Fail(state, "pugixml could not write the file");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
  });

  Register("Sig.ToXMLFile", "libxml2", size, [](benchmark::State& state) {
    const std::vector<float>& values = Values(d);
    const std::string path = Scratch().File("written_libxml2.xml");
    for (auto _ : state) {
      xmlDocPtr doc = BuildLibXml2Document(values);
      // The last argument asks for indented output, and a negative result means failure. The
      // document is freed before that is tested.
      const int written = xmlSaveFormatFileEnc(path.c_str(), doc, "UTF-8", 1);
      xmlFreeDoc(doc);
      if (written < 0) {
        Fail(state, "libxml2 could not write the file");
        break;
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
  });

}

void RegisterXmlFileReading() {
  for (const size_t d : kReadFileSizes) {
    const std::string size = SizeName(d);
    Register("Sig.FromXMLFile", "ours", size, [d](benchmark::State& state) {
      // Asking for the path writes the file if this size has not been used yet, which is why it is
      // done ahead of the loop.
      const VYTUnicodeString path = plm3dtest::StringOf(DocumentFile(d));
      Signature_var signature = NewSignature();
      for (auto _ : state) {
        if (FAILED(signature->FromXMLFile(path))) {
          Fail(state, "FromXMLFile failed");
          break;
        }
      }
      if (!state.error_occurred() && !Holds(*signature, Values(d))) return Fail(state, "FromXMLFile read wrong values");
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
    });

    Register("Sig.FromXMLFile", "pugixml", size, [d](benchmark::State& state) {
      const std::string& path = DocumentFile(d);
      for (auto _ : state) {
        pugi::xml_document doc;
        std::unique_ptr<float[]> values;
        size_t count = 0;
        // Loading from disk, parsing and decoding are timed together, as they are in the
        // signature's own row.
        if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8) ||
            !ReadPugiDocument(doc, values, count) || count != d) {
          Fail(state, "pugixml could not read the file");
          break;
        }
        benchmark::DoNotOptimize(values.get());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
    });

    Register("Sig.FromXMLFile", "libxml2", size, [d](benchmark::State& state) {
      const std::string& path = DocumentFile(d);
      for (auto _ : state) {
        // Gives null for a file that cannot be read or parsed; ReadLibXml2Document turns that into
        // false, and the release below is guarded for it.
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, kLibXml2ReadOptions);
        std::unique_ptr<float[]> values;
        size_t count = 0;
        const bool ok = ReadLibXml2Document(doc, values, count) && count == d;
        if (doc) xmlFreeDoc(doc);
        if (!ok) {
          Fail(state, "libxml2 could not read the file");
          break;
        }
        benchmark::DoNotOptimize(values.get());
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document(d, true).size()));
    });
  }
}

}  // namespace

// Initialises libxml2 before anything is registered, so that its one-time set-up does not fall
// into the first timed libxml2 read.
void RegisterSignatureBenchmarks() {
  xmlInitParser();
  RegisterBinary();
  RegisterXmlString();
  RegisterXmlFile();
  RegisterXmlFileReading();
}

}  // namespace plm3dbench
