// Allocation failures inside the XML document service itself, for every k:
// the k-th allocation of a parse (operator new, libxml2's, the tree's
// blocks; AllocationWatch) is made to fail. A parse that meets its failure
// answers E_OUTOFMEMORY and no document, never another code and never a
// part of the tree; one that absorbs it gives the whole tree.

#include "AllocationWatch.h"
#include "HostileSupport.h"
#include "PlatformText.h"

#include "VYTIDOMDocument.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTXMLParserClassIds.h"

#include <string>

namespace hostile {
namespace {

constexpr long kMaxAttempts = 20000;

struct ServiceDocument {
  const char* name;
  std::string text;
  bool asFile;  // parsed from a file rather than from an input source
};

void PrintTo(const ServiceDocument& d, std::ostream* os) { *os << d.name; }

const std::string kEntitiesAndDefaults =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [\n  <!ENTITY e \"an entity's text, <b a='1'>with markup</b>\">\n"
    "  <!ATTLIST r d CDATA \"a default\" t NMTOKENS #IMPLIED>\n  <!ATTLIST b z CDATA \"zed\">\n]>\n"
    "<r t=\"  one   two \" x=\"&#x41;&amp;\">&e;&e;<![CDATA[<raw>]]><!-- c --><?pi data?>text &#233;</r>\n";

// Attribute lists of many elements: libxml2 makes an element declaration
// for each element an attribute list names, and keeps them in a table whose
// entries collide, so that some of them need an allocation of their own.
std::string AttributeListsOfManyElements() {
  std::string text = "<!DOCTYPE r [\n";
  for (int i = 0; i < 64; ++i) text += "  <!ATTLIST e" + std::to_string(i) + " a CDATA \"v\">\n";
  return text + "]>\n<r><e7/></r>\n";
}

std::string ManyChildren() {
  std::string text = "<r>";
  for (int i = 0; i < 600; ++i) text += "<e i=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</e>";
  return text + "</r>";
}

std::string ManySmallElements() {
  std::string text = "<r>";
  for (int i = 0; i < 120; ++i) text += i % 2 ? "<e/>" : "<f a='" + std::to_string(i) + "'/>";
  return text + "</r>";
}

class ServiceAllocationFailure : public ::testing::TestWithParam<ServiceDocument> {};

TEST_P(ServiceAllocationFailure, ParseAnswersOutOfMemoryOrTheWholeTree) {
  if (!AllocationWatch::Active()) GTEST_SKIP() << "the allocation functions are replaced by a memory checker";
  ASSERT_TRUE(AllocationWatch::ReachesService()) << "the XML service's allocations cannot be failed";
  const ServiceDocument& d = GetParam();
  TempDir dir;
  const VYTUnicodeString path = U(d.asFile ? dir.Write("doc.xml", d.text) : std::string());
  const VYTUnicodeString text = U(d.text);
  const VYTUnicodeString label("ServiceBuffer");
  VYTListValVYTUnicodeString names, values, none;
  names.Append(VYTUnicodeString("VYTDoValidation"));
  values.Append(VYTUnicodeString("false"));
  names.Append(VYTUnicodeString("VYTEnableNameSpaces"));
  values.Append(VYTUnicodeString("false"));
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  ASSERT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM));
  ASSERT_EQ(S_OK, CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX));
  const auto parse = [&](VYTIDOMDocument_var& doc) {
    if (d.asFile) return builder->Parse(path, doc, names, values, VYTISAXEntityResolver_var(), VYTISAXErrorHandler_var());
    VYTISAXInputSource_var source;
    const HRESULT made = factory->CreateInputSource(text, label, source);
    if (FAILED(made)) return made;
    return builder->Parse(source, doc, names, values, VYTISAXEntityResolver_var(), VYTISAXErrorHandler_var());
  };
  const auto written = [&](const VYTIDOMDocument_var& doc) {
    VYTUnicodeString out;
    EXPECT_EQ(S_OK, builder->WriteToString(doc, out, none, none));
    return plm3dtest::TextOf(out);
  };
  VYTIDOMDocument_var whole;
  ASSERT_EQ(S_OK, parse(whole));
  const std::string expected = written(whole);
  whole = nullptr;

  long failed = 0, absorbed = 0;
  for (long k = 1;; ++k) {
    ASSERT_LT(k, kMaxAttempts) << "the parse never completes";
    SCOPED_TRACE("allocation " + std::to_string(k));
    VYTIDOMDocument_var doc;
    AllocationWatch::FailAllocation(k);
    const HRESULT hr = parse(doc);
    const bool reached = AllocationWatch::StopFailing();
    if (!reached) {
      EXPECT_EQ(S_OK, hr);
      ASSERT_TRUE(doc);
      EXPECT_EQ(expected, written(doc));
      break;
    }
    if (SUCCEEDED(hr)) {
      ++absorbed;
      ASSERT_TRUE(doc);
      EXPECT_EQ(expected, written(doc)) << "succeeded without the whole tree";
    } else {
      ++failed;
      EXPECT_EQ(E_OUTOFMEMORY, hr);
      EXPECT_FALSE(doc);
    }
    VYTError::VYTCleanLastError();
    if (HasFailure()) break;  // the first attempt that went wrong tells enough
  }
  std::printf("%s: %ld failed parses, %ld absorbed failures\n", d.name, failed, absorbed);
}

INSTANTIATE_TEST_SUITE_P(
    Service, ServiceAllocationFailure,
    ::testing::Values(
        ServiceDocument{"Attributes", "<r a=\"1\" b=\"two\"><s c=\"3\"/><s d=\"a longer value, past any short room\"/></r>",
                        false},
        ServiceDocument{"EntitiesAndDefaults", kEntitiesAndDefaults, false},
        ServiceDocument{"EntitiesAndDefaultsFromFile", kEntitiesAndDefaults, true},
        ServiceDocument{"AttributeListsOfManyElements", AttributeListsOfManyElements(), false},
        // A small text whose tree takes more room than was first taken for it.
        ServiceDocument{"ManySmallElements", ManySmallElements(), false},
        // A text past the size at which the tree holds it in a block of its own.
        ServiceDocument{"LongText", "<r>" + std::string(70000, 'x') + "</r>", false},
        // An attribute value past that size, and one collapsed by its declared type.
        ServiceDocument{"LongAttributeValues",
                        "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED>]><r a='" + std::string(70000, 'a') + "' t=' " +
                            std::string(70000, 't') + "  u '/>",
                        false},
        // Children past what an element's list keeps beside its nodes: the
        // list moves to a block of its own and grows there; the nodes fill
        // several of the tree's chunks.
        ServiceDocument{"ManyChildren", ManyChildren(), false}),
    [](const ::testing::TestParamInfo<ServiceDocument>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostile
