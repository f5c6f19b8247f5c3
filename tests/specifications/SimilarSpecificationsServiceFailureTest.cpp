// The readers over a document service that refuses single items: an
// attribute that cannot be had, or a child, with a failure code or with the
// service's out-of-memory answer. The service double (see
// FailingServiceDouble.h) hands out the real service's trees and refuses the
// items a test arms it for.

#include "FailingServiceDouble.h"
#include "SimilarSpecificationsTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace specs_test {
namespace {

class ServiceFailure : public SpecsFixture {
protected:
  void SetUp() override {
    SpecsFixture::SetUp();
    ASSERT_TRUE(service_double::Installed()) << "the service's own CreateVYTIXMLDOMDocumentBuilder was not found";
  }
  void TearDown() override {
    service_double::Disarm();
    SpecsFixture::TearDown();
  }
};

struct ItemCase {
  const char* label;
  bool multiple;  // read from a file in the multiple form, else from text in the single form
  const char* text;
  service_double::Failure failure;
  Settings settings;
  std::vector<int> specs;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.label << ": " << c.text; }

class UnreadableItem : public ServiceFailure, public ::testing::WithParamInterface<ItemCase> {};

const char kThreePairs[] =
    "<simspecs><signature><spec a=\"N1\" b=\"V1\" c=\"N2\" d=\"V2\" e=\"N3\" f=\"V3\"/>"
    "<spec g=\"N4\" h=\"V4\"/></signature></simspecs>";
const char kThreeAttributes[] = "<simspecs><spec A=\"1\" B=\"2\" C=\"3\"/><spec D=\"4\"/></simspecs>";

// An item that cannot be read is passed over as the readers say; the read
// succeeds with the other settings.
TEST_P(UnreadableItem, IsPassedOverAndTheOtherSettingsAreRead) {
  const ItemCase& c = GetParam();
  const std::string path = WriteFile(c.multiple ? "Multi.xml" : "specs.xml", c.text);
  service_double::Arm(c.failure);
  std::string printed;
  HRESULT hr = S_OK;
  printed = Printed([&] { hr = c.multiple ? _Specs->FromXMLFile(path.c_str()) : _Specs->FromXMLString(c.text); });
  service_double::Disarm();
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ("", printed);
  EXPECT_EQ(1, service_double::FailuresMade());
  const SpecsState s = State();
  EXPECT_EQ(c.settings, s.settings);
  EXPECT_EQ(1, s.sigs);
  EXPECT_EQ(c.specs, s.specs);
}

service_double::Failure Attribute(const char* name) {
  return {service_double::Failure::AttributeItem, name, E_FAIL};
}

INSTANTIATE_TEST_SUITE_P(
    Documents, UnreadableItem,
    ::testing::Values(
        // The first attribute of the middle pair: only that pair is lost.
        ItemCase{"MultipleFirstOfTheMiddlePair", true, kThreePairs, Attribute("c"),
                 {{"N1", "V1"}, {"N3", "V3"}, {"N4", "V4"}}, {3}},
        ItemCase{"MultipleFirstOfTheFirstPair", true, kThreePairs, Attribute("a"),
                 {{"N2", "V2"}, {"N3", "V3"}, {"N4", "V4"}}, {3}},
        // The second attribute of a pair: the pair gives nothing, the next is read.
        ItemCase{"MultipleSecondOfTheMiddlePair", true, kThreePairs, Attribute("d"),
                 {{"N1", "V1"}, {"N3", "V3"}, {"N4", "V4"}}, {3}},
        ItemCase{"MultipleSecondOfTheLastPair", true, kThreePairs, Attribute("f"),
                 {{"N1", "V1"}, {"N2", "V2"}, {"N4", "V4"}}, {3}},
        // The single form ends the element's attributes at the first that
        // cannot be read, and goes on with the next element.
        ItemCase{"SingleMiddleAttribute", false, kThreeAttributes, Attribute("B"), {{"A", "1"}, {"D", "4"}}, {2}}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.label); });

// An out-of-memory answer of the service is no unreadable item: wherever it
// comes, the read fails with it and leaves the set as it was before the call.
struct OutOfMemoryCase {
  const char* label;
  const char* path;  // a file read; null: the text is read with FromXMLString
  const char* text;
  service_double::Failure failure;
};

void PrintTo(const OutOfMemoryCase& c, std::ostream* os) { *os << c.label << ": " << c.text; }

class OutOfMemoryAnswer : public ServiceFailure, public ::testing::WithParamInterface<OutOfMemoryCase> {};

TEST_P(OutOfMemoryAnswer, FailsTheReadAndLeavesTheSetAsItWas) {
  const OutOfMemoryCase& c = GetParam();
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(WriteFile("Multi-before.xml", kThreePairs).c_str()));
  ASSERT_EQ(S_OK, _Specs->SetValue("Held", "1"));
  ASSERT_EQ(S_OK, _Specs->setVersion(9));
  const SpecsState before = State();
  const std::string path = c.path ? WriteFile(c.path, c.text) : std::string();

  service_double::Arm(c.failure);
  HRESULT hr = S_OK;
  Printed([&] { hr = c.path ? _Specs->FromXMLFile(path.c_str()) : _Specs->FromXMLString(c.text); });
  service_double::Disarm();
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_GE(service_double::FailuresMade(), 1);
  EXPECT_EQ(before, State());
}

service_double::Failure OutOfMemory(service_double::Failure::Where where, const char* name) {
  return {where, name, E_OUTOFMEMORY};
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OutOfMemoryAnswer,
    ::testing::Values(
        OutOfMemoryCase{"MultipleAttribute", "Multi.xml", kThreePairs,
                        OutOfMemory(service_double::Failure::AttributeItem, "c")},
        OutOfMemoryCase{"MultipleSignatureChild", "Multi.xml", kThreePairs,
                        OutOfMemory(service_double::Failure::ChildItem, "signature")},
        OutOfMemoryCase{"MultipleSpecChild", "Multi.xml", kThreePairs,
                        OutOfMemory(service_double::Failure::ChildItem, "spec")},
        OutOfMemoryCase{"SingleFileAttribute", "specs.xml", kThreeAttributes,
                        OutOfMemory(service_double::Failure::AttributeItem, "C")},
        OutOfMemoryCase{"SingleFileSpecChild", "specs.xml", kThreeAttributes,
                        OutOfMemory(service_double::Failure::ChildItem, "spec")},
        OutOfMemoryCase{"TextAttribute", nullptr, kThreeAttributes,
                        OutOfMemory(service_double::Failure::AttributeItem, "D")},
        OutOfMemoryCase{"TextSpecChild", nullptr, kThreeAttributes,
                        OutOfMemory(service_double::Failure::ChildItem, "spec")}),
    [](const ::testing::TestParamInfo<OutOfMemoryCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace specs_test
